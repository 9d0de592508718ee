// Indexed history search and filtered text export against the test service.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/collaboration/access_token_holder.hpp"
#include "app/collaboration/investigation/filtered_text_export.hpp"
#include "app/collaboration/investigation/history_search.hpp"
#include "app/collaboration/investigation/investigation_state.hpp"
#include "app/collaboration/investigation/record_inspection.hpp"
#include "app/wire/recording.hpp"
#include "app/wire/resource_id.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel {
namespace {

using testing::CollaborationService;

// Base of two suites, this one and RemoteExport below, which share its static members. Each test
// seeds its own recording, and the project is made by the first SetUp that finds none.
class RemoteSearchExport : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        service_ = new CollaborationService();
        // The static members are shared with the derived suite, which starts a service of its own.
        // A project id kept from the earlier suite would name nothing there, so it is emptied and
        // SetUp creates a new one.
        project_.clear();
    }
    static void TearDownTestSuite() {
        delete service_;
        // Leaves no dangling pointer between the end of one suite and the start of the next, which
        // assigns the same static member.
        service_ = nullptr;
    }
    void SetUp() override {
        // Faults are cleared before a test rather than after it, so that what an earlier test
        // planted, such as the absent search, cannot reach this one.
        service_->control("DELETE", "search-export-faults");
        // Only the first test of a suite gets here with an empty id; the later ones reuse the
        // project.
        if (project_.empty()) {
            project_ = service_->add_project(
                {{"organization_id", service_->add_organization()}, {"name", "Bench"}});
        }
    }

    // A recording of `lines` lines "line N" (every third also "match"), and its scope.
    SharedInvestigationScope seeded_scope(int lines, bool can_download = true) {
        std::string text;
        // Lines are numbered from 1, so the matching rows are 3, 6, 9 and so on: 60 lines hold 20
        // matches and 6 lines hold 2.
        for (int i = 1; i <= lines; ++i)
            text += "line " + std::to_string(i) + (i % 3 == 0 ? " match" : "") + "\n";
        const auto json = service_->add_recording({{"project_id", project_},
                                                   {"title", "Bench log"},
                                                   {"text", text},
                                                   {"can_download", can_download}});
        // The service's own JSON goes through the application's decoder, so the scope holds a
        // recording in the form the application would read.
        auto recording = decode_recording(json.dump());
        EXPECT_TRUE(recording.ok());
        auto scope = std::make_shared<InvestigationScope>();
        scope->view.service_address = service_->address();
        scope->view.access_token = make_shared_access_token(service_->static_token()).value();
        scope->view.view_id = 1;
        scope->view.recording = recording.value();
        return scope;
    }

    // Takes the request by value so that tests can pass a braced list. Its fields are, in order,
    // the row to continue after, the last row to search, the query and the scope.
    static HistorySearchAnswer search(HistorySearchRequest request,
                                      SharedCancelFlag cancel = make_cancel_flag()) {
        return search_recording_history(request, cancel);
    }

    // Gives a fixed text for a page, so that a page accepted by mistake shows up as a readable
    // mismatch instead of an exception from std::get.
    static std::string error_text(const HistorySearchAnswer& answer) {
        const auto* error = std::get_if<InvestigationError>(&answer);
        return error ? format_investigation_error(*error) : "(a page)";
    }

    static inline CollaborationService* service_ = nullptr;
    static inline std::string project_;
};

