// The upload reader's handle against the reader thread as it is: one request at a time, the
// refusals of a busy, stopped or ended reader, and the blocks handed over exactly once.
#include "app/collaboration/publishing/journal_upload_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "app/collaboration/publish_journal.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using namespace std::chrono_literals;

// One text serves two refusals: a request sent while an earlier answer has not been taken, and a
// request after the reader was told to stop. The tests compare it whole, so a change of wording in
// the reader shows up here.
const std::string kBusy = "Raw upload reader is busy or stopping.";

class UploadReaderHandle : public ::testing::Test {
  protected:
    // Five blocks of 3, 5, 2, 4 and 6 bytes. A Position counts blocks and bytes from the start, so
    // the block ends are {1, 3}, {2, 8}, {3, 10}, {4, 14} and {5, 20}; the literal positions in
    // the tests are taken from these sums.
    void SetUp() override { journal = testing::write_journal(folder.path(), {3, 5, 2, 4, 6}); }

    JournalUploadReader start(Position from, std::uint64_t max_blocks) {
        auto reader =
            start_journal_upload_reader(journal.path, journal.identity, from, max_blocks);
        EXPECT_TRUE(reader.ok());
        return std::move(reader).value();
    }

    // Takes the answer the way the publication does: without waiting, clearing busy.
    static UploadReadAnswer take(JournalUploadReader& reader) {
        UploadReadAnswer answer;
        // The wait is bounded so that a reader which does not answer fails the test instead of
        // hanging it. A disconnected channel is not told apart from an empty one here, so it too
        // is polled until the 20 s are over.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (reader.answers.try_recv(answer) != RecvStatus::Received) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no answer";
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        // The reader accepts one request at a time and it is the taker who lowers the flag.
        // Without this line the next request would be refused with kBusy even though the answer
        // was received.
        reader.busy = false;
        return answer;
    }

    // The error text is fetched only when the expectation fails, because gtest evaluates the
    // streamed part on failure alone; on a good answer std::get<std::string> would throw. After a
    // failure an empty list is returned so the caller's comparison can still run.
    static std::vector<RawBlock> blocks_of(const UploadReadAnswer& answer) {
        EXPECT_TRUE(std::holds_alternative<std::vector<RawBlock>>(answer))
            << std::get<std::string>(answer);
        return std::holds_alternative<std::vector<RawBlock>>(answer)
                   ? std::get<std::vector<RawBlock>>(answer)
                   : std::vector<RawBlock>{};
    }

    testing::TempFolder folder;
    testing::WrittenJournal journal;
};

TEST_F(UploadReaderHandle, HandsEveryBlockAfterTheStartOverOnceOneRequestAtATime) {
    // The cursor is the end of everything committed and stays the same for every request. What
    // moves on is the reader's own place, which is why repeating the same request yields the next
    // block each time.
    const Position cursor = journal.snapshot.committed_position;
    JournalUploadReader reader = start(Position{0, 0}, 1);
    for (std::size_t i = 0; i < journal.blocks.size(); ++i) {
        ASSERT_TRUE(request_upload_read(reader, cursor).ok());
        // A second request before the answer was taken sends nothing.
        EXPECT_EQ(request_upload_read(reader, cursor).error(), kBusy);
        EXPECT_EQ(blocks_of(take(reader)), std::vector<RawBlock>{journal.blocks[i]});
    }
    // With all five blocks handed over, a sixth request is still accepted and answered with an
    // empty list. Having nothing left to read is not an error and does not end the reader.
    ASSERT_TRUE(request_upload_read(reader, cursor).ok());
    EXPECT_TRUE(blocks_of(take(reader)).empty());

    stop_journal_upload_reader(reader);
    // take() has already cleared busy, so this refusal comes from the stop flag, though it has the
    // same text as the busy one.
    EXPECT_EQ(request_upload_read(reader, cursor).error(), kBusy);
    reader.thread.join();
}

TEST_F(UploadReaderHandle, SkipsWhatWasPublishedAndAnswersUpToTheCursorAtMostNAtATime) {
    // After the second block, up to the fourth, three at a time.
    JournalUploadReader reader = start(Position{2, 8}, 3);
    // Three blocks are allowed, but only the 2 and 4 byte blocks lie between {2, 8} and {4, 14},
    // so the cursor sets the limit: 8 + 2 + 4 = 14 bytes. The 6 byte block behind it is committed
    // in the journal and must still be left out.
    ASSERT_TRUE(request_upload_read(reader, Position{4, 14}).ok());
    EXPECT_EQ(blocks_of(take(reader)),
              (std::vector<RawBlock>{journal.blocks[2], journal.blocks[3]}));
    stop_journal_upload_reader(reader);
    reader.thread.join();
}

