// Remote view pages against the test service: sealed and growing recordings, the per-chunk
// fallback without inline bytes, and stored faults.
#include "app/collaboration/remote_chunk_page.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/collaboration/service_endpoints.hpp"
#include "collaboration/remote_call.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel {
namespace {

using testing::CollaborationService;

// The service's receive times: the first chunk of a seeded recording at this time, each next
// one a millisecond later.
constexpr std::uint64_t kFirstChunkTime = 1700000000000000;
// Times count microseconds, so a step of 1000 is the millisecond between chunks.
constexpr std::uint64_t kChunkTimeStep = 1000;

// Copies the raw text out of the rows so that a whole page compares with a list of literals in one
// EXPECT_EQ, which prints both lists on a mismatch.
std::vector<std::string> raw_rows(const RemoteRows& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.emplace_back(row->raw());
    return out;
}

// One service for every test here; each test seeds recordings of its own.
class RemoteChunkPage : public ::testing::Test {
  protected:
    // Runs once before the first test. The organization comes first because the project is created
    // with its id, and the seeded recordings then go into that project.
    static void SetUpTestSuite() {
        service_ = std::make_unique<CollaborationService>();
        const std::string organization = service_->add_organization();
        project_ = service_->add_project({{"organization_id", organization}});
    }
    // Ends the service after the last test here instead of leaving it to static destruction at
    // program exit.
    static void TearDownTestSuite() { service_.reset(); }
    // The service outlives each test, so a fault left behind would hit the next one. Request
    // faults and chunk faults are cleared by separate calls.
    void TearDown() override {
        service_->clear_faults();
        service_->control("DELETE", "chunk-faults");
    }

    CollaborationService& service() { return *service_; }
    // Builds a new call with its own cancel flag each time, because the default argument of
    // remote_call is evaluated anew at each use.
    ServiceCall call() { return testing::remote_call(*service_); }

    // Seeds a recording of `text` in chunks of `chunk_size` bytes and returns its id.
    std::string seed(const std::string& text, std::size_t chunk_size, bool sealed) {
        return service_
            ->add_recording({{"project_id", project_},
                             {"text", text},
                             {"chunk_size", chunk_size},
                             {"sealed", sealed}})
            .at("id");
    }
    // A cursor on the recording as the service describes it now.
    RemoteViewCursor open(const std::string& id) {
        // This fetch is a request too and lands in the service's log. Tests that count requests
        // therefore empty the log after open() and before the read.
        auto recording = fetch_recording(call(), id);
        // EXPECT rather than ASSERT, because a GoogleTest ASSERT can only be used in a function
        // returning void.
        EXPECT_TRUE(recording.ok());
        return open_remote_view_cursor(std::move(recording).value(), 1);
    }
    // The targets of the requests outside /control/ since the log was last emptied.
    std::vector<std::string> requested() {
        // Keeps the order of the log, so a comparison with a list also checks the order in which
        // requests were sent.
        std::vector<std::string> targets;
        for (const auto& entry : service_->request_log())
            targets.push_back(entry.at("target"));
        return targets;
    }

    // Static because GoogleTest builds a new fixture object for each test, while the service and
    // project must last for the suite.
    static inline std::unique_ptr<CollaborationService> service_;
    static inline std::string project_;
};

TEST_F(RemoteChunkPage, SealedRecordingsBecomeVerifiedRows) {
    struct Case {
        std::string text;
        bool inline_bytes;
    };
    // A text ending in a line feed, one with an unterminated last line, and that same text again
    // with the bytes fetched chunk by chunk.
    const Case cases[] = {
        {"boot ok\n[I][net] link up\nready\n", true},
        {"boot ok\n[I][net] link up\nready", true},
        {"boot ok\n[I][net] link up\nready", false},
    };
    // Five bytes is shorter than the lines with their line feeds, so rows must be joined across
    // chunk borders.
    const std::size_t chunk_size = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + (c.inline_bytes ? " inline" : " per chunk"));
        service().control("PUT", "chunk-inline", {{"enabled", c.inline_bytes}});
        const std::string id = seed(c.text, chunk_size, true);
        RemoteViewCursor cursor = open(id);
        // Drops the recording fetch made by open(), so that the log compared below holds just the
        // requests of the page read.
        service().clear_request_log();
        // The cursor is moved in and handed back in read.cursor; the local one must not be used
        // afterwards.
        auto read = read_remote_cursor_page(call(), std::move(cursor));
        ASSERT_TRUE(read.outcome.ok()) << format_service_error(read.outcome.error());

