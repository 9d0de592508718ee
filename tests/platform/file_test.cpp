/*
 * Runs the file functions against a real file system. Each test works in a TempFolder of its own,
 * acts through the platform calls, and where it can confirms the outcome by other means, such as
 * std::filesystem or the whole-file helpers. Calls return a result holding either a value or a
 * SystemError, so failures are compared by kind and, in two places, by message text. The lock
 * tests at the end open one file twice, because the conflict they look for is between handles, not
 * between processes.
 */
#include "platform/file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include <thread>

#include "platform/temp_folder.hpp"

namespace morvel::platform {
namespace {

using morvel::testing::read_whole_file;
using morvel::testing::TempFolder;
using morvel::testing::write_whole_file;

// The span borrows the string's storage. A temporary lives until the end of the full expression,
// so bytes_of("...") works as a call argument but would dangle if it were kept in a variable.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(File, CreateOnlyIfNewWriteSeekRead) {
    TempFolder dir;
    auto file = create_new_file(dir / "a.bin");
    ASSERT_TRUE(file.ok()) << file.error().text;
    ASSERT_TRUE(file->write_all(bytes_of("hello world")).ok());
    ASSERT_TRUE(file->sync_data().ok());
    ASSERT_TRUE(file->sync_all().ok());
    EXPECT_EQ(file->attributes()->size, 11u);
    // The write left the position at 11. Going back to 6 skips "hello " and leaves 11 - 6 = 5
    // bytes to read.
    EXPECT_EQ(*file->seek(6, SeekFrom::Start), 6u);
    std::uint8_t buf[16] = {};
    // The buffer has room for 16 bytes and only 5 remain, so read_full has to report the short
    // count instead of failing. The string below is built from that count, not from the buffer's
    // size.
    auto n = file->read_full(buf);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), *n), "world");
    EXPECT_EQ(*file->read_some(buf), 0u);  // end of file

    // The name now exists, so a second creation must refuse it rather than open or truncate the
    // file.
    auto again = create_new_file(dir / "a.bin");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().kind, SystemErrorKind::AlreadyExists);
    EXPECT_EQ(again.error().text, "File exists");
}

TEST(File, NamesThatAreLinksAreNeverFollowed) {
    TempFolder dir;
    write_whole_file(dir / "target", "kept");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    std::filesystem::create_symlink(dir / "missing", dir / "dangling");

    // The dangling link is the telling case: an open that followed it would find no file and
    // create "missing" at the far end. The exists() check shows that nothing was made through the
    // link.
    auto created = create_new_file(dir / "dangling");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().kind, SystemErrorKind::AlreadyExists);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    EXPECT_FALSE(open_file(dir / "link", FileAccess::Read).ok());
    // The same file opens under its own name, so the refusal above comes from the link and not
    // from the file.
    EXPECT_TRUE(open_file(dir / "target", FileAccess::Read).ok());

    auto missing = open_file(dir / "nothing", FileAccess::Read);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, SystemErrorKind::NotFound);
}

TEST(File, OpeningAPipeWithoutAWriterDoesNotWait) {
    TempFolder dir;
    // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so
    // an open that waits would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    auto file = open_file(dir / "pipe", FileAccess::Read);
    ASSERT_TRUE(file.ok()) << file.error().text;
    EXPECT_EQ(file->attributes()->kind, PathKind::Other);
}

TEST(File, PathAttributesOfThePathItself) {
    TempFolder dir;
    write_whole_file(dir / "f", "12345");
    std::filesystem::create_directory(dir / "d");
    // "dl" leads to a directory, so a lookup that followed it would answer Directory where
    // SymbolicLink is expected below.
    std::filesystem::create_directory_symlink(dir / "d", dir / "dl");

    EXPECT_EQ(read_path_attributes(dir / "f")->kind, PathKind::Regular);
    EXPECT_EQ(read_path_attributes(dir / "f")->size, 5u);
    EXPECT_EQ(read_path_attributes(dir / "d")->kind, PathKind::Directory);
    EXPECT_EQ(read_path_attributes(dir / "dl")->kind, PathKind::SymbolicLink);
    EXPECT_EQ(read_path_attributes(dir / "none").error().kind, SystemErrorKind::NotFound);
}

