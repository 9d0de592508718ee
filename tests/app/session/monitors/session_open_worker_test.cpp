/*
 * Tests reading a saved session back: the order of record ids, the limits on records and bytes,
 * the notes stored with a session, and the replies for files that cannot be read. The helpers form
 * a round trip: record() builds a log record, session_bytes() writes records to memory, and
 * open_outcome() reads those bytes and turns the result into text. The later tests go through
 * read_session_file or the worker thread, which answer over a channel with a SessionOpenReply that
 * holds a string on failure.
 */
#include "app/session/monitors/session_open_worker.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "domain/session_file/session_file_writer.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using testing::TempFolder;
using testing::write_whole_file;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Fills the other fields with fixed short texts, so records in a test differ only by id unless a
// message is given.
std::shared_ptr<const LogRecord> record(std::uint64_t id, std::string message = "m") {
    LogRecord r;
    r.id = id;
    r.set_timestamp("t");
    r.level = LogLevel::Info;
    r.set_message(std::move(message));
    r.set_raw("r");
    return std::make_shared<const LogRecord>(std::move(r));
}

// A failed write is reported by EXPECT_TRUE but does not stop the helper, which still returns the
// bytes the sink holds.
std::vector<std::uint8_t> session_bytes(const SessionRecordList& records,
                                        const SourceNotes& notes = {}) {
    MemorySessionSink sink;
    auto written = write_session_contents(sink, records, notes);
    EXPECT_TRUE(written.ok());
    return sink.take();
}

// The outcome as a text: the error, or the number of records.
std::string open_outcome(const std::vector<std::uint8_t>& bytes) {
    platform::MemoryByteSource source(bytes);
    auto opened = read_session_contents(source);
    if (!opened) {
        return opened.error();
    }
    return std::to_string(opened->records.size()) + " records";
}

TEST(SessionOpenWorker, IdsMustIncreaseAndLeaveRoomForTheNext) {
    struct Case {
        std::vector<std::uint64_t> ids;
        bool accepted;
    };
    // Each id must be greater than the one before, so a repeat (7, 7) and a step back (6, 4) both
    // fail. The largest id is refused even alone, because no id would follow it; one less is
    // accepted. Starting at 0, gaps and an empty session are all allowed.
    const std::vector<Case> cases = {
        {{5, 7, 7}, false},
        {{5, 6, 4}, false},
        {{kU64Max}, false},
        {{kU64Max - 1, kU64Max}, false},
        {{0}, true},
        {{5, 6, 900}, true},
        {{0, kU64Max - 1}, true},
        {{}, true},
    };
    for (const Case& c : cases) {
        SessionRecordList records;
        for (auto id : c.ids) {
            records.push_back(record(id));
        }
        EXPECT_EQ(open_outcome(session_bytes(records)),
                  c.accepted ? std::to_string(c.ids.size()) + " records"
                             : "Session IDs must increase and leave space for the next record")
            << ::testing::PrintToString(c.ids);
    }
}

// A source that counts what was read from it.
class CountingSource final : public platform::ByteSource {
  public:
    explicit CountingSource(std::span<const std::uint8_t> bytes) : inner_(bytes) {}
    Result<std::size_t, platform::SystemError> read_some(std::span<std::uint8_t> buffer) override {
        auto n = inner_.read_some(buffer);
        // Adds the bytes actually delivered, which may be fewer than the buffer holds; a failed
        // read adds nothing.
        if (n) {
            read_ += *n;
        }
        return n;
    }
    std::size_t read() const { return read_; }

  private:
    platform::MemoryByteSource inner_;
    std::size_t read_ = 0;
};

TEST(SessionOpenWorker, TheRecordAfterAHundredThousandIsRefusedNothingIsRestored) {
    // Records in their short array form, to keep the file small.
    std::vector<std::uint8_t> bytes = {'M', 'O', 'R', 'V', 'E', 'L', 'S', 'G', 1, 0, 0, 0};
    MemorySessionSink sink;
    // 12 is the length of the header bytes above. The sink receives only the frames, so the writer
    // is told to start at the position they will have in the finished file.
    SessionFrameWriter writer{&sink, 12};
    // The bound is inclusive: ids 0 to 100,000 make 100,001 records, one more than the limit. The
    // ids increase, so the id check cannot be what refuses them.
    for (std::uint64_t i = 0; i <= 100000; ++i) {
        const std::string payload = "[" + std::to_string(i) + ",\"\",\"Log\",null,\"\",\"\"]";
        ASSERT_TRUE(write_session_frame(writer, {reinterpret_cast<const std::uint8_t*>(payload.data()),
                                                 payload.size()}).ok());
    }
    bytes.insert(bytes.end(), sink.bytes().begin(), sink.bytes().end());
    CountingSource source(bytes);
    auto opened = read_session_contents(source);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(),
              "Session exceeds the preview's record/byte history budget; current logs were "
              "preserved");
    // Refused only at the last frame, after 100,000 records were accepted.
    EXPECT_EQ(source.read(), bytes.size());
}