TEST_F(RemoteSearchExport, PagesSendQueryFirstThenAfterAndThrough) {
    const auto scope = seeded_scope(60);  // 20 matches: a full page, then 4
    // The service's list of searches is shared by the tests of the suite, so this test looks only
    // at the entries added after this count.
    const std::size_t before = service_->control("GET", "search-requests").body["searches"].size();
    // The query is in capitals while the text has "match", so the 16 hits also show that letter
    // case does not matter.
    const auto first = search({std::nullopt, std::nullopt, "MATCH", scope});
    ASSERT_TRUE(std::holds_alternative<SharedHistoryPage>(first)) << error_text(first);
    const HistoryPage& page = *std::get<SharedHistoryPage>(first);
    ASSERT_EQ(page.hits.size(), 16u);
    EXPECT_EQ(page.hits.front().row, 3u);
    EXPECT_EQ(page.hits.front().text, "line 3 match");
    // The sixteenth match is row 16 * 3 = 48, and the cursor names that last hit.
    EXPECT_EQ(page.next_after, "48");
    EXPECT_EQ(page.through, 60u);

    // Continues after row 48 and passes back the extent of the first page, which bounds the second
    // page at row 60 as well. Rows 51, 54, 57 and 60 remain.
    const auto second = search({page.hits.back().row, page.through, "MATCH", scope});
    ASSERT_TRUE(std::holds_alternative<SharedHistoryPage>(second)) << error_text(second);
    EXPECT_EQ(std::get<SharedHistoryPage>(second)->hits.size(), 4u);
    EXPECT_FALSE(std::get<SharedHistoryPage>(second)->next_after);

    const auto sent = service_->control("GET", "search-requests").body["searches"];
    ASSERT_EQ(sent.size(), before + 2);
    // The first request carries the query alone: the absent fields are left out, not sent as null.
    EXPECT_EQ(sent[before], nlohmann::json({{"query", "MATCH"}}));
    // Row numbers travel as decimal strings, although the request holds them as integers.
    EXPECT_EQ(sent[before + 1],
              nlohmann::json({{"query", "MATCH"}, {"after", "48"}, {"through", "60"}}));
}