TEST(File, RealPathFollowsEveryLink) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "d" / "sub");
    std::filesystem::create_directory_symlink(dir / "d", dir / "dl");
    // The temporary folder's own path may run through a link, so it is made canonical first.
    // Compared with the raw path, a correct resolution could look wrong.
    const std::filesystem::path real = std::filesystem::canonical(dir.path()) / "d";

    EXPECT_EQ(resolve_real_path(dir / "dl").value(), real);
    // Step by step: "dl" becomes "d", "sub" goes down, ".." comes back to "d" and "." stays there.
    EXPECT_EQ(resolve_real_path(dir.path() / "dl" / "sub" / ".." / ".").value(), real);
    EXPECT_EQ(resolve_real_path(dir / "none").error().kind, SystemErrorKind::NotFound);
}

TEST(File, CreateDirectoriesWithParents) {
    TempFolder dir;
    auto deep = dir.path() / "a" / "b" / "c";
    ASSERT_TRUE(create_directory_with_parents(deep).ok());
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(create_directory_with_parents(deep).ok());  // existing is fine
    // Appending an empty component gives a path that ends in a separator, ".../a/b/c/". Its last
    // element is empty, and that must not count as one more folder to create.
    EXPECT_TRUE(create_directory_with_parents(dir.path() / "a" / "b" / "c" / "").ok());
    EXPECT_TRUE(sync_directory(deep).ok());

    write_whole_file(dir / "file", "x");
    // "file" is a regular file, so nothing can be created beneath it. The parent's presence alone
    // must not pass for success.
    auto blocked = create_directory_with_parents(dir.path() / "file" / "sub");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().text, "Not a directory");
}

TEST(File, PublishNeverReplaces) {
    TempFolder dir;
    write_whole_file(dir / "tmp1", "new");
    ASSERT_TRUE(publish_without_replacing(dir / "tmp1", dir / "final").ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "tmp1"));
    EXPECT_EQ(read_whole_file(dir / "final"), (std::vector<std::uint8_t>{'n', 'e', 'w'}));

    write_whole_file(dir / "tmp2", "other");
    // A refused publish leaves both names as they were: "final" keeps its first content, and
    // "tmp2" stays for the caller to remove, as happens below.
    auto refused = publish_without_replacing(dir / "tmp2", dir / "final");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, SystemErrorKind::AlreadyExists);
    EXPECT_EQ(read_whole_file(dir / "final"), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    EXPECT_TRUE(std::filesystem::exists(dir / "tmp2"));

    ASSERT_TRUE(remove_file(dir / "tmp2").ok());
    EXPECT_EQ(remove_file(dir / "tmp2").error().kind, SystemErrorKind::NotFound);
}

