/*
 * Runs bounded reading and opening against real files in a temporary folder. A refusal is checked
 * by its kind and by the step that reported it, so a test can tell an entry turned away at
 * inspection from one that was found fit but whose lock was taken. The last test shows that the
 * lock from open_bounded lives as long as the returned handle.
 */
#include "platform/read_bounded.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/temp_folder.hpp"

namespace morvel::platform {
namespace {

using morvel::testing::TempFolder;
using morvel::testing::write_whole_file;

TEST(ReadBounded, ReadsARegularFileWithinItsBound) {
    TempFolder dir;
    write_whole_file(dir / "ten", "0123456789");
    write_whole_file(dir / "empty", "");

    // The bound is inclusive: ten bytes pass at 10 and are TooLarge at 9. An empty file fits a
    // bound of 0.
    EXPECT_EQ(read_bounded(dir / "ten", 10).value(), "0123456789");
    EXPECT_EQ(read_bounded(dir / "empty", 0).value(), "");
}

// Links, folders, pipes and devices are refused from their attributes alone: none is opened,
// so a pipe without a writer cannot hold the read up.
TEST(ReadBounded, RefusesWhatIsNotABoundedRegularFile) {
    TempFolder dir;
    write_whole_file(dir / "ten", "0123456789");
    std::filesystem::create_symlink(dir / "ten", dir / "link");
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    struct Case {
        std::filesystem::path path;
        std::uint64_t limit;
        BoundedReadErrorKind kind;
    };
    // The limit of 100 is far above the ten bytes behind the link, so size cannot be what refuses
    // it.
    const Case cases[] = {
        {dir / "ten", 9, BoundedReadErrorKind::TooLarge},
        {dir / "link", 100, BoundedReadErrorKind::NotRegular},
        {dir / "folder", 100, BoundedReadErrorKind::NotRegular},
        {dir / "pipe", 100, BoundedReadErrorKind::NotRegular},
        {"/dev/null", 100, BoundedReadErrorKind::NotRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto read = read_bounded(c.path, c.limit);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().kind, c.kind);
        EXPECT_EQ(read.error().step, BoundedReadStep::Inspect);
    }
}

TEST(ReadBounded, AMissingFileIsNotFoundAtInspection) {
    TempFolder dir;
    auto read = read_bounded(dir / "missing", 10);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.error().not_found());
    EXPECT_EQ(read.error().step, BoundedReadStep::Inspect);
}

TEST(OpenBounded, TakesTheLockAskedForAndReportsALockHeldElsewhere) {
    TempFolder dir;
    write_whole_file(dir / "journal", "bytes");
    auto writer = open_file(dir / "journal", FileAccess::ReadWrite);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer->try_lock(LockKind::Exclusive).ok());

    // The locks conflict between separate opens within one process, which lets this test play both
    // sides.
    auto refused = open_bounded(dir / "journal", 100, LockKind::Shared);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().step, BoundedReadStep::Lock);
    EXPECT_EQ(refused.error().system.kind, SystemErrorKind::WouldBlock);

    writer->close();
    auto reader = open_bounded(dir / "journal", 100, LockKind::Shared);
    ASSERT_TRUE(reader.ok());
    // The shared lock is proved from outside: an exclusive attempt on another handle must fail
    // while reader is still open.
    auto again = open_file(dir / "journal", FileAccess::ReadWrite);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->try_lock(LockKind::Exclusive).ok());
}

}  // namespace
}  // namespace morvel::platform