// Each round has the service change one thing in an otherwise good page. The refusals fall into
// three texts, for the extent, a hit and the cursor, and the last change is accepted.
TEST_F(RemoteSearchExport, EveryChangedPageGivesItsOneText) {
    const auto scope = seeded_scope(60);
    const std::string extent = "The service returned an inconsistent search extent.";
    const std::string result = "The service returned an invalid search result.";
    const std::string cursor = "The service returned an invalid search cursor.";
    const struct {
        const char* change;
        std::string text;  // empty: the page is accepted
    } cases[] = {
        {"hits_17", extent},
        {"through_below_after", extent},
        {"complete_behind", extent},
        {"index_error_other", extent},
        {"rows_repeat", result},
        {"row_above_through", result},
        {"text_385", result},
        {"cursor_short_page", cursor},
        {"cursor_leading_zero", cursor},
        {"cursor_at_through", cursor},
        {"storage_capacity", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        service_->control("POST", "search-export-faults", {{"kind", "page"}, {"change", c.change}});
        // A later page, so that a through below the cursor can be told apart.
        const auto answer = search({std::uint64_t{5}, std::uint64_t{60}, "match", scope});
        if (c.text.empty()) {
            EXPECT_TRUE(std::holds_alternative<SharedHistoryPage>(answer)) << error_text(answer);
        } else {
            // If the changed page were accepted, the left side would read "(a page)", so this also
            // fails when no error comes back.
            EXPECT_EQ(error_text(answer), c.text);
        }
    }
}

// A 404 from the search is ambiguous, so the answer depends on how the recording reads afterwards:
// still there means no index, withdrawn means access denied.
TEST_F(RemoteSearchExport, AbsentSearchTellsNoIndexFromAVanishedRecording) {
    const auto scope = seeded_scope(3);
    const std::string no_index = "This service does not provide indexed search for this recording.";
    const struct {
        const char* read_fault;  // how the recording reads after the 404, or none
        std::uint16_t tag;       // 21: the no-index text; 2: AccessDenied
    } cases[] = {
        {nullptr, 21},
        // A new title still names the same source.
        {"title_changed", 21},
        {"view_withdrawn", 2},
    };
    // Planted once, outside the loop, because the search must be absent in each round; the loop
    // adds only the read faults.
    service_->control("POST", "search-export-faults", {{"kind", "search_absent"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read_fault ? c.read_fault : "unchanged");
        if (c.read_fault)
            service_->control("POST", "search-export-faults", {{"kind", c.read_fault}});
        const auto answer = search({std::nullopt, std::nullopt, "line", scope});
        ASSERT_TRUE(std::holds_alternative<InvestigationError>(answer));
        EXPECT_EQ(std::get<InvestigationError>(answer).tag(), c.tag);
        // Only the no-index answer is compared by its text; for the denied one the tag is enough.
        if (c.tag == 21) {
            EXPECT_EQ(error_text(answer), no_index);
        }
    }
}

TEST_F(RemoteSearchExport, RaisedCancelAnswersCancelledBeforeSending) {
    const auto scope = seeded_scope(3);
    auto cancel = make_cancel_flag();
    // Raised before the search starts, so an answer with tag 19 cannot come from a request that
    // was interrupted.
    request_cancel(*cancel);
    const std::size_t before = service_->control("GET", "search-requests").body["searches"].size();
    const auto answer = search({std::nullopt, std::nullopt, "line", scope}, cancel);
    ASSERT_TRUE(std::holds_alternative<InvestigationError>(answer));
    EXPECT_EQ(std::get<InvestigationError>(answer).tag(), 19);
    // An unchanged count shows that the service received no search.
    EXPECT_EQ(service_->control("GET", "search-requests").body["searches"].size(), before);
}

// The hit escaper leaves a combining mark inside the text alone; the inspection escaper
// escapes it everywhere. Both escape it at the start and escape the same controls.
TEST(HitTextEscaping, DiffersFromInspectionOnlyForInnerCombiningMarks) {
    // The inspection escaper takes a cancel flag; this one is never raised, so its text is
    // complete.
    const CancelFlag never(false);
    const struct {
        // The text with a zero byte is built with its length, since a plain literal would end at
        // that byte. "\xCC\x81" and "e" are separate literals because a hex escape would take the
        // "e" as one more digit.
        std::string text;
        std::string hit;
        std::string inspection;
    } cases[] = {
        {"a\tb", "a\\tb", "a\\tb"},
        {"q\"'\\\r\n", "q\\\"\\'\\\\\\r\\n", "q\\\"\\'\\\\\\r\\n"},
        {std::string("x\0y", 3), "x\\0y", "x\\0y"},
        {"\xCC\x81"
         "e",
         "\\u{301}e", "\\u{301}e"},               // combining acute first
        {"e\xCC\x81", "e\xCC\x81", "e\\u{301}"},  // combining acute after its base
        {"\x1B[0m", "\\u{1b}[0m", "\\u{1b}[0m"},
        {"\xEE\x80\x80", "\\u{e000}", "\\u{e000}"},  // private use
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(escape_history_hit_text(c.text), c.hit);
        EXPECT_EQ(project_record_text(c.text, never), c.inspection);
    }
}

}  // namespace
}  // namespace morvel

namespace morvel {
namespace {

// Reads in binary so that the bytes are compared unchanged. A file that cannot be opened gives an
// empty string, so callers that care about existence check it separately.
std::string read_file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Adds a folder per test and a ready selection to the service and recordings of the base fixture.
class RemoteExport : public RemoteSearchExport {
  protected:
    void SetUp() override {
        // The base step must run, since it clears the planted faults and makes the project that
        // seeded_scope needs.
        RemoteSearchExport::SetUp();
        // A new folder for each test keeps an export.log written by one from being taken as an
        // existing file by another.
        folder_ = service_->folder() / ("exports-" + std::to_string(++counter_));
        std::filesystem::create_directories(folder_);
    }

