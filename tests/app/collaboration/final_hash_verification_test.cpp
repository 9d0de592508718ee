// The checks before the final hash worker starts, the manifest it proves from the journal's
// data bytes, and its cancellation.
#include "app/collaboration/publishing/final_hash_verification.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <variant>
#include <vector>

#include "app/collaboration/publish_journal.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using namespace std::chrono_literals;

// The receive is checked with EXPECT, not ASSERT, so the thread is still joined after a wait of 20
// seconds without an answer. The caller then gets the default-constructed result, and its own
// check fails next.
FinalHashResult wait_for(FinalHashHandle& handle) {
    FinalHashResult result;
    EXPECT_EQ(handle.answer.recv_for(20s, result), RecvStatus::Received);
    handle.thread.join();
    return result;
}

class FinalHashVerification : public ::testing::Test {
  protected:
    testing::TempFolder folder;
};

TEST_F(FinalHashVerification, RefusesBeforeStartingInTheOrderOfItsChecks) {
    const auto finished = testing::write_journal(folder.path(), {4, 6, 2});
    const auto capturing = testing::write_journal(folder.path(), {4, 6}, false);
    // Three blocks of 4 + 6 + 2 bytes put the committed cursor at 12 bytes. The rows below that
    // pass `end` therefore cover the whole journal.
    const Position end = finished.snapshot.committed_position;  // (3, 12)
    JournalIdentity other_epoch = finished.identity;
    other_epoch.epoch += 1;
    JournalSnapshot failed = finished.snapshot;
    failed.failure_text = "disk full";
    JournalSnapshot pathless = finished.snapshot;
    pathless.journal_path.reset();
    JournalSnapshot unknown = finished.snapshot;
    unknown.identity.reset();

    struct Case {
        const char* name;
        JournalSnapshot journal;
        JournalIdentity target;
        Position start;
        Position end;
        std::string text;
    };
    // Each row spoils one thing in a call that would otherwise be accepted, so its text can be
    // tied to one check. The end {2, 10} is the cursor after the first two blocks, 4 + 6 bytes,
    // which leaves the last block out. The start {4, 12} passes the end (3, 12) in blocks alone,
    // and {3, 13} passes it in bytes alone.
    const std::vector<Case> cases = {
        {"still capturing, end at its cursor", capturing.snapshot, capturing.identity, {},
         capturing.snapshot.committed_position, "Capture termination has not been synchronized."},
        {"one block short", finished.snapshot, finished.identity, {}, {2, 10},
         "All saved source bytes must be acknowledged before finalization."},
        {"storage failure pending", failed, finished.identity, {}, end,
         "All saved source bytes must be acknowledged before finalization."},
        {"other epoch", finished.snapshot, other_epoch, {}, end,
         "Finalization target differs from the terminated source."},
        {"identity unknown", unknown, finished.identity, {}, end,
         "Finalization target differs from the terminated source."},
        {"no path", pathless, finished.identity, {}, end, "Source journal is unavailable."},
        {"end before start in blocks", finished.snapshot, finished.identity, {4, 12}, end,
         "Invalid final block range."},
        {"end before start in bytes", finished.snapshot, finished.identity, {3, 13}, end,
         "Invalid final byte range."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = start_final_hash_verification(c.journal, c.target, c.start, c.end);
        // An ASSERT is needed here because the next line reads the error, which exists only when
        // the start was refused.
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), c.text);
    }
}

TEST_F(FinalHashVerification, ProvesTheDataBytesOfTheRangeOnly) {
    struct Case {
        const char* name;
        bool clean;
        std::size_t first_block;  // the blocks before it lie before the range
    };
    // For the middle case the range starts at block 2 and byte 4 + 4096 = 4100, and it ends at (4,
    // 4108). The proof must then cover 8 bytes in 2 blocks. In the empty case start and end are
    // both (4, 4108), which is accepted and gives 0 bytes and 0 blocks.
    for (const Case& c : {Case{"whole journal, clean", true, 0},
                          Case{"after a boundary, interrupted", false, 2},
                          Case{"empty range", true, 4}}) {
        SCOPED_TRACE(c.name);
        const auto journal = testing::write_journal(folder.path(), {4, 4096, 1, 7}, true, c.clean);
        Position start{c.first_block, 0};
        for (std::size_t i = 0; i < c.first_block; ++i)
            start.bytes += journal.blocks[i].data.size();
        const Position end = journal.snapshot.committed_position;
        auto handle = start_final_hash_verification(journal.snapshot, journal.identity, start, end);
        ASSERT_TRUE(handle.ok()) << handle.error();
        const FinalHashResult result = wait_for(handle.value());
        // The text after << is evaluated only when the assertion fails, that is when the result is
        // not a proof, so reading the refusal's string there does not throw on success.
        ASSERT_TRUE(std::holds_alternative<FinalHashProof>(result)) << std::get<std::string>(result);
        const SavedManifest manifest = final_manifest_of(std::get<FinalHashProof>(result));
        EXPECT_EQ(manifest.sha256, journal.data_sha256(c.first_block, journal.blocks.size()));
        // The ordinal counts blocks inside the range while the sequence keeps the journal's own
        // numbering. After the boundary at block 2 they are 2 and 4, and for the empty range 0 and
        // 4.
        EXPECT_EQ(manifest.last_ordinal, journal.blocks.size() - c.first_block);
        EXPECT_EQ(manifest.last_sequence, 4u);
        EXPECT_EQ(manifest.total_bytes, end.bytes - start.bytes);
        EXPECT_EQ(manifest.clean, c.clean);
    }
}

TEST_F(FinalHashVerification, ACancelledVerificationAnswersNoManifest) {
    const auto journal = testing::write_journal(folder.path(), {4, 6, 2});
    // The worker runs only once the test has raised the flag.
    std::promise<void> gate;
    // A shared future can be copied, which the spawn function needs: std::function accepts only
    // copyable callables, and a plain future can only be moved.
    std::shared_future<void> opened = gate.get_future().share();
    platform::OsSeam os;
    os.spawn = [opened](std::string name, std::function<void()> body) {
        // Both captures are copies because the new thread may run this lambda after the spawn
        // function has returned and its parameters are gone.
        return spawn_worker(std::move(name), [opened, body] {
            opened.wait();
            body();
        });
    };
    auto handle = start_final_hash_verification(journal.snapshot, journal.identity, {},
                                                journal.snapshot.committed_position, os);
    ASSERT_TRUE(handle.ok());
    // The flag goes up before the gate opens. In the other order the worker could finish the small
    // journal first and answer with a proof.
    request_cancel(*handle.value().cancel);
    gate.set_value();
    EXPECT_EQ(std::get<std::string>(wait_for(handle.value())), "Final verification cancelled.");
}

TEST_F(FinalHashVerification, AThreadThatCannotStartIsReportedWithTheSystemError) {
    const auto journal = testing::write_journal(folder.path(), {4});
    platform::OsSeam os;
    // The seam reports a failed start through its Result, so the refusal is tested without
    // exhausting real threads.
    os.spawn = [](std::string, std::function<void()>) -> Result<WorkerHandle<void>, std::string> {
        return err(std::string("Resource temporarily unavailable"));
    };
    auto handle = start_final_hash_verification(journal.snapshot, journal.identity, {},
                                                journal.snapshot.committed_position, os);
    ASSERT_FALSE(handle.ok());
    // The system's text is placed between a fixed opening and a closing full stop, so the seam has
    // to give it without its own punctuation.
    EXPECT_EQ(handle.error(),
              "Could not start final hash verification: Resource temporarily unavailable.");
}

}  // namespace
}  // namespace morvel