TEST_F(UploadReaderHandle, AReaderThatRefusedHasEndedAndTheNextRequestIsNotAccepted) {
    struct Case {
        const char* name;
        Position start;
        Position first;
        std::string text;
    };
    // The first case fails against the start position, the others against the bounds of a cursor:
    // five blocks cannot fit in 4 bytes, and 67108865 is 64 * 1024 * 1024 + 1, one byte over the
    // limit.
    const std::vector<Case> cases = {
        {"cursor one block short of the start", {2, 8}, {1, 3},
         "Publication boundary is ahead of confirmed local storage."},
        {"more blocks than bytes", {0, 0}, {5, 4},
         "Invalid raw journal operation: committed cursor regressed or exceeded bounds"},
        {"over 64 MiB", {0, 0}, {1, 67108865},
         "Invalid raw journal operation: committed cursor regressed or exceeded bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalUploadReader reader = start(c.start, 1);
        ASSERT_TRUE(request_upload_read(reader, c.first).ok());
        const UploadReadAnswer answer = take(reader);
        ASSERT_TRUE(std::holds_alternative<std::string>(answer));
        EXPECT_EQ(std::get<std::string>(answer), c.text);
        // Joining first makes the next step certain. take() has cleared busy and nobody asked for
        // a stop, so only the ended thread is left to refuse the request; without the join the
        // request might still be sent while the thread is finishing.
        reader.thread.join();
        // The body ended after its failure: the request finds no reader.
        EXPECT_EQ(request_upload_read(reader, c.first).error(),
                  "Raw upload reader could not accept the request.");
    }
}

TEST_F(UploadReaderHandle, ARegressedCursorIsRefused) {
    JournalUploadReader reader = start(Position{0, 0}, 16);
    ASSERT_TRUE(request_upload_read(reader, Position{3, 10}).ok());
    EXPECT_EQ(blocks_of(take(reader)).size(), 3u);
    // {2, 8} is a valid block end and not behind the start {0, 0}; it is refused because the
    // previous request had already reached {3, 10}. The reader must therefore remember the last
    // cursor as well as its start.
    ASSERT_TRUE(request_upload_read(reader, Position{2, 8}).ok());
    EXPECT_EQ(std::get<std::string>(take(reader)),
              "Invalid raw journal operation: committed cursor regressed or exceeded bounds");
    // No stop is requested before the join: the refusal itself ends the thread, and the join would
    // hang if it did not.
    reader.thread.join();
}

TEST_F(UploadReaderHandle, AStoppedReaderEndsWithoutAnsweringAndRefusesWithoutASender) {
    JournalUploadReader reader = start(Position{0, 0}, 1);
    stop_journal_upload_reader(reader);
    reader.thread.join();
    UploadReadAnswer answer;
    // Disconnected, rather than empty, shows that the thread let go of its end of the channel and
    // left no answer queued.
    EXPECT_EQ(reader.answers.try_recv(answer), RecvStatus::Disconnected);
    // With the stop flag lowered again, the missing sender is what refuses.
    reader.stop = make_cancel_flag();
    EXPECT_EQ(request_upload_read(reader, Position{1, 3}).error(),
              "Raw upload reader has stopped.");
}

TEST_F(UploadReaderHandle, AThreadThatCannotStartLeavesNothingRunning) {
    platform::OsSeam os;
    // The replacement fails before any thread exists, so this follows the start's error path
    // without having to exhaust the system. The reason given here must come back inside the
    // reader's own sentence, with the final period added.
    os.spawn = [](std::string, std::function<void()>) -> Result<WorkerHandle<void>, std::string> {
        return err(std::string("Resource temporarily unavailable"));
    };
    auto reader = start_journal_upload_reader(journal.path, journal.identity, {}, 1, os);
    ASSERT_FALSE(reader.ok());
    EXPECT_EQ(reader.error(), "Could not start raw upload reader: Resource temporarily unavailable.");
}

}  // namespace
}  // namespace morvel
