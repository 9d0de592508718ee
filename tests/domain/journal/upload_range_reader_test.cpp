/*
 * Exercises a journal reader that runs on a worker thread and answers requests for positions over
 * a pair of channels. The fixture's start writes the sample journal to a temporary file and gives
 * the worker its channel ends, the cancel flag, the expected identity, the starting boundary and
 * the block limit. After that, ask sends one position and waits for one answer, which holds either
 * blocks or an error text. The reader ends on a refusal, when the request sender is dropped or
 * when the cancel flag is set; each test brings about one of these and joins the worker.
 */
#include "domain/journal/upload_range_reader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "domain/journal/journal_samples.hpp"
#include "platform/temp_folder.hpp"
#include "support/worker.hpp"

namespace morvel {
namespace {

using namespace std::chrono_literals;
using testing::sample_identity;
using testing::SampleJournal;
using testing::TempFolder;

const std::string kBoundsText =
    "Invalid raw journal operation: committed cursor regressed or exceeded bounds";
const std::string kAheadText = "Publication boundary is ahead of confirmed local storage.";
// A bound on how long a test waits for an answer that must come; never reached when it works.
constexpr auto kAnswerDeadline = 20s;

// Blocks of 4, 6, 2 and 4 bytes: positions (1, 4), (2, 10), (3, 12), (4, 16).
SampleJournal four_blocks() {
    // Checkpoints and the final marker add nothing to a position, which counts blocks and their
    // bytes only: 4 + 6 + 2 + 4 gives 16 for the last one.
    SampleJournal j;
    j.checkpoint().block("abcd").checkpoint().block("efghij").checkpoint();
    j.block("kl").checkpoint().block("mnop").checkpoint().final_marker(true);
    return j;
}

// The range is zero-based and leaves out `to`: blocks_of(j, 1, 3) gives "efghij" and "kl".
std::vector<RawBlock> blocks_of(const SampleJournal& j, std::size_t from, std::size_t to) {
    return {j.blocks.begin() + static_cast<std::ptrdiff_t>(from),
            j.blocks.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Runs a reader on its own thread and talks to it the way a publication does.
class UploadReaderTest : public ::testing::Test {
  protected:
    void start(Position boundary, std::uint64_t max_blocks,
               JournalIdentity identity = sample_identity()) {
        // The file has to be complete before the worker is spawned, since the reader gets only its
        // path.
        testing::write_file(path, journal.bytes());
        auto [request_tx, request_rx] = make_channel<Position>(1);
        auto [answer_tx, answer_rx] = make_channel<UploadReadAnswer>(1);
        // The test keeps one end of each channel and the job owns the other. Once the worker is
        // gone, both of the test's ends therefore report Disconnected, which expect_ended relies
        // on.
        requests = std::move(request_tx);
        answers = std::move(answer_rx);
        // A short wait keeps cancellation quick; the protocol does not depend on its length.
        UploadReadJob job{std::move(request_rx),
                          std::move(answer_tx),
                          path,
                          cancel,
                          identity,
                          boundary,
                          max_blocks,
                          1ms};
        // The lambda is mutable because the job, which owns channel ends, is moved out of the
        // capture into the call.
        auto spawned = spawn_worker(kUploadReadWorkerName, [job = std::move(job)]() mutable {
            serve_journal_upload_reads(std::move(job));
        });
        ASSERT_TRUE(spawned.ok());
        worker = std::move(spawned.value());
    }

    // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. If
    // no answer comes in time, a default one is returned and the caller goes on.
    UploadReadAnswer ask(Position request) {
        EXPECT_EQ(requests.send(request), SendStatus::Sent);
        UploadReadAnswer answer;
        EXPECT_EQ(answers.recv_for(kAnswerDeadline, answer), RecvStatus::Received);
        return answer;
    }

    // The reader has ended, and nothing more was answered.
    void expect_ended() {
        // Joining first makes the checks below independent of timing. An answer still in the
        // channel would show as Received instead of Disconnected.
        worker.join();
        UploadReadAnswer extra;
        EXPECT_EQ(answers.try_recv(extra), RecvStatus::Disconnected);
        EXPECT_EQ(requests.send(Position{}), SendStatus::Disconnected);
    }

    // path is built from dir, so dir must be declared before it. Members are destroyed in reverse
    // order, which also keeps the folder until the others are gone.
    TempFolder dir;
    std::filesystem::path path = dir / "capture.mvlraw";
    SampleJournal journal = four_blocks();
    SharedCancelFlag cancel = make_cancel_flag();
    Sender<Position> requests;
    Receiver<UploadReadAnswer> answers;
    WorkerHandle<void> worker;
};

// With a limit of one block, a request for (3, 12) has to be repeated to get the three blocks. An
// empty answer means that the reader has caught up with the request, and it stays ready for a
// later one. The last request keeps 16 bytes but goes from 4 blocks back to 3, which is enough to
// be refused.
TEST_F(UploadReaderTest, DrainsOneBlockPerRepeatedRequestThenRefusesARegression) {
    start(Position{0, 0}, 1);

    EXPECT_EQ(ask({0, 0}), UploadReadAnswer(std::vector<RawBlock>{}));
    EXPECT_EQ(ask({3, 12}), UploadReadAnswer(blocks_of(journal, 0, 1)));
    EXPECT_EQ(ask({3, 12}), UploadReadAnswer(blocks_of(journal, 1, 2)));
    EXPECT_EQ(ask({3, 12}), UploadReadAnswer(blocks_of(journal, 2, 3)));
    EXPECT_EQ(ask({3, 12}), UploadReadAnswer(std::vector<RawBlock>{}));
    EXPECT_EQ(ask({4, 16}), UploadReadAnswer(blocks_of(journal, 3, 4)));
    EXPECT_EQ(ask({3, 16}), UploadReadAnswer(kBoundsText));
    expect_ended();
}

// Atomic because the reader's thread adds to it while the test's thread reads it.
std::atomic<int> answer_wakes{0};
void count_answer_wake() {
    ++answer_wakes;
}

// The reader lives as long as its publication, so each answer itself wakes the paced frame
// loop; the worker's end never comes in time.
TEST_F(UploadReaderTest, EachAnswerWakesTheFrameLoop) {
    set_worker_end_wake(count_answer_wake);
    start(Position{0, 0}, 1);
    for (int i = 1; i <= 2; ++i) {
        take_frame_wake();
        // Taken before the request is sent, so a wake that comes ahead of the received answer
        // still counts.
        const int before = answer_wakes.load();
        EXPECT_EQ(ask({4, 16}), UploadReadAnswer(blocks_of(journal, i - 1, i)));
        const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
        // The answer can arrive before its wake does, so the count is polled instead of checked
        // once.
        while (answer_wakes.load() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_GT(answer_wakes.load(), before) << "answer " << i;
    }
    requests.reset();
    worker.join();
    // Cleared only after the join, when this reader can no longer call the hook, and so that later
    // tests do not run with it.
    set_worker_end_wake(nullptr);
    take_frame_wake();
}

// The boundary (1, 4) leaves out "abcd". Three blocks remain, and the limit of 2 splits them into
// "efghij" with "kl", then "mnop".
TEST_F(UploadReaderTest, SkipsThePublishedPrefixAndAnswersAtMostMaxBlocks) {
    start(Position{1, 4}, 2);

    EXPECT_EQ(ask({4, 16}), UploadReadAnswer(blocks_of(journal, 1, 3)));
    EXPECT_EQ(ask({4, 16}), UploadReadAnswer(blocks_of(journal, 3, 4)));
    requests.reset();  // the publication is done with the reader
    worker.join();
}

TEST_F(UploadReaderTest, RefusalsAreAnsweredOnceAndEndTheReader) {
    JournalIdentity other_epoch = sample_identity(1);
    struct Case {
        Position boundary;
        Position request;
        JournalIdentity identity;
        std::string text;
    };
    // A request is behind the boundary if either count is lower: (9, 500) fails against (10, 400)
    // despite its larger byte count. In the journal, block 2 ends at byte 10, so (2, 9) cuts into
    // it, while (3, 10) stops at a block's end but with the wrong block number. (5, 20) lies past
    // the last position, (4, 16). In the last case the request is good and the boundary itself
    // falls inside a block.
    const Case cases[] = {
        {{10, 400}, {9, 500}, sample_identity(), kAheadText},
        {{10, 400}, {10, 399}, sample_identity(), kAheadText},
        {{0, 0}, {5, 4}, sample_identity(), kBoundsText},
        {{0, 0}, {1, 67108865}, sample_identity(), kBoundsText},
        {{0, 0},
         {2, 9},
         sample_identity(),
         "Invalid raw journal operation: block crosses committed cursor"},
        {{0, 0},
         {3, 10},
         sample_identity(),
         "Invalid raw journal operation: committed cursor does not match a block boundary"},
        {{0, 0},
         {5, 20},
         sample_identity(),
         "Invalid raw journal operation: journal ended before committed cursor"},
        {{0, 0}, {1, 4}, other_epoch, "Invalid raw journal operation: journal identity changed"},
        {{2, 9},
         {4, 16},
         sample_identity(),
         "Invalid raw journal operation: block crosses committed cursor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " at request (" + std::to_string(c.request.blocks) + ", " +
                     std::to_string(c.request.bytes) + ")");
        // max_blocks large enough that a bad cursor is reached within the first answer.
        start(c.boundary, 16, c.identity);
        EXPECT_EQ(ask(c.request), UploadReadAnswer(c.text));
        // Also joins the worker, which has to be over before the next round's start rewrites the
        // file and replaces the channels.
        expect_ended();
    }
}

TEST_F(UploadReaderTest, CancelWhileWaitingEndsWithoutAnAnswer) {
    start(Position{0, 0}, 1);
    EXPECT_EQ(ask({1, 4}), UploadReadAnswer(blocks_of(journal, 0, 1)));

    // The request sender is still open here, so only the flag can end the reader's wait.
    cancel->store(true);
    worker.join();

    UploadReadAnswer extra;
    EXPECT_EQ(answers.try_recv(extra), RecvStatus::Disconnected);
}

TEST_F(UploadReaderTest, ACancelledRequestIsNeverAnswered) {
    // Set before the worker exists, so the request may find the reader waiting or already gone.
    // The result of the send is ignored for that reason; both ways must end without an answer.
    cancel->store(true);
    start(Position{0, 0}, 1);
    (void)requests.try_send(Position{1, 4});
    worker.join();

    UploadReadAnswer extra;
    EXPECT_EQ(answers.try_recv(extra), RecvStatus::Disconnected);
}

}  // namespace
}  // namespace morvel
