/*
 * Runs raw journal recovery on its real worker thread and checks what arrives over the channel.
 * Each run gives back a worker to join and a receiver that yields either a recovered capture or a
 * failure text. The waits are bounded at 30 seconds, so a silent worker fails the test instead of
 * hanging it.
 */
#include "app/session/files/raw_recovery_launcher.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "domain/journal/journal_samples.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using testing::SampleJournal;
using testing::TempFolder;

TEST(RawRecoveryWorkerTest, AnswersOnceOverItsChannel) {
    TempFolder dir;
    SampleJournal j;
    // Two log lines lie between two checkpoints; with this ending the journal counts as
    // interrupted, yet both lines come back as records.
    j.checkpoint().block("I (1) app: one\nI (2) app: two\n").checkpoint().final_marker(false);
    testing::write_file(dir / "a.mvlraw", j.bytes());

    auto run = start_raw_recovery(dir / "a.mvlraw");
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->worker.name(), "morvel-raw-recovery");
    RecoveryResult answer;
    ASSERT_EQ(run->answer.recv_for(std::chrono::seconds(30), answer), RecvStatus::Received);
    ASSERT_TRUE(std::holds_alternative<RecoveredCapture>(answer));
    const auto& capture = std::get<RecoveredCapture>(answer);
    EXPECT_EQ(capture.outcome, RecoveryOutcome::Interrupted);
    EXPECT_EQ(capture.outcome_title, "Interrupted capture recovered");
    EXPECT_EQ(capture.recovered_records.size(), 2u);
    EXPECT_TRUE(run->worker.join().has_value());
    // After the join the sender is gone, so a second wait ends as disconnected, which proves that
    // there was just one answer.
    EXPECT_EQ(run->answer.recv_for(std::chrono::seconds(30), answer), RecvStatus::Disconnected);
}

TEST(RawRecoveryWorkerTest, RefusalAndAGoneReceiver) {
    TempFolder dir;
    // Three bytes are too few for the header, so the refusal names offset 0.
    testing::write_file(dir / "b.mvlraw", {1, 2, 3});
    auto run = start_raw_recovery(dir / "b.mvlraw");
    ASSERT_TRUE(run.ok());
    RecoveryResult answer;
    ASSERT_EQ(run->answer.recv_for(std::chrono::seconds(30), answer), RecvStatus::Received);
    ASSERT_TRUE(std::holds_alternative<RecoveryFailure>(answer));
    EXPECT_EQ(std::get<RecoveryFailure>(answer).text,
              "Could not open raw capture journal: Raw journal is truncated after validated file "
              "offset 0: incomplete header.");
    run->worker.join();

    // Nobody listens any more: the answer is dropped and the worker still ends normally.
    auto unheard = start_raw_recovery(dir / "b.mvlraw");
    ASSERT_TRUE(unheard.ok());
    // Replacing the receiver closes the channel. The worker may have answered before this line or
    // not, and the join must succeed in either order.
    unheard->answer = Receiver<RecoveryResult>();
    EXPECT_TRUE(unheard->worker.join().has_value());
}

}  // namespace
}  // namespace morvel