// Checks the budget directly, without building files. A record must fit both the count and the
// byte limit.
TEST(SessionOpenBudget, AHundredThousandRecordsAnd64MiBOfCostFitAndNoMore) {
    LogRecord small;  // cost 448
    SessionOpenBudget count;
    for (int i = 0; i < 100000; ++i) {
        ASSERT_TRUE(count.admit(small)) << i;
    }
    EXPECT_FALSE(count.admit(small));
    // The refused record is not counted.
    EXPECT_EQ(count.records, 100000u);

    // 64 records of cost 1,048,576 each (448 + the timestamp and the message) fill the byte
    // budget exactly; after 63 of them, one of cost 1,048,577 does not fit.
    LogRecord large;
    large.set_timestamp("t");
    // 448 plus 1 for the timestamp plus 1,048,127 for the message gives 1,048,576, and 64 of these
    // make 67,108,864.
    large.set_message(std::string(1048576 - 448 - 1, 'x'));
    SessionOpenBudget bytes;
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(bytes.admit(large)) << i;
    }
    EXPECT_EQ(bytes.bytes, 67108864u);
    EXPECT_FALSE(bytes.admit(LogRecord{}));
    EXPECT_EQ(bytes.records, 64u);

    SessionOpenBudget almost;
    for (int i = 0; i < 63; ++i) {
        ASSERT_TRUE(almost.admit(large));
    }
    LogRecord one_too_many = large;
    // One more byte makes the cost 1,048,577. On top of 63 * 1,048,576 = 66,060,288 that gives
    // 67,108,865, one above the budget.
    one_too_many.set_raw("r");
    EXPECT_FALSE(almost.admit(one_too_many));
    // The refusal took nothing from the budget, so a record that fits exactly is still admitted
    // afterwards.
    EXPECT_TRUE(almost.admit(large));

    // A cost beyond the whole budget is refused without wrapping.
    LogRecord huge;
    huge.set_message(std::string(67108864, 'x'));
    EXPECT_FALSE(SessionOpenBudget{}.admit(huge));
}

// The notes are written and read back with an empty record list, so they cannot depend on a record
// to carry them.
TEST(SessionOpenWorker, HandoffNotesComeBackEvenWithoutRecords) {
    SourceNotes notes;
    notes.recovery = RecoveryOutcome::Limited;
    notes.capture_interrupted = true;
    const auto bytes = session_bytes({}, notes);
    platform::MemoryByteSource source(bytes);
    auto opened = read_session_contents(source);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_TRUE(opened->records.empty());
    EXPECT_EQ(opened->notes, notes);
}

TEST(SessionOpenWorker, FileErrorsAndMissingFilesReplyWithTheirText) {
    TempFolder folder;
    write_whole_file(folder / "short.morvel", "MORVELSG\x02");
    // The length is given explicitly because the text contains zero bytes, at which a plain C
    // string would end. The file is a complete 12-byte header with nothing after it, so its error
    // names byte 12, while the 9-byte file fails at byte 0.
    write_whole_file(folder / "v2.morvel", std::string("MORVELSG\x02\x00\x00\x00", 12));
    struct Case {
        std::string name;
        std::string text;
    };
    for (const Case& c :
         {Case{"missing.morvel", "Could not open session: No such file or directory."},
          Case{"short.morvel", "Session error after byte 0: Truncated."},
          Case{"v2.morvel", "Session error after byte 12: Truncated."}}) {
        auto [sender, receiver] = make_channel<SessionOpenReply>(1);
        read_session_file(SessionOpenJob{std::move(sender), folder / c.name});
        SessionOpenReply reply;
        // The job ran on this thread, so its reply is already in the channel and no waiting is
        // needed.
        ASSERT_EQ(receiver.try_recv(reply), RecvStatus::Received);
        ASSERT_TRUE(std::holds_alternative<std::string>(reply)) << c.name;
        EXPECT_EQ(std::get<std::string>(reply), c.text);
    }
}

// A FIFO that a writer holds open would keep the worker waiting in its read for ever; it is
// refused before it is opened.
TEST(SessionOpenWorker, AFifoWithAWriterIsRefusedAtOnce) {
    TempFolder folder;
    const auto fifo = folder / "pipe.morvel";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // never blocks on a FIFO
    ASSERT_GE(writer, 0);
    auto started = start_session_open_worker(fifo);
    ASSERT_TRUE(started);
    SessionOpenReply reply;
    // The wait has an end so that a stuck worker fails the test instead of hanging it. The status
    // is only checked after the clean-up below, since a failed ASSERT leaves the test at once.
    const RecvStatus status = started->answer.recv_for(std::chrono::seconds(20), reply);
    ::close(writer);  // lets a worker stuck in its read see the end
    started->thread.join();
    ASSERT_EQ(status, RecvStatus::Received);
    ASSERT_TRUE(std::holds_alternative<std::string>(reply));
    EXPECT_EQ(std::get<std::string>(reply), "Could not open session: not a regular file.");
}

TEST(SessionOpenWorker, AReplyNobodyWaitsForIsDropped) {
    TempFolder folder;
    write_whole_file(folder / "a.morvel", std::string("MORVELSG\x01\x00\x00\x00", 12));
    auto [sender, receiver] = make_channel<SessionOpenReply>(1);
    // Assigning an empty receiver destroys the real one, so the job below sends its reply into a
    // channel that nobody reads.
    receiver = Receiver<SessionOpenReply>();
    read_session_file(SessionOpenJob{std::move(sender), folder / "a.morvel"});  // no hang, no throw
}

}  // namespace
}  // namespace morvel