    // Four loaded records, the first and third matching a search with a quote and a
    // backslash under the levels ERR and INF.
    static SharedFilterResult selection_of(const SharedInvestigationScope& scope) {
        // The records are built by hand and not taken from the recording. None of them contains
        // the search text, so a test that finds "first" and "third" in the file shows that the
        // export follows the stored positions and does not search again.
        auto rows = std::make_shared<std::vector<SharedLogRecord>>();
        const std::pair<LogLevel, const char*> records[] = {{LogLevel::Error, "first"},
                                                            {LogLevel::Warn, "second"},
                                                            {LogLevel::Info, "third"},
                                                            {LogLevel::Log, "fourth"}};
        std::uint64_t id = 1;
        for (const auto& [level, message] : records)
            rows->push_back(std::make_shared<const LogRecord>(id++, "unknown", level, std::nullopt,
                                                              message, message));
        auto window = std::make_shared<LoadedWindowSnapshot>();
        window->first_row_id = 1;
        window->last_row_id = 4;
        window->received_upload_ordinal = 1;
        window->loaded_record_count = 4;
        // Only the start of the raw extent is set, which the export header shows as
        // "Some(0)..None".
        window->raw_extent_start = 0;
        window->scope = scope;
        window->rows = rows;
        window->row_count = 4;
        auto result = std::make_shared<LoadedFilterResult>();
        result->search_text = "a\"b\\";
        result->levels.insert(LogLevel::Error);
        result->levels.insert(LogLevel::Info);
        result->window = window;
        // Positions are zero-based indexes into the rows, while row ids start at 1: positions 0
        // and 2 are the records with ids 1 and 3.
        result->positions =
            std::make_shared<const std::vector<std::uint64_t>>(std::vector<std::uint64_t>{0, 2});
        result->match_count = 2;
        return result;
    }

    FilteredTextExportJob job_for(const SharedInvestigationScope& scope) const {
        FilteredTextExportJob job;
        job.destination = folder_ / "export.log";
        job.selection = selection_of(scope);
        // The counter is shared with the job, so a test can read how many records were written
        // once the export has returned.
        job.progress = std::make_shared<std::atomic<std::uint64_t>>(0);
        return job;
    }

    // The service lists the export events of all recordings together. Picking by recording id
    // leaves those of the calling test, which seeds its own.
    static nlohmann::json activity_of(const std::string& recording_id) {
        nlohmann::json events = nlohmann::json::array();
        const auto reply = service_->control("GET", "export-activity");
        for (const auto& event : reply.body["events"])
            if (event["recording_id"] == recording_id)
                events.push_back(event);
        return events;
    }