        // Each line carries the time of the chunk holding its line feed; the last line
        // without one, the time of the last chunk.
        std::vector<std::string> lines;
        std::vector<std::uint64_t> times;
        std::size_t start = 0;
        while (start < c.text.size()) {
            std::size_t end = c.text.find('\n', start);
            // Index of the byte that completes the line: its line feed, or the final byte of the
            // text when there is none. In the latter case start becomes the text size and the loop
            // ends.
            const std::size_t last = end == std::string::npos ? c.text.size() - 1 : end;
            lines.push_back(
                c.text.substr(start, (end == std::string::npos ? c.text.size() : end) - start));
            // Integer division gives the zero-based chunk. The first line feed is at index 7, so 7
            // / 5 = 1 and the time is one step after the first chunk; the second is at 24, giving
            // four steps.
            times.push_back(kFirstChunkTime + (last / chunk_size) * kChunkTimeStep);
            start = last + 1;
        }
        EXPECT_EQ(raw_rows(read.cursor.rows), lines);
        EXPECT_EQ(
            std::vector<std::uint64_t>(read.cursor.row_times.begin(), read.cursor.row_times.end()),
            times);
        EXPECT_TRUE(read.cursor.sealed_verified);
        EXPECT_FALSE(read.cursor.has_more);
        // Rounds up: 31 bytes make (31 + 4) / 5 = 7 chunks, and 30 bytes make 6. The cursor must
        // end on the last ordinal, which equals this count.
        const std::size_t chunks = (c.text.size() + chunk_size - 1) / chunk_size;
        EXPECT_EQ(read.cursor.cursor, chunks);

        // The page request asks for inline bytes even when the service is set not to give them.
        // The fallback shows only in the chunk requests after it.
        std::vector<std::string> expected = {"/v1/recordings/" + id +
                                             "/chunks?after=0&wait_ms=1000&include_bytes=true"};
        // Adds nothing with inline bytes; otherwise one request per chunk, in ordinal order
        // starting at 1.
        for (std::size_t ordinal = 1; !c.inline_bytes && ordinal <= chunks; ++ordinal)
            expected.push_back("/v1/recordings/" + id + "/chunks/" + std::to_string(ordinal));
        EXPECT_EQ(requested(), expected);
    }
}

