// Crash consistency: a child process appends blocks with the real journal writer and reports
// every flushed position through a pipe; it is killed with SIGKILL at a random moment, and
// the journal it leaves must read back to every block it reported, byte for byte, and to
// nothing that it did not write.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "domain/journal/journal_reader.hpp"
#include "domain/journal/journal_writer.hpp"
#include "domain/journal/raw_recovery.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using testing::TempFolder;

// The i-th block the child writes (i from 1): its length and bytes follow from i alone.
std::vector<std::uint8_t> block_data(std::uint64_t i) {
    const std::size_t n = 1 + static_cast<std::size_t>((i * 2654435761u) % kJournalMaxBlockData);
    std::vector<std::uint8_t> data(n);
    for (std::size_t k = 0; k < n; ++k) {
        data[k] = static_cast<std::uint8_t>(k % 61 == 60 ? '\n' : 'a' + (i + k) % 26);
    }
    return data;
}

[[noreturn]] void run_child(const std::filesystem::path& dir, int report) {
    SharedJournalStatus status = make_journal_status();
    auto writer = create_raw_journal(dir, kJournalMaxQuota, status);
    if (!writer) {
        _exit(2);
    }
    for (std::uint64_t i = 1;; ++i) {
        if (!append_raw_block(*writer, block_data(i), i)) {
            _exit(3);
        }
        Position flushed = snapshot_journal_status(*status).committed_position;
        std::uint64_t message[2] = {flushed.blocks, flushed.bytes};
        if (::write(report, message, sizeof message) != sizeof message) {
            _exit(4);
        }
    }
}

// Reads one report; false when the child is gone and nothing more is in the pipe.
bool read_report(int fd, Position& out) {
    std::uint64_t message[2];
    std::size_t got = 0;
    while (got < sizeof message) {
        ssize_t n = ::read(fd, reinterpret_cast<char*>(message) + got, sizeof message - got);
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    out = Position{message[0], message[1]};
    return true;
}

std::filesystem::path only_journal_in(const std::filesystem::path& dir) {
    std::filesystem::path found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".mvlraw") {
            found = entry.path();
        }
    }
    return found;
}

TEST(JournalCrashTest, KilledWriterLeavesEveryFlushedBlockAndNothingElse) {
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> reports_before_kill(1, 40);
    constexpr int kKills = 30;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE(kill);
        TempFolder dir;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            run_child(dir.path(), fds[1]);
        }
        ::close(fds[1]);

        // Kill the child while it works on the block after its n-th report.
        const int n = reports_before_kill(random);
        Position reported;
        int got = 0;
        while (got < n && read_report(fds[0], reported)) {
            ++got;
        }
        ::kill(child, SIGKILL);
        int wait_status = 0;
        ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
        ASSERT_EQ(got, n) << "the child stopped early with status " << wait_status;
        while (read_report(fds[0], reported)) {
        }
        ::close(fds[0]);

        // Read back: every reported block, and at most the one block in flight after it.
        std::filesystem::path path = only_journal_in(dir.path());
        auto file = platform::open_file(path, platform::FileAccess::Read);
        ASSERT_TRUE(file.ok());
        auto reader = read_journal_header(std::move(*file));
        ASSERT_TRUE(reader.ok());
        std::uint64_t i = 0;
        for (;;) {
            auto block = read_journal_frame(*reader);
            if (!block || !*block) {
                if (!block) {
                    // Only a frame cut short by the kill may end the journal.
                    EXPECT_TRUE(block.error().truncated) << format_journal_fault(block.error());
                }
                break;
            }
            ++i;
            ASSERT_EQ((*block)->data, block_data(i)) << "block " << i;
            EXPECT_EQ((*block)->receive_time, i);
        }
        const Position read_to = reader->position();
        EXPECT_GE(read_to.blocks, reported.blocks);
        EXPECT_LE(read_to.blocks, reported.blocks + 1);

        // The committed cursor reads exactly the reported blocks.
        auto committed = open_committed_journal(path, reader->identity(), reported);
        ASSERT_TRUE(committed.ok()) << format_journal_fault(committed.error());
        std::uint64_t blocks = 0;
        for (;;) {
            auto block = read_next_committed_block(*committed);
            ASSERT_TRUE(block.ok()) << format_journal_fault(block.error());
            if (!*block) {
                break;
            }
            ++blocks;
        }
        EXPECT_EQ(blocks, reported.blocks);

        // The dead writer's claim is gone, so the journal recovers.
        RecoveryResult recovered = recover_journal_file(path);
        ASSERT_TRUE(std::holds_alternative<RecoveredCapture>(recovered));
        RecoveryOutcome outcome = std::get<RecoveredCapture>(recovered).outcome;
        EXPECT_TRUE(outcome == RecoveryOutcome::Unfinished || outcome == RecoveryOutcome::Truncated)
            << recovery_outcome_name(outcome);
    }
}

}  // namespace
}  // namespace morvel