    std::filesystem::path folder_;
    // Static, so that it keeps counting although each test gets a new fixture object.
    static inline int counter_ = 0;
};

TEST_F(RemoteExport, WritesTheFrozenSelectionAfterTwoAuthorizations) {
    const auto scope = seeded_scope(4);
    const auto job = job_for(scope);
    const auto answer = export_filtered_text(job, make_cancel_flag());
    // The message after the assertion is evaluated only when it fails, so std::get<ExportFailed>
    // is not reached for a saved export.
    ASSERT_TRUE(std::holds_alternative<ExportSaved>(answer))
        << format_investigation_error(std::get<ExportFailed>(answer).error);
    const auto& saved = std::get<ExportSaved>(answer);
    EXPECT_EQ(saved.records_written, 2u);
    EXPECT_FALSE(saved.warning);
    EXPECT_EQ(job.progress->load(), 2u);

    // Eight header lines, then one line per selected record. The cancel test below relies on the
    // same eight.
    const std::string expected =
        "# Morvel filtered loaded records\n"
        "# Recording: " +
        scope->view.recording.id +
        "\n"
        "# Matched: 2 / Loaded: 4\n"
        "# Search: \"a\\\"b\\\\\"\n"
        "# Levels: ERR, INF\n"
        "# Loaded row IDs: Some(1)..Some(4); received upload ordinal: 1; older display rows "
        "evicted: 0\n"
        "# Received raw extent (not exported original bytes): Some(0)..None\n"
        "# Loaded records only; normalized text representation. Original line times are "
        "unavailable.\n"
        "[unknown] [ERR] first\n"
        "[unknown] [INF] third\n";
    EXPECT_EQ(read_file_text(job.destination), expected);
    // The export is written under the .part name first; after publishing, only the final name may
    // remain.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "export.log.part"));

    const auto events = activity_of(scope->view.recording.id);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["phase"], "before_write");
    EXPECT_EQ(events[1]["phase"], "before_publish");
    // Both authorizations belong to one operation, so the service can tie the check before
    // publishing to the one before writing.
    EXPECT_EQ(events[0]["operation_id"], events[1]["operation_id"]);
    EXPECT_TRUE(is_resource_id(events[0]["operation_id"].get<std::string>()));
}

// What remains depends on how far the export got. A taken name or a refused first authorization
// leaves no .part file; a refusal or failed link after the records are written leaves a complete
// one.
TEST_F(RemoteExport, FailuresLeaveTheFilesTheyShould) {
    const std::string publish_failed =
        "Could not publish the export without replacing a file. The incomplete .part file is "
        "preserved.";
    const struct {
        const char* name;
        std::string text;
        bool complete_part;          // the .part holds the whole export; else there is none
        bool destination_untouched;  // a file of someone else's stays as it was
    } cases[] = {
        {"name_taken",
         "The export filename already exists. Choose a new filename; existing files "
         "were not changed.",
         false, true},
        {"download_withdrawn", "Export requires download permission", true, false},
        {"unauthorized", "The service returned an invalid export authorization receipt.", false,
         false},
        {"no_hard_links", publish_failed, true, false},
        {"created_meanwhile", publish_failed, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto scope = seeded_scope(4);
        auto job = job_for(scope);
        job.destination = folder_ / (std::string(c.name) + ".log");
        const std::string other = "someone else's file\n";
        const std::string name = c.name;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the export starts.
        if (name == "name_taken")
            std::ofstream(job.destination) << other;
        if (name == "download_withdrawn")
            service_->control("POST", "search-export-faults", {{"kind", "withdraw_download"}});
        if (name == "unauthorized")
            service_->control("POST", "search-export-faults", {{"kind", "unauthorized"}});
        // Replaces the link step with one that fails with EPERM, as on a file system without hard
        // links. The export must not fall back to a way that could overwrite a file.
        if (name == "no_hard_links")
            job.os.files.link =
                [](const std::filesystem::path&,
                   const std::filesystem::path&) -> Result<void, platform::SystemError> {
                return err(platform::system_error_from_code(EPERM));
            };
        // Creates the destination at the last moment, after the export's own check for an existing
        // name, and then makes the real link. That fails because a hard link does not replace an
        // existing file.
        if (name == "created_meanwhile")
            job.os.files.link = [other](const std::filesystem::path& from,
                                        const std::filesystem::path& to) {
                std::ofstream(to) << other;
                return platform::add_hard_link(from, to);
            };
        const auto answer = export_filtered_text(job, make_cancel_flag());
        ASSERT_TRUE(std::holds_alternative<ExportFailed>(answer));
        const auto& failed = std::get<ExportFailed>(answer);
        EXPECT_EQ(format_investigation_error(failed.error), c.text);
        // The suffix is appended to the full name, giving for example name_taken.log.part, and
        // does not replace ".log".
        auto part = job.destination;
        part += ".part";
        EXPECT_EQ(std::filesystem::exists(part), c.complete_part);
        // The answer names a partial file exactly when one is on disk.
        EXPECT_EQ(failed.partial_file.has_value(), c.complete_part);
        if (c.complete_part) {
            // Ending with the last selected record shows that the file was complete before the
            // refusal.
            EXPECT_TRUE(read_file_text(part).ends_with("[unknown] [INF] third\n"));
        }
        if (c.destination_untouched) {
            EXPECT_EQ(read_file_text(job.destination), other);
        } else {
            EXPECT_FALSE(std::filesystem::exists(job.destination));
        }
    }
}

TEST_F(RemoteExport, CancelInTheRecordLoopKeepsTheRecordsWritten) {
    const auto scope = seeded_scope(4);
    auto job = job_for(scope);
    // Long records, so that the buffer reaches the file while records are still being written.
    auto result = std::make_shared<LoadedFilterResult>(*job.selection);
    // Works on copies of the result and its window, then puts the changed ones into the job.
    auto window = std::make_shared<LoadedWindowSnapshot>(*result->window);
    auto rows = std::make_shared<std::vector<SharedLogRecord>>();
    const std::string message(3000, 'm');
    for (std::uint64_t id = 1; id <= 10; ++id)
        rows->push_back(std::make_shared<const LogRecord>(id, "unknown", LogLevel::Info,
                                                          std::nullopt, message, message));
    // The rows, the counts, the last row id and the positions describe the same ten records and
    // have to be changed together.
    window->rows = rows;
    window->row_count = window->loaded_record_count = 10;
    window->last_row_id = 10;
    result->window = window;
    result->positions = std::make_shared<const std::vector<std::uint64_t>>(
        std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    result->match_count = 10;
    job.selection = result;
    auto cancel = make_cancel_flag();
    // The lambda holds the same shared flag as the export. It raises it on the first write and
    // still writes the bytes, so the cancellation arrives from inside the record loop.
    job.os.files.write = [cancel](platform::File& file, std::span<const std::uint8_t> bytes) {
        request_cancel(*cancel);
        return file.write_all(bytes);
    };
    const auto answer = export_filtered_text(job, cancel);
    ASSERT_TRUE(std::holds_alternative<ExportFailed>(answer));
    EXPECT_EQ(std::get<ExportFailed>(answer).error.tag(), 19);
    const std::uint64_t written = job.progress->load();
    EXPECT_GT(written, 0u);
    // Strictly between 0 and 10: some records were written before the flag was seen, and the loop
    // stopped before the last one.
    EXPECT_LT(written, 10u);
    auto part = job.destination;
    part += ".part";
    const std::string text = read_file_text(part);
    // The messages hold no line feed, so the file has 8 header lines and one line per record.
    // Equality shows that each record counted as written is in the file, including any still
    // buffered when the cancellation was noticed.
    EXPECT_EQ(static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')), 8 + written);
    EXPECT_FALSE(std::filesystem::exists(job.destination));
}

// A relative path is refused first; a path ending in a slash is absolute but has no file name, so
// it gets a different text.
TEST(ExportTarget, NeedsAnAbsoluteFileName) {
    const struct {
        const char* path;
        const char* refusal;  // none: the .part path is the path and ".part"
    } cases[] = {
        {"/tmp/out.log", nullptr},
        {"out.log", "Choose an absolute new export filename."},
        {"/tmp/", "Choose a new export filename."},
        {"/", "Choose a new export filename."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto part = check_export_target(c.path);
        if (c.refusal) {
            EXPECT_EQ(format_investigation_error(part.error()), c.refusal);
        } else {
            EXPECT_EQ(part.value(), std::filesystem::path(std::string(c.path) + ".part"));
        }
    }
}

}  // namespace
}  // namespace morvel

namespace morvel {
namespace {

TEST_F(RemoteSearchExport, StarterRunsTheSearchOnItsOwnWorker) {
    InvestigationState state;
    const auto scope = seeded_scope(6);
    ASSERT_TRUE(start_history_search(state, {std::nullopt, std::nullopt, "match", scope}));
    // The first worker still occupies the state, so a second start is refused, even if that search
    // has already finished.
    EXPECT_FALSE(start_history_search(state, {std::nullopt, std::nullopt, "match", scope}));
    // Joining first guarantees that the worker is done, so the non-blocking receive below finds
    // the answer.
    state.search_worker->thread.join();
    auto answer = state.search_worker->answer.try_recv();
    ASSERT_TRUE(answer);
    ASSERT_TRUE(std::holds_alternative<SharedHistoryPage>(*answer)) << error_text(*answer);
    // Rows 3 and 6 of the six lines match.
    EXPECT_EQ(std::get<SharedHistoryPage>(*answer)->hits.size(), 2u);
}

}  // namespace
}  // namespace morvel