TEST_F(RemoteChunkPage, StoredFaultsAreRefused) {
    struct Case {
        const char* what;
        std::string control_path;  // below recordings/{id}/
        nlohmann::json body;
        ServiceError error;
        std::vector<std::string> rows;  // kept from before the fault
        std::uint64_t cursor;
    };
    // Chunks of 6 bytes split the text into "alpha\n", "beta\ng" and "amma". A bad chunk 2 leaves
    // what chunk 1 gave. A wrong final hash appears after all three chunks are in, yet "gamma" is
    // no row because it has no line feed. A skipped ordinal refuses the page before any chunk is
    // taken.
    const Case cases[] = {
        {"flipped byte", "flip-byte", {{"ordinal", 2}}, kRemoteIntegrityFailed, {"alpha"}, 1},
        {"changed final hash",
         "final-sha256",
         nlohmann::json::object(),
         kRemoteSealedDigestMismatch,
         {"alpha", "beta"},
         3},
        {"skipped ordinal", "skip-ordinal", {{"ordinal", 2}}, kRemoteOrdinalSkipped, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without inline bytes, so that a refused page shows that no chunk was requested.
        service().control("PUT", "chunk-inline", {{"enabled", false}});
        const std::string id = seed("alpha\nbeta\ngamma", 6, true);
        // Stops here if the fault was not stored, since the read below would then run against an
        // intact recording.
        ASSERT_EQ(
            service().control("POST", "recordings/" + id + "/" + c.control_path, c.body).status,
            200);
        RemoteViewCursor cursor = open(id);
        service().clear_request_log();
        auto read = read_remote_cursor_page(call(), std::move(cursor));
        ASSERT_FALSE(read.outcome.ok());
        EXPECT_EQ(read.outcome.error(), c.error);
        EXPECT_EQ(raw_rows(read.cursor.rows), c.rows);
        EXPECT_EQ(read.cursor.cursor, c.cursor);
        EXPECT_FALSE(read.cursor.sealed_verified);
        // Only the skipped ordinal leaves the cursor at 0. Its single request is the page itself,
        // so the page was refused before the per-chunk fallback began.
        if (c.cursor == 0) {
            EXPECT_EQ(requested().size(), 1u);
        }
    }
}

TEST_F(RemoteChunkPage, RefusedPagesLeaveTheCursor) {
    const std::string viewable = seed("one\ntwo\n", 4, false);
    const std::string hidden =
        service()
            .add_recording({{"project_id", project_}, {"text", "one\n"}, {"can_view", false}})
            .at("id");
    struct Case {
        const char* what;
        std::string id;
        nlohmann::json fault;
        ServiceError error;
    };
    // The hidden recording needs no planted fault, hence the null. The other two cases can share
    // one recording because a refused page must leave nothing behind.
    const Case cases[] = {
        {"not viewable", hidden, nullptr, kInvalidRemotePage},
        {"page request failed",
         viewable,
         {{"kind", "reply"}, {"status", 500}, {"body", "{}"}},
         ServiceError::http_status(500)},
        {"page not JSON",
         viewable,
         {{"kind", "reply"}, {"status", 200}, {"body", "[1]"}},
         kInvalidServiceJson},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoteViewCursor cursor = open(c.id);
        // Copied before the cursor is moved into the read, to compare with the recording that
        // comes back.
        const Recording before = cursor.recording;
        if (!c.fault.is_null()) {
            nlohmann::json fault = c.fault;
            fault["path"] = "/v1/recordings/" + c.id + "/chunks";
            // One faulty reply is enough, because the single request expected below also rules out
            // a retry.
            fault["count"] = 1;
            service().add_fault(fault);
        }
        service().clear_request_log();
        auto read = read_remote_cursor_page(call(), std::move(cursor));
        ASSERT_FALSE(read.outcome.ok());
        EXPECT_EQ(read.outcome.error(), c.error);
        EXPECT_EQ(read.cursor.cursor, 0u);
        EXPECT_TRUE(read.cursor.rows.empty());
        EXPECT_EQ(read.cursor.recording, before);
        EXPECT_EQ(requested().size(), 1u);
    }
}

TEST_F(RemoteChunkPage, AGrowingRecordingGainsExactlyTheNewRows) {
    // The chunk size is far above the 6 bytes of text, so the recording starts with a single chunk
    // and the cursor stands at 1 after the first read.
    const std::string id = seed("first\n", 4096, false);
    auto read = read_remote_cursor_page(call(), open(id));
    ASSERT_TRUE(read.outcome.ok()) << format_service_error(read.outcome.error());
    EXPECT_EQ(raw_rows(read.cursor.rows), (std::vector<std::string>{"first"}));
    EXPECT_FALSE(read.cursor.sealed_verified);

    // The next read long-polls; the recording grows while it waits.
    std::thread grower([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Adds chunks 2 and 3 and splits "third" between them, so its row can only be finished by
        // carrying "thi" over to the next chunk.
        service().append_chunks(id, {{"chunks", {{{"text", "second\nthi"}}, {{"text", "rd\n"}}}}});
    });
    RemoteViewCursor cursor = std::move(read.cursor);
    // Polls until the grown rows are in, however late the growth comes.
    const auto grown_by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (cursor.cursor < 3 && std::chrono::steady_clock::now() < grown_by) {
        read = read_remote_cursor_page(call(), std::move(cursor));
        cursor = std::move(read.cursor);
        // Leaves the loop instead of asserting, because returning from the test before the join
        // would destroy a joinable thread and terminate the program.
        if (!read.outcome.ok())
            break;
    }
    grower.join();
    ASSERT_TRUE(read.outcome.ok()) << format_service_error(read.outcome.error());
    EXPECT_EQ(raw_rows(cursor.rows), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(cursor.cursor, 3u);
    EXPECT_FALSE(cursor.last_page_empty);
    EXPECT_FALSE(cursor.sealed_verified);

    // Nothing new: the poll ends with an empty page that changes nothing.
    read = read_remote_cursor_page(call(), std::move(cursor));
    ASSERT_TRUE(read.outcome.ok());
    EXPECT_TRUE(read.cursor.last_page_empty);
    EXPECT_EQ(read.cursor.rows.size(), 3u);
}

TEST_F(RemoteChunkPage, AtTheRowBoundOneMoreLineEvictsTheOldest) {
    std::string text;
    for (std::size_t i = 0; i < kRemoteViewMaxRows; ++i)
        text += "line " + std::to_string(100000 + i) + "\n";
    const std::string id = seed(text, 4096, false);
    auto read = read_remote_cursor_page(call(), open(id));
    ASSERT_TRUE(read.outcome.ok()) << format_service_error(read.outcome.error());
    // One read has to bring in the whole text, filling the view exactly to its bound with nothing
    // evicted yet.
    ASSERT_EQ(read.cursor.rows.size(), kRemoteViewMaxRows);
    EXPECT_EQ(read.cursor.evicted_rows, 0u);

    service().append_chunks(id, {{"text", "one more\n"}});
    read = read_remote_cursor_page(call(), std::move(read.cursor));
    ASSERT_TRUE(read.outcome.ok()) << format_service_error(read.outcome.error());
    EXPECT_EQ(read.cursor.rows.size(), kRemoteViewMaxRows);
    EXPECT_EQ(read.cursor.evicted_rows, 1u);
    EXPECT_EQ(read.cursor.rows.front()->raw(), "line 100001");
    EXPECT_EQ(read.cursor.rows.back()->raw(), "one more");
}

}  // namespace
}  // namespace morvel
