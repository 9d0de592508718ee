// The shim and the state builder themselves: the calls that write without write() are traced
// and rebuilt as the bytes they left, so a writer cannot step around the replay by using
// them; a call the model cannot rebuild makes the trace refused, not quietly wrong.
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/uio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "durability/replay_harness.hpp"

namespace morvel::durability {
namespace {

int open_new(const fs::path& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
}

// Writes "a" with vectored writes and allocations, then "b" with in-kernel copies from "src",
// each flushed and marked; makes and removes a folder and a temporary file.
int child_other_writes(const fs::path& folder) {
    const int a = open_new(folder / "a");
    std::string head(3000, 'h'), tail(2000, 't'), more(1500, 'm');
    iovec parts[] = {{head.data(), head.size()}, {tail.data(), tail.size()}};
    if (a < 0 || ::pwritev(a, parts, 2, 100) != 5000 || ::lseek(a, 4000, SEEK_SET) != 4000) {
        return 2;
    }
    iovec at_position[] = {{more.data(), more.size()}};
    if (::pwritev2(a, at_position, 1, -1, 0) != static_cast<ssize_t>(more.size()) ||
        ::fallocate(a, 0, 0, 65536) != 0 || ::posix_fallocate(a, 60000, 20000) != 0) {
        return 3;
    }
    // Holes and zeroed ranges, where the file system has them.
    (void)::fallocate(a, FALLOC_FL_KEEP_SIZE | FALLOC_FL_PUNCH_HOLE, 200, 300);
    (void)::fallocate(a, FALLOC_FL_ZERO_RANGE, 70000, 20000);
    if (::fsync(a) != 0) {
        return 4;
    }
    mark("a");
    const int src = open_new(folder / "src");
    std::string source(9000, '\0');
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<char>('a' + i % 23);
    }
    const int b = open_new(folder / "b");
    loff_t from = 1000;
    if (src < 0 || b < 0 || ::write(src, source.data(), source.size()) != 9000 ||
        ::copy_file_range(src, &from, b, nullptr, 4000, 0) != 4000) {
        return 5;
    }
    off_t again = 0;
    if (::sendfile(b, src, &again, 3000) != 3000 || ::fdatasync(b) != 0) {
        return 6;
    }
    mark("b");
    std::string temporary = (folder / "t-XXXXXX").string();
    const int t = ::mkstemp(temporary.data());
    if (t < 0 || ::write(t, "x", 1) != 1 || ::unlink(temporary.c_str()) != 0 ||
        ::mkdir((folder / "d").c_str(), 0700) != 0 || ::rmdir((folder / "d").c_str()) != 0) {
        return 7;
    }
    for (int fd : {a, b, src, t}) {
        ::close(fd);
    }
    return 0;
}

// Truncates a file by its name, which the model does not rebuild.
int child_truncate_by_name(const fs::path& folder) {
    const int f = open_new(folder / "f");
    if (f < 0 || ::write(f, "abcdef", 6) != 6 || ::truncate((folder / "f").c_str(), 2) != 0) {
        return 2;
    }
    ::close(f);
    return 0;
}

[[maybe_unused]] const bool kTraceShimChildren =
    register_traced_child("other-writes", child_other_writes) &&
    register_traced_child("truncate-by-name", child_truncate_by_name);

TEST(TraceShim, WritesWithoutWriteAreRebuiltAndKeptOnceFlushed) {
    Replay replay;
    TracedRun run = replay.run("other-writes");
    ASSERT_EQ(run.exit_status, 0);
    ASSERT_EQ(run.marks(), (std::vector<std::string>{"a", "b"}));
    // check_states first checks that the trace rebuilds both files as the child left them.
    const FilePromise a{"a", std::nullopt, run.after.at("a")};
    const FilePromise b{"b", std::nullopt, run.after.at("b")};
    FailureLog log(run.trace);
    replay.check_states("other writes", run, [&](const CrashState& state) {
        // No folder sync: the names may be lost, never the flushed bytes under a name.
        if (!state.marks.empty() && state.files.count("a")) {
            check_file_promise(log, state, a, true);
        }
        if (state.marks.size() == 2 && state.files.count("b")) {
            check_file_promise(log, state, b, true);
        }
    });
}

TEST(TraceShim, ACallTheModelDoesNotRebuildRefusesTheTrace) {
    Replay replay;
    TracedRun run = replay.run("truncate-by-name");
    ASSERT_EQ(run.exit_status, 0);
    ASSERT_TRUE(run.refused.has_value());
    EXPECT_NE(run.refused->find("truncate"), std::string::npos) << *run.refused;
}

}  // namespace
}  // namespace morvel::durability
