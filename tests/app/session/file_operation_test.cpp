/*
 * Follows file operations from the picker to the finished result: a request fills the single
 * dialog slot, a picked path starts a worker that may borrow the monitor's records, and a reply
 * gives them back and updates the monitor. Some tests run real workers on temporary files and poll
 * for the reply; others put a channel in the worker's place and answer it themselves. The rest
 * check the filter behind text export, its agreement with the search results and with copying, and
 * the wording of recovery outcomes. A monitor runs one operation at a time, so a test has to apply
 * the reply before it starts the next one there.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <span>
#include <thread>

#include "app/session/file_operation_start.hpp"
#include "app/session/monitor_set_fixture.hpp"
#include "app/session/monitors/background_search.hpp"
#include "app/session/monitors/file_operation_replies.hpp"
#include "app/session/monitors/monitor_copy_text.hpp"
#include "app/session/scripted_file_dialogs.hpp"
#include "app/session/session_dispatcher.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using namespace std::chrono_literals;
namespace act = session_action;
using testing::notice;

// Builds a record through the same parser call for each test; the id is the caller's, so a test
// can leave gaps in the numbering.
std::shared_ptr<const LogRecord> record(std::uint64_t id, std::string text = "[INFO] hello") {
    return std::make_shared<const LogRecord>(build_log_record(id, std::move(text)));
}

struct FileOperationFixture : testing::MonitorSetFixture {
    FileOperationFixture() {
        opened();
        // Monitor 2 serves as the target for files that monitor 1 saved and as the second party in
        // refusals.
        EXPECT_TRUE(add_monitor_session(manager).ok());
    }
    void apply(std::vector<SessionAction> actions) {
        // The slot is the fixture's own and lasts between calls, so a picker opened by one action
        // is still open for the next.
        apply_session_action(manager, file_dialog, std::move(actions));
    }
    // Applies the monitor's file-operation reply once its worker has answered.
    void wait_for_reply(std::uint64_t id) {
        // Uses the real clock, because the worker is a real thread and does not follow the
        // fixture's clock.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (monitor(id).file_work && std::chrono::steady_clock::now() < deadline) {
            apply_file_operation_reply(monitor(id));
            if (monitor(id).file_work) std::this_thread::sleep_for(1ms);
        }
        // A fatal failure here leaves only this helper; the calling test goes on with its next
        // line.
        ASSERT_FALSE(monitor(id).file_work) << "no reply";
    }

    FileDialogSlot file_dialog;
    testing::ScriptedFileDialogs dialogs;
};

TEST(FilePicker, OpenFilePickerFillsTheSlotForItsMonitor) {
    FileOperationFixture f;
    f.monitor(2).autosave_path = "/home/op/logs/bench.log";
    f.apply({act::OpenFilePicker{FileOperation::ChooseLogFile, std::nullopt, 2}});
    ASSERT_TRUE(f.file_dialog);
    EXPECT_EQ(f.file_dialog->owner, 2u);
    // The context is empty because the request does not answer a close decision.
    EXPECT_EQ(f.file_dialog->request,
              (FileDialogRequest{FileDialogKind::ChooseLogFile, FileDialogContext{}}));
    EXPECT_FALSE(f.manager.notice);
    // The dialog offers the monitor's log file name.
    EXPECT_FALSE(f.file_dialog->task.poll(f.dialogs, {}));
    // The dialog is created by the first poll and not by the action. That poll returns nothing
    // because the scripted dialog has no answer yet.
    ASSERT_EQ(f.dialogs.dialogs.size(), 1u);
    EXPECT_EQ(f.dialogs.dialogs[0]->description.file_name, "bench.log");
}

TEST(FilePicker, TwoRequestsInOneFrameRefuseTheSecond) {
    FileOperationFixture f;
    // Both requests arrive in one batch, so the second meets a slot that was filled moments
    // before. The first must keep it.
    f.apply({act::OpenFilePicker{FileOperation::SaveSession, std::nullopt, 1},
             act::OpenFilePicker{FileOperation::ExportFilteredText, std::nullopt, 2}});
    ASSERT_TRUE(f.file_dialog);
    EXPECT_EQ(f.file_dialog->owner, 1u);
    EXPECT_EQ(f.file_dialog->request.kind, FileDialogKind::SaveSession);
    // The refusal waits on the serial of the open picker, which ties the notice to this dialog and
    // not to a later one.
    NoticeWait on_open_picker = NoticeWait::of(WaitedState::FileDialog);
    on_open_picker.file_dialog_serial = f.file_dialog->serial;
    EXPECT_EQ(f.manager.notice,
              testing::waiting_notice(
                  "File picker unavailable",
                  "File picker for Monitor 2: Finish or cancel the current file picker before "
                  "opening another.",
                  on_open_picker));
}

TEST(FilePicker, UnavailableOperationsAndMissingMonitorsAreNoticed) {
    FileOperationFixture f;
    // No raw storage failure: nothing to save.
    f.apply({act::OpenFilePicker{FileOperation::SavePendingRawBytes, std::nullopt, 1}});
    EXPECT_FALSE(f.file_dialog);
    // The wait records the monitor and the refused operation, so the notice is bound to that
    // operation becoming available.
    NoticeWait unavailable = NoticeWait::of(WaitedState::FileOperation, 1);
    unavailable.operation = FileOperation::SavePendingRawBytes;
    EXPECT_EQ(f.manager.notice,
              testing::waiting_notice(
                  "File operation unavailable",
                  "Monitor 1 cannot start this file operation; review its capture and close "
                  "state.",
                  unavailable));
    // A monitor with records cannot open another session into them.
    f.monitor(2).retained.push_back(record(0));
    f.apply({act::OpenFilePicker{FileOperation::OpenSession, std::nullopt, 2}});
    EXPECT_FALSE(f.file_dialog);
    EXPECT_EQ(f.manager.notice->title, "File operation unavailable");

    // With no monitor 9 there is no state to wait on, so this notice is a plain one.
    f.apply({act::OpenFilePicker{FileOperation::SaveSession, std::nullopt, 9}});
    EXPECT_FALSE(f.file_dialog);
    EXPECT_EQ(f.manager.notice,
              notice("Session unavailable", "The file picker's session no longer exists."));
}

// Saving the pending bytes is the one way forward for a monitor whose close is blocked by a
// storage failure. The request must carry the generation of the current close decision to pass
// while the window closes.
TEST(FilePicker, PendingRawBytesOfABlockedMonitorAnswerItsCloseDecision) {
    FileOperationFixture f;
    MonitorSession& m = f.monitor(1);
    m.journal_status = make_journal_status();
    record_journal_failure(*m.journal_status, "disk full");
    // The status is shared and guarded by a lock, so the bytes are set inside with_lock.
    m.journal_status->with_lock([](JournalStatusFields& s) { s.pending_raw_bytes = {1, 2, 3}; });
    m.close_state = MonitorBlocked{"warnings"};
    // Monitor 1 has an open close request of generation 4, the number that the picker action has
    // to quote.
    f.manager.close_requests.push_back(CloseRequest{1, 4});
    f.manager.window_closing = true;

    // Without the decision the closing window refuses it; with a stale one too.
    f.apply({act::OpenFilePicker{FileOperation::SavePendingRawBytes, std::nullopt, 1},
             act::OpenFilePicker{FileOperation::SavePendingRawBytes, 3, 1}});
    EXPECT_FALSE(f.file_dialog);
    // Generation 4 matches the request, whereas the missing one and the older 3 were refused
    // above.
    f.apply({act::OpenFilePicker{FileOperation::SavePendingRawBytes, 4, 1}});
    ASSERT_TRUE(f.file_dialog);
    // The decision travels with the dialog as monitor 1, generation 4, so it is still known when
    // the path comes back.
    EXPECT_EQ(f.file_dialog->request,
              (FileDialogRequest{FileDialogKind::SavePendingRawBytes, FileDialogContext{1, 4}}));
    EXPECT_EQ(close_generation_of(f.file_dialog->request.context), 4u);
}

TEST(FilePicked, ForAMonitorThatIsGoneIsRefused) {
    FileOperationFixture f;
    // The monitor may disappear while the dialog is open, so the picked path is checked against
    // the sessions again.
    f.apply({act::FilePicked{FileOperation::OpenSession, std::nullopt, "/tmp/x.morvel", 7}});
    EXPECT_EQ(f.manager.notice,
              notice("Session unavailable", "The addressed session no longer exists."));
    // A monitor that began to close after the dialog opened must not start file work; the notice
    // then names it.
    f.monitor(2).close_state = MonitorDraining{};
    f.apply({act::FilePicked{FileOperation::OpenSession, std::nullopt, "/tmp/x.morvel", 2}});
    EXPECT_FALSE(f.monitor(2).file_work);
    EXPECT_NE(f.manager.notice->text.find("Action for Monitor 2: "), std::string::npos);
}

TEST(FilePicked, SaveLendsTheRecordsAndItsSuccessClearsUnsavedHistory) {
    testing::TempFolder folder;
    FileOperationFixture f;
    MonitorSession& m = f.monitor(1);
    // The gap between 6 and 9 matters later: the next id must follow the last id and not the
    // number of records.
    for (std::uint64_t id : {5, 6, 9}) m.retained.push_back(record(id));
    m.unsaved_history = true;
    const auto target = folder / "kept.morvel";

    f.apply({act::FilePicked{FileOperation::SaveSession, std::nullopt, target, 1}});
    // The file work is checked before any reply is applied, so the lent state can be seen even if
    // the worker has already finished.
    ASSERT_TRUE(m.file_work);
    EXPECT_TRUE(m.retained.empty());  // lent to the worker
    EXPECT_EQ(m.notice,
              (SessionNotice{"Saving retained records… capture ingestion waits until the file "
                             "operation completes.",
                             "Saving records", false}));
    // While the file work runs a second operation is refused.
    f.apply({act::OpenFilePicker{FileOperation::SaveSession, std::nullopt, 1}});
    // The refusal holds until the reply is applied, not merely until the worker is done.
    EXPECT_EQ(f.manager.notice->title, "File operation unavailable");

    f.wait_for_reply(1);
    // The reply moves the lent records back and restores the count with them.
    EXPECT_EQ(m.retained.size(), 3u);
    EXPECT_EQ(m.retained_count, 3u);
    EXPECT_FALSE(m.unsaved_history);
    EXPECT_FALSE(m.notice);
    EXPECT_FALSE(m.file_work_error);
    EXPECT_TRUE(std::filesystem::exists(target));

    // Opening it into the other monitor continues the ids after the last one.
    MonitorSession& other = f.monitor(2);
    // Set so that the open has something to clear: rows read from a saved file count as saved.
    other.unsaved_history = true;
    f.apply({act::FilePicked{FileOperation::OpenSession, std::nullopt, target, 2}});
    EXPECT_EQ(other.notice,
              (SessionNotice{"Opening session… validating the complete file before restoring "
                             "records.",
                             "Opening session", false}));
    f.wait_for_reply(2);
    EXPECT_EQ(other.retained.size(), 3u);
    // The last id in the file is 9, so numbering goes on at 10. Counting the three records would
    // give 3 and reuse ids.
    EXPECT_EQ(other.next_record_id, 10u);
    EXPECT_FALSE(other.unsaved_history);
    EXPECT_EQ(other.source_label, target.string());
    // The path has become the source label and is no longer held as the path of a running
    // operation.
    EXPECT_FALSE(other.file_operation_path);
    EXPECT_FALSE(other.notice);
}

TEST(FilePicked, ASaveAfterEvictionCarriesTheOmittedRowsNote) {
    testing::TempFolder folder;
    FileOperationFixture f;
    MonitorSession& m = f.monitor(1);
    for (std::uint64_t id : {40, 41}) m.retained.push_back(record(id));
    // Ids 40 and 41 remain after 40 earlier rows left memory, so the file holds only part of the
    // history.
    m.rows_outside_memory = 40;  // evicted from the retained history
    const auto target = folder / "evicted.morvel";

    f.apply({act::FilePicked{FileOperation::SaveSession, std::nullopt, target, 1}});
    f.wait_for_reply(1);
    // The note is added to what is written and not to the live monitor, whose own notes stay as
    // they were.
    EXPECT_FALSE(m.source_notes.preview_omitted_rows);  // not stored back into the monitor

    f.apply({act::FilePicked{FileOperation::OpenSession, std::nullopt, target, 2}});
    f.wait_for_reply(2);
    // The note comes back from the file, so a reader of the saved session learns that rows are
    // absent.
    EXPECT_TRUE(f.monitor(2).source_notes.preview_omitted_rows);
    ASSERT_TRUE(f.monitor(2).notes_text);
    EXPECT_NE(f.monitor(2).notes_text->find("The history budget omitted rows from the saved preview."),
              std::string::npos);
}

TEST(FilePicked, FailuresOfEachKindCarryTheirTitle) {
    testing::TempFolder folder;
    FileOperationFixture f;
    MonitorSession& m = f.monitor(1);
    m.retained.push_back(record(0));
    // The parent folder does not exist, so the worker can neither create this file nor read it.
    // One path serves both failures.
    const auto nowhere = folder / "missing" / "out.log";

    f.apply({act::FilePicked{FileOperation::ExportFilteredText, std::nullopt, nowhere, 1}});
    f.wait_for_reply(1);
    ASSERT_TRUE(m.notice);
    EXPECT_EQ(m.notice->title, "Text export failed");
    // The error text is kept apart from the notice as well.
    EXPECT_EQ(m.file_work_error, m.notice->text);
    // A failed export must return the borrowed records just as a successful one does.
    EXPECT_EQ(m.retained.size(), 1u);  // given back

    f.apply({act::FilePicked{FileOperation::RecoverRawCapture, std::nullopt, nowhere, 2}});
    EXPECT_EQ(f.monitor(2).notice,
              (SessionNotice{"Recovering raw capture… reading a validated prefix without "
                             "modifying the source.",
                             "Recovering capture", false}));
    f.wait_for_reply(2);
    ASSERT_TRUE(f.monitor(2).notice);
    EXPECT_EQ(f.monitor(2).notice->title, "Recovery failed");
    // The progress notice shown before was not an error; the reply replaces it with one that is.
    EXPECT_TRUE(f.monitor(2).notice->is_error);
}

TEST(FilePicked, ChoosingALogFileRestartsTheNumbering) {
    FileOperationFixture f;
    MonitorSession& m = f.monitor(1);
    // A number other than zero shows that choosing a new file resets it.
    m.next_log_number = 4;
    f.apply({act::FilePicked{FileOperation::ChooseLogFile, std::nullopt, "/home/op/new.log", 1}});
    EXPECT_EQ(m.autosave_path, std::filesystem::path("/home/op/new.log"));
    EXPECT_EQ(m.next_log_number, 0u);

    // An unfinished autosave command blocks the change, so that queued work is not split between
    // two locations. The earlier path must survive the refusal.
    m.pending_command = AutosaveCommand{AutosaveFinalize{}};
    f.apply({act::FilePicked{FileOperation::ChooseLogFile, std::nullopt, "/home/op/other.log", 1}});
    EXPECT_EQ(m.autosave_path, std::filesystem::path("/home/op/new.log"));
    EXPECT_EQ(m.notice,
              testing::waiting_notice("Autosave busy",
                                      "Wait for autosave to finish queued work before changing its "
                                      "location.",
                                      NoticeWait::of(WaitedState::AutosaveWork, 1)));

    // Autosave switched on but no capture running: the path is taken and nothing is opened
    // there; the next capture opens its log.
    testing::TempFolder logs;
    m.pending_command.reset();
    m.autosave_enabled = true;
    f.apply({act::FilePicked{FileOperation::ChooseLogFile, std::nullopt, logs / "bench.log", 1}});
    EXPECT_EQ(m.autosave_path, logs / "bench.log");
    // No link and an empty folder together show that choosing the path neither started the
    // autosave nor created the file.
    EXPECT_FALSE(m.autosave_link);
    EXPECT_TRUE(std::filesystem::is_empty(logs.path()));
}

TEST(TextExportFilter, TheSearchFiltersTheTextOnlyWhileItsResultsPaneIsShown) {
    struct Case {
        const char* name;
        const char* search;
        bool pane_open;
        bool excludes;
        const char* query;
        // Mode 0 applies no text filter, 1 keeps the rows that match the query, and 2 keeps the
        // rows that do not.
        std::uint8_t text_mode;
    };
    const Case cases[] = {
        {"the pane lists the matches", "  Error  ", true, false, "error", 1},
        {"the pane lists the rows without it", "  Error  ", true, true, "error", 2},
        {"no pane: every level-passing row", "  Error  ", false, true, "error", 0},
        {"no pane, Include", "Error", false, false, "error", 0},
        {"an empty query filters no text", " \u2003 ", true, true, "", 0},
        {"Unicode case and white space", "\u00a0\u00c9TAT", true, false, "\u00e9tat", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorSession m;
        m.search_text = c.search;
        m.search_panel_open = c.pane_open;
        m.filter_excludes = c.excludes;
        // One level is switched off to show that the level switches reach the filter whatever the
        // text mode is.
        m.show_warn = false;
        const TextExportFilter filter = text_export_filter_of(m);
        // The query is trimmed and lower-cased even in mode 0, so "  Error  " gives "error" with
        // the pane closed. A query of white space alone becomes empty and forces mode 0, although
        // that case has the pane open and Exclude set.
        EXPECT_EQ(filter.query, c.query);
        EXPECT_EQ(filter.text_mode, c.text_mode);
        EXPECT_TRUE(filter.show_info);
        EXPECT_FALSE(filter.show_warn);
        EXPECT_TRUE(filter.show_error);
    }
}

// A history in which "battery" turns up in several letter cases, in the message or only in
// the raw line, at every level.
RecordHandles battery_history() {
    constexpr LogLevel kLevels[] = {LogLevel::Error, LogLevel::Warn,    LogLevel::Info,
                                    LogLevel::Debug, LogLevel::Verbose, LogLevel::Log};
    const char* const kMessages[] = {"Battery at 41%", "BATTERY low", "charging battery"};
    RecordHandles records;
    for (std::uint64_t i = 0; i < 300; ++i) {
        auto r = std::make_shared<LogRecord>();
        // Ids run one ahead of positions, so code that mistakes one for the other picks the wrong
        // row.
        r->id = i + 1;
        // Levels repeat every 6 rows and the message hits come every 7, so the hits pass through
        // each level: row 0 is Error, row 7 Warn, row 14 Info.
        r->level = kLevels[i % 6];
        char timestamp[16];
        // Row 75 gives "10:01:15.000", twelve characters and the terminator, which fits the
        // 16-byte buffer.
        std::snprintf(timestamp, sizeof timestamp, "10:%02u:%02u.000",
                      static_cast<unsigned>(i / 60), static_cast<unsigned>(i % 60));
        r->set_timestamp(timestamp);
        std::string message = "sample " + std::to_string(i);
        std::string raw = message;
        if (i % 7 == 0) {
            // Dividing by 7 numbers the hits, so the three spellings take turns: rows 0, 7 and 14
            // use one each and row 21 starts again.
            message = kMessages[(i / 7) % 3];
            raw = message;
        } else if (i % 11 == 0) {
            // Row 11 shows "sample 11" as its message and has the word only in the raw line. A
            // filter that looked at messages alone would disagree with the search here.
            raw = "[pmic:BatTery] " + message;  // only the raw line holds it
        }
        r->set_raw(raw);
        r->set_message(message);
        records.push_back(std::move(r));
    }
    return records;
}

// The search box typed into, the search run to its results, and then "Export filtered text"
// through the save worker and "Copy selected / filtered logs" with nothing selected: both keep
// exactly the rows that the results pane lists, in their order.
TEST(FilePicked, ExportAndCopyKeepTheRowsTheSearchResultsList) {
    struct Case {
        const char* name;
        bool excludes;
        bool show_warn;
    };
    const Case cases[] = {
        {"Include", false, true},
        {"Exclude", true, true},
        {"Include, WARN hidden", false, false},
        {"Exclude, WARN hidden", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder folder;
        FileOperationFixture f;
        MonitorSession& m = f.monitor(1);
        // Assigned before the search starts, because the result refers to rows by their position
        // in this history.
        m.retained = battery_history();
        m.filter_excludes = c.excludes;
        m.show_warn = c.show_warn;
        // What the search box does on a text edit.
        m.search_text = "battery";
        m.search_panel_open = true;
        // Starts the search for the state set above; the query, the pane, Exclude and the WARN
        // switch must be in place by now.
        submit_background_search(m);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (m.search_running && std::chrono::steady_clock::now() < deadline) {
            // The search runs in the background, so its result has to be polled for; the loop ends
            // when no search is running or at the deadline.
            poll_background_search(m, m.retained.size());
            if (m.search_running)
                std::this_thread::yield();
        }
        ASSERT_TRUE(m.current_result) << "no search result";
        // Without a full scan the lists would cover only part of the history, and the comparison
        // would be against an incomplete answer.
        ASSERT_EQ(m.current_result->scanned, m.retained.size());

        // Exclude lists the rows without the word, so the expected rows come from the other list
        // of the same result.
        const std::span<const std::uint64_t> listed =
            c.excludes ? m.current_result->non_matches.view() : m.current_result->matches.view();
        std::string rows;
        for (const std::uint64_t at : listed) {
            // The listed values are positions in the history, not record ids.
            const LogRecord& r = *m.retained[at];
            // The break goes before each line but the first, so the expected text has none at its
            // end, and neither may the copy or the file.
            rows += (rows.empty() ? "" : "\n") +
                    format_log_export_line(r.timestamp(), r.level, r.message());
        }
        // Of 300 rows, 43 have the word in the message and 24 in the raw line alone. The two
        // bounds make sure that the filter neither drops nearly everything nor keeps nearly
        // everything, which would make equal texts prove little.
        ASSERT_GT(listed.size(), 20u);
        ASSERT_LT(listed.size(), 280u);

        // Nothing is selected, so the copy falls back to the filtered rows.
        EXPECT_EQ(format_rows_for_copy(selected_rows_to_copy(m)), rows);

        const auto target = folder / "battery.txt";
        f.apply({act::FilePicked{FileOperation::ExportFilteredText, std::nullopt, target, 1}});
        f.wait_for_reply(1);
        EXPECT_FALSE(m.notice);
        const std::vector<std::uint8_t> exported = testing::read_whole_file(target);
        // The file is compared byte for byte, so a different order, an extra row or a trailing
        // line break would fail.
        EXPECT_EQ(std::string(exported.begin(), exported.end()), rows);
    }
}

TEST(RecoveryLabels, TitleAndDetailOfEachOutcome) {
    // This ending is shared by the expected details; only the words before it depend on the
    // outcome.
    const std::string tail = ". These rows were recovered from a raw journal. Line times are unknown.";
    const std::vector<std::pair<RecoveryOutcome, RecoveryLabels>> cases = {
        {RecoveryOutcome::Clean, {"Raw capture recovered", "Clean final marker validated" + tail}},
        {RecoveryOutcome::Interrupted,
         {"Interrupted capture recovered", "Incomplete capture: interrupted final marker" + tail}},
        {RecoveryOutcome::Unfinished,
         {"Unfinished capture recovered", "Incomplete capture: no final marker" + tail}},
        {RecoveryOutcome::Truncated,
         {"Capture tail truncated",
          "Incomplete capture: truncated tail; stopped at the valid prefix" + tail}},
        {RecoveryOutcome::Corrupt,
         {"Capture tail corrupt",
          "Incomplete capture: corrupt tail; stopped at the valid prefix" + tail}},
        {RecoveryOutcome::ReadFailed,
         {"Recovery read failed",
          "Incomplete inspection: source read failed; stopped at the valid prefix" + tail}},
        {RecoveryOutcome::Limited,
         {"Recovery limit reached",
          "View limited by the record/byte history budget; the rest of the source was not "
          "inspected" +
              tail}},
        {RecoveryOutcome::Incomplete,
         {"Recovery incomplete", "Incomplete inspection: no final recovery outcome" + tail}},
    };
    for (const auto& [outcome, labels] : cases) {
        // Title and detail are compared together, so an outcome paired with the detail of another
        // one fails.
        EXPECT_EQ(recovery_labels(outcome), labels);
    }
}

// A monitor whose file work is a channel the test answers.
template <class Reply>
Sender<Reply> give_file_work(MonitorSession& m) {
    // Room for one reply is enough, since an operation answers once. The caller holds the sender
    // and acts as the worker: it sends a reply, or drops the sender to act out a worker that died.
    auto [sender, receiver] = make_channel<Reply>(1);
    m.file_work = FileWork(std::move(receiver));
    // Set as it would be during a real operation, because applying a reply uses this path for the
    // source label.
    m.file_operation_path = "/tmp/opened.morvel";
    return std::move(sender);
}

TEST(FileOperationReply, AnOpenedFileShowsItsRecoveryLabelsUnlessMixedWithCapture) {
    for (bool mixed : {false, true}) {
        MonitorSession m;
        // An old title shows that the reply overwrites or clears the labels in both rounds.
        m.recovery_title = "old";
        auto sender = give_file_work<SessionOpenReply>(m);
        SourceNotes notes;
        notes.recovery = RecoveryOutcome::Limited;
        notes.mixed_with_capture = mixed;
        // The reply is queued before it is applied, so no waiting is needed.
        ASSERT_EQ(sender.try_send(SessionOpenReply{OpenedSession{{}, notes}}), SendStatus::Sent);
        apply_file_operation_reply(m);
        // With no records there is no last id to continue from, so numbering starts at 0.
        EXPECT_EQ(m.next_record_id, 0u);  // an empty file
        EXPECT_EQ(m.source_notes, notes);
        if (mixed) {
            // Rows mixed with a live capture are not purely recovered ones, so the recovery labels
            // must not describe the whole view.
            EXPECT_FALSE(m.recovery_title);
            EXPECT_FALSE(m.recovery_detail);
        } else {
            EXPECT_EQ(m.recovery_title, "Recovery limit reached");
            // An opened file stores the outcome, and the detail is derived from it through
            // recovery_labels.
            EXPECT_EQ(m.recovery_detail, recovery_labels(RecoveryOutcome::Limited).detail);
        }
    }
}

TEST(FileOperationReply, ARecoveryTakesTheWorkersLabelsAndMarksRowsUnsaved) {
    MonitorSession m;
    // This flag, the notes text and the selection belong to the previous rows. The recovery has to
    // drop them, or they would describe records that are gone.
    m.source_notes.capture_interrupted = true;
    m.notes_text = "old notes";
    m.selection.insert(3);
    const std::uint64_t generation = m.clear_generation;
    auto sender = give_file_work<RecoveryResult>(m);
    RecoveredCapture capture;
    capture.recovered_records = {record(0), record(1)};
    capture.outcome = RecoveryOutcome::Truncated;
    capture.outcome_title = "Capture tail truncated";
    // A text that recovery_labels would not produce, which shows that the detail is taken from the
    // worker's answer.
    capture.summary_text = "summary";
    ASSERT_EQ(sender.try_send(RecoveryResult{capture}), SendStatus::Sent);
    apply_file_operation_reply(m);
    EXPECT_EQ(m.retained.size(), 2u);
    // The recovered ids are 0 and 1, so the next one is 2.
    EXPECT_EQ(m.next_record_id, 2u);
    // Recovered rows exist only in memory as a session, unlike rows opened from a saved file, so
    // they count as unsaved.
    EXPECT_TRUE(m.unsaved_history);
    EXPECT_EQ(m.recovery_title, "Capture tail truncated");
    EXPECT_EQ(m.recovery_detail, "summary");
    // The notes are replaced as a whole: only the outcome is set, and the earlier interrupted flag
    // is gone.
    EXPECT_EQ(m.source_notes, (SourceNotes{RecoveryOutcome::Truncated}));
    EXPECT_FALSE(m.notes_text);
    EXPECT_TRUE(m.selection.empty());
    // The generation rises by exactly one, since the recovery replaces the rows shown before.
    EXPECT_EQ(m.clear_generation, generation + 1);
    EXPECT_EQ(m.source_label, "/tmp/opened.morvel");
}

TEST(FileOperationReply, AWorkerThatDiesGivesTheLentRecordsBack) {
    MonitorSession m;
    // The records sit with the lent owner while the worker runs, and the monitor's own list is
    // empty, as after a real start.
    m.lent_history = make_session_record_owner({record(1), record(2)});
    auto sender = give_file_work<SessionSaveReply>(m);
    // An open channel without a reply means only that the worker is still busy, so nothing may be
    // given back yet.
    apply_file_operation_reply(m);
    EXPECT_TRUE(m.file_work);  // nothing yet: the worker still runs
    sender.reset();            // it ends without answering
    apply_file_operation_reply(m);
    EXPECT_FALSE(m.file_work);
    EXPECT_FALSE(m.lent_history);
    EXPECT_FALSE(m.file_operation_path);
    // Both records return although no reply arrived: the monitor kept a hold on them through
    // lent_history, so losing the worker does not lose the history.
    EXPECT_EQ(m.retained.size(), 2u);
    EXPECT_EQ(m.retained_count, 2u);
    const std::string text = "Session worker ended unexpectedly; original records retained.";
    EXPECT_EQ(m.notice, notice("Session worker stopped", text));
    // The same text is kept as the operation's error and shown in the notice.
    EXPECT_EQ(m.file_work_error, text);
}

}  // namespace
}  // namespace morvel