TEST(File, PublishByLinkOnlyNeverRenames) {
    TempFolder dir;
    write_whole_file(dir / "a.part", "raw");
    std::vector<std::string> linked;
    // Records the name to be linked, then passes the call on to add_hard_link, so the file really
    // is published. A list of exactly one "a" shows that the link was made once and under the
    // final name.
    const HardLink counting = [&](const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
        linked.push_back(to.filename().string());
        return add_hard_link(from, to);
    };
    ASSERT_TRUE(
        publish_without_replacing(dir / "a.part", dir / "a", PublishLinking::LinkOnly, counting)
            .ok());
    EXPECT_EQ(linked, std::vector<std::string>{"a"});
    EXPECT_FALSE(std::filesystem::exists(dir / "a.part"));
    EXPECT_EQ(read_whole_file(dir / "a"), (std::vector<std::uint8_t>{'r', 'a', 'w'}));

    // An existing name is kept, and so is the part.
    write_whole_file(dir / "b.part", "new");
    auto taken = publish_without_replacing(dir / "b.part", dir / "a", PublishLinking::LinkOnly);
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().kind, SystemErrorKind::AlreadyExists);
    EXPECT_EQ(read_whole_file(dir / "a"), (std::vector<std::uint8_t>{'r', 'a', 'w'}));

    // A file system without hard links: the link fails and nothing is renamed instead.
    const HardLink refused = [](const std::filesystem::path&, const std::filesystem::path&) {
        // EPERM is what link(2) reports on a file system that has no hard links. A fallback to
        // renaming would make "b" appear and "b.part" vanish, and the checks below rule out both.
        return Result<void, SystemError>(err(system_error_from_code(EPERM)));
    };
    auto failed =
        publish_without_replacing(dir / "b.part", dir / "b", PublishLinking::LinkOnly, refused);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(std::filesystem::exists(dir / "b.part"));
    EXPECT_FALSE(std::filesystem::exists(dir / "b"));
}

// One pairing of locks: `held` is taken through a first handle, `wanted` is then tried through a
// second, and `granted` says whether the two can coexist.
struct LockCase {
    LockKind held;
    LockKind wanted;
    bool granted;
};

class FileLock : public ::testing::TestWithParam<LockCase> {};

// Both handles belong to one process. Classic POSIX record locks are owned by the process and
// would let the second request through, so the expected refusals need locks tied to the open file.
TEST_P(FileLock, SecondHandleInTheSameProcess) {
    const LockCase c = GetParam();
    TempFolder dir;
    auto first = create_new_file(dir / "x.lock");
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(first->try_lock(c.held).ok());

    auto second = open_file(dir / "x.lock", FileAccess::ReadWrite);
    ASSERT_TRUE(second.ok());
    auto result = second->try_lock(c.wanted);
    EXPECT_EQ(result.ok(), c.granted);
    if (!c.granted) {
        EXPECT_EQ(result.error().kind, SystemErrorKind::WouldBlock);
    }

    first->close();  // closing releases the lock
    // In the Shared/Shared case the second handle already has its lock, so this asks again for a
    // kind it holds, and that must succeed too.
    EXPECT_TRUE(second->try_lock(c.wanted).ok());
}

// All four pairings of the two kinds; only Shared with Shared is granted. The instantiated suite
// is called Kinds/FileLock, which keeps it apart from the plain FileLock test below, whose fixture
// differs.
INSTANTIATE_TEST_SUITE_P(Kinds, FileLock,
                         ::testing::Values(LockCase{LockKind::Exclusive, LockKind::Exclusive,
                                                    false},
                                           LockCase{LockKind::Exclusive, LockKind::Shared, false},
                                           LockCase{LockKind::Shared, LockKind::Exclusive, false},
                                           LockCase{LockKind::Shared, LockKind::Shared, true}));

TEST(FileLock, AnotherThreadIsExcludedAndUnlockReleases) {
    TempFolder dir;
    auto owner = create_new_file(dir / "x.lock");
    ASSERT_TRUE(owner.ok());
    ASSERT_TRUE(owner->try_lock(LockKind::Exclusive).ok());

    // A failed open also counts as not granted; the later attempt that must succeed shows that the
    // open itself works. join() comes before `granted` is read, so the plain bool needs no
    // synchronisation.
    auto attempt = [&] {
        bool granted = false;
        std::thread t([&] {
            auto other = open_file(dir / "x.lock", FileAccess::Read);
            granted = other.ok() && other->try_lock(LockKind::Shared).ok();
        });
        t.join();
        return granted;
    };
    EXPECT_FALSE(attempt());
    ASSERT_TRUE(owner->unlock().ok());
    EXPECT_TRUE(attempt());
}

}  // namespace
}  // namespace morvel::platform
