/*
 * Checks the commands a remote recording's window issues: searching the whole recording, freezing
 * and exporting filtered records, downloading, and the presence and leaving rules around them.
 * Commands run either directly, to read their refusal text, or as a frame's WorkspaceOutputs
 * through carry_out_workspace_outputs, which turns refusals into the account message or the
 * presence error. Export and download share one file dialog slot and leave a pending entry that
 * the dialog's answer later picks up. Guard tests use tables in which a case alters a fresh
 * RemoteViewApp, expects one exact text, and checks that the refused command left no work behind.
 */
#include "app/shell/collaboration/remote_view_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../../../platform/temp_folder.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"
#include "app/shell/collaboration/presence_steps.hpp"
#include "app/shell/collaboration/remote_view_fixture.hpp"

namespace morvel {
namespace {

using namespace remote_view_test;

// Spelled out here, so a change to the wording fails these tests. It answers both words that are
// too long and words made of punctuation alone.
constexpr char kSearchWordsText[] =
    "Enter search words using at most 256 UTF-8 bytes and no control characters.";

// Folds success and failure into one string. A command that unexpectedly succeeds then fails the
// comparison with "ok" beside the refusal that was expected.
std::string refusal_text(const Result<void, InvestigationError>& r) {
    return r ? std::string("ok") : format_investigation_error(r.error());
}

// Several different guards answer with this same text, so in the tables the case name, not the
// message, tells which one was exercised.
std::string expired_text() {
    return format_investigation_error(
        InvestigationError::of(InvestigationError::Kind::SelectionExpired));
}

// The cursor is given separately from the hits: a value means another page can be asked for,
// nullopt means the held page is the last one.
std::shared_ptr<HistoryPage> held_page(std::optional<std::string> next_after) {
    auto page = std::make_shared<HistoryPage>();
    page->hits = {HistoryHit{3, "error: link down", false}, HistoryHit{9, "error: retry", false}};
    page->next_after = std::move(next_after);
    page->through = 40;
    return page;
}

// Inherits a ready RemoteViewApp, so app, monitor_id and filter_result are the test's own. Table
// cases build further RemoteViewApp objects instead of altering this one.
class RemoteViewCommands : public ::testing::Test, protected RemoteViewApp {
  protected:
    ~RemoteViewCommands() override {
        // A test may end with its search still in the worker slot, as SearchGuardsRunInOrder does.
        // This body runs before the RemoteViewApp base is destroyed, so the thread is joined while
        // the app still exists. A test that emptied the slot itself skips the join.
        if (app.investigation.search_worker)
            static_cast<void>(app.investigation.search_worker->thread.join());
    }
};

TEST_F(RemoteViewCommands, SearchGuardsRunInOrder) {
    struct Case {
        const char* name;
        // May be left empty when the command alone makes the case; the loop tests it first,
        // because calling an empty std::function throws.
        std::function<void(AppState&)> arrange;
        SearchWholeRecording command;
        std::string expected;
    };
    const std::string stale = expired_text();
    const std::string busy =
        format_service_error(ServiceError::of(ServiceError::Kind::StillFinishing));
    // The command's fields are: whether it asks for the next page, the view id, and the words. 257
    // bytes is one over the 256 the message allows, and " !!! " fails although it is short and not
    // blank.
    const Case cases[] = {
        {"signed out",
         [](AppState& a) { a.collaboration_reads.sign_in_credential.reset(); },
         {false, kViewId, "link"},
         format_service_error(ServiceError::of(ServiceError::Kind::SignInRequired))},
        {"another view", {}, {false, kViewId + 1, "link"}, stale},
        {"not viewable",
         [](AppState& a) { a.collaboration_reads.open_remote_view->recording.can_view = false; },
         {false, kViewId, "link"},
         stale},
        {"scope of an older sign-in",
         [](AppState& a) {
             // Replacing the credential leaves the investigation scope tied to the earlier one, so
             // the search counts as expired even though the view id still matches.
             a.collaboration_reads.sign_in_credential = make_shared_access_token("token-a").value();
         },
         {false, kViewId, "link"},
         stale},
        {"punctuation only", {}, {false, kViewId, " !!! "}, kSearchWordsText},
        {"257 bytes", {}, {false, kViewId, std::string(257, 'w')}, kSearchWordsText},
        {"more without a held page", {}, {true, kViewId, "link"}, stale},
        {"more after the words changed",
         [](AppState& a) {
             // The cursor belongs to the results for "link". Continuing from it with "retry" would
             // join pages of two different searches, so the request is refused.
             a.investigation.search_page = held_page("9");
             a.investigation.search_words = "link";
         },
         {true, kViewId, "retry"},
         stale},
        {"more without a cursor",
         [](AppState& a) {
             // Words and view match here, so the missing cursor is the one thing left to refuse
             // on.
             a.investigation.search_page = held_page(std::nullopt);
             a.investigation.search_words = "link";
         },
         {true, kViewId, "link"},
         stale},
    };
    for (const Case& c : cases) {
        // Each case starts from an untouched app, so a removed credential or a planted page can't
        // cause the refusal of a later case.
        RemoteViewApp fresh;
        if (c.arrange)
            c.arrange(fresh.app);
        // Taken after arrange, so the check below also holds for cases that plant a page: a
        // refusal must leave that same page in place, not merely some page.
        const SharedHistoryPage page_before = fresh.app.investigation.search_page;
        EXPECT_EQ(refusal_text(run_remote_view_command(fresh.app, c.command)), c.expected)
            << c.name;
        EXPECT_FALSE(fresh.app.investigation.search_worker) << c.name;
        EXPECT_EQ(fresh.app.investigation.search_page, page_before) << c.name;
    }

    // Two searches in one frame: the first starts, the second finds the slot taken.
    EXPECT_TRUE(
        run_remote_view_command(app, SearchWholeRecording{false, kViewId, "  link down\t"}));
    // Outer spaces and the tab are trimmed while the inner space stays: "  link down\t" is stored
    // as "link down".
    EXPECT_EQ(app.investigation.search_words, "link down");
    EXPECT_EQ(refusal_text(run_remote_view_command(app, SearchWholeRecording{false, kViewId, "x"})),
              busy);
    // The refused search for "x" must not overwrite the words of the search that is running.
    EXPECT_EQ(app.investigation.search_words, "link down");
}

TEST_F(RemoteViewCommands, TheNextPageStartsAfterTheLastHitThroughTheHeldExtent) {
    // Cursor and words together make a next page possible; without either the command would be
    // refused as expired, as the guard table shows.
    app.investigation.search_page = held_page("12");
    app.investigation.search_words = "link";
    // An error left by an earlier search is planted so that its clearing can be seen below.
    app.investigation.search_error =
        InvestigationError::of(InvestigationError::Kind::WorkerStopped);
    // The words are compared after trimming, so " link " still matches the held "link" and is not
    // taken for changed words.
    ASSERT_TRUE(run_remote_view_command(app, SearchWholeRecording{true, kViewId, " link "}));
    // A next page keeps the held page until its answer arrives; the error is cleared.
    EXPECT_TRUE(app.investigation.search_page);
    EXPECT_FALSE(app.investigation.search_error);
    // The slot has to be joined and emptied first. Otherwise the next command would be refused as
    // still finishing and never reach the failing spawn.
    static_cast<void>(app.investigation.search_worker->thread.join());
    app.investigation.search_worker.reset();

    // A failed thread start refuses with kind 20 and changes nothing.
    app.investigation.spawn = investigation_test::failing_spawn();
    // Kept to show that a failed start neither drops nor replaces the page, although a new search,
    // not a next page, was asked for.
    const SharedHistoryPage page = app.investigation.search_page;
    EXPECT_EQ(
        refusal_text(run_remote_view_command(app, SearchWholeRecording{false, kViewId, "new"})),
        format_investigation_error(
            InvestigationError::of(InvestigationError::Kind::WorkerStopped)));
    EXPECT_EQ(app.investigation.search_page, page);
    // Still the old words, not "new": words and page have to keep describing the same search.
    EXPECT_EQ(app.investigation.search_words, "link");

    // CloseWholeRecordingSearch for another view does nothing; for this one it empties words and
    // page.
    ASSERT_TRUE(run_remote_view_command(app, CloseWholeRecordingSearch{kViewId + 1}));
    // A close addressed to another view reports success rather than a refusal, so the unchanged
    // page is what shows it was ignored.
    EXPECT_TRUE(app.investigation.search_page);
    ASSERT_TRUE(run_remote_view_command(app, CloseWholeRecordingSearch{kViewId}));
    EXPECT_FALSE(app.investigation.search_page);
    EXPECT_TRUE(app.investigation.search_words.empty());
}

TEST_F(RemoteViewCommands, FreezeNeedsAResultOfTheCurrentFilterWithMatches) {
    struct Case {
        const char* name;
        // Takes the whole RemoteViewApp, not just its AppState, because the cases need
        // filter_result to build a result on that app's own scope.
        std::function<void(RemoteViewApp&)> arrange;
        std::string expected;
    };
    const Case cases[] = {
        {"no download grant",
         [](RemoteViewApp& f) {
             // A usable result with two matches is set first, so the missing grant is what gets
             // refused rather than a missing result.
             f.app.investigation.filter_result = f.filter_result(2);
             f.app.collaboration_reads.open_remote_view->recording.can_download = false;
         },
         "Export requires download permission"},
        {"no result yet", {}, kWaitForFilterText},
        {"result of an older filter text",
         [](RemoteViewApp& f) {
             // Order matters: the result is built under the current filter and the text is changed
             // afterwards, which leaves the result describing the older filter.
             f.app.investigation.filter_result = f.filter_result(2);
             f.app.investigation.filter.search_text = "error";
         },
         kWaitForFilterText},
        {"result of older levels",
         [](RemoteViewApp& f) {
             f.app.investigation.filter_result = f.filter_result(2);
             f.app.investigation.filter.levels = LogLevelSet{};
         },
         kWaitForFilterText},
        {"result on another scope's window",
         [](RemoteViewApp& f) {
             f.app.investigation.filter_result = f.filter_result(2);
             // The scope is rebuilt from the same reads, yet the result stays bound to the scope
             // it was made on and no longer counts as current.
             f.app.investigation.scope = make_investigation_scope(f.app.collaboration_reads);
         },
         kWaitForFilterText},
        {"no matches",
         [](RemoteViewApp& f) { f.app.investigation.filter_result = f.filter_result(0); },
         "No loaded records match the current filter."},
    };
    for (const Case& c : cases) {
        RemoteViewApp fresh;
        if (c.arrange)
            c.arrange(fresh);
        EXPECT_EQ(refusal_text(run_remote_view_command(fresh.app, PrepareFilteredExport{kViewId})),
                  c.expected)
            << c.name;
        EXPECT_FALSE(fresh.app.collaboration_view.frozen_export_selection) << c.name;
    }
    app.investigation.filter_result = filter_result(2);
    ASSERT_TRUE(run_remote_view_command(app, PrepareFilteredExport{kViewId}));
    // Freezing keeps the very result that was current, so the later export works on what the user
    // saw when asking for it.
    EXPECT_EQ(app.collaboration_view.frozen_export_selection, app.investigation.filter_result);
}

TEST_F(RemoteViewCommands, ChooseExportFileQueuesTheExportDialogOnce) {
    // The selection travels inside the command, so choosing a file needs no earlier freeze in this
    // test.
    const SharedFilterResult selection = filter_result(2);
    // A selection on an equal-looking scope made later is not current.
    RemoteViewApp other;
    EXPECT_EQ(refusal_text(run_remote_view_command(app, ChooseExportFile{other.filter_result(2)})),
              expired_text());

    // Fills the single dialog slot with a folder chooser that has nothing to do with exports, so
    // the refusal is about the slot and not about an export.
    ASSERT_TRUE(try_open_file_dialog(app.file_dialog, {FileDialogKind::ChooseDownloadFolder, {}},
                                     std::nullopt, monitor_id));
    EXPECT_EQ(refusal_text(run_remote_view_command(app, ChooseExportFile{selection})),
              kFinishFilePickerText);
    // A refused choice must leave no pending export, or the folder dialog's period would look like
    // an export waiting for its file.
    EXPECT_FALSE(app.pending_export);
    app.file_dialog.reset();

    ASSERT_TRUE(run_remote_view_command(app, ChooseExportFile{selection}));
    ASSERT_TRUE(app.file_dialog);
    EXPECT_EQ(app.file_dialog->request.kind, FileDialogKind::ExportRemoteFilteredText);
    // The dialog is owned by the view's monitor, the same id that the answer is handed over with
    // later.
    EXPECT_EQ(app.file_dialog->owner, monitor_id);
    ASSERT_TRUE(app.pending_export);
    EXPECT_EQ(app.pending_export->selection, selection);
    // The fixture's sign-in generation, stored with the export so that the pending entry records
    // which sign-in it was chosen under.
    EXPECT_EQ(app.pending_export->sign_in_generation, 4u);

    // The slot is taken here too, but by the export's own dialog, and the answer is "still
    // finishing" instead of the file picker text used for a foreign dialog.
    EXPECT_EQ(refusal_text(run_remote_view_command(app, ChooseExportFile{selection})),
              format_service_error(ServiceError::of(ServiceError::Kind::StillFinishing)));

    // The view closes while its dialog is open: the dialog's answer then starts nothing and
    // says nothing.
    close_remote_view(app);
    EXPECT_FALSE(app.pending_export);
    // The answer carries a real path, so it is the missing pending export, not a cancel, that
    // makes it do nothing.
    hand_over_export_file(
        app, monitor_id,
        platform::FileDialogAnswer(std::optional<std::filesystem::path>("/tmp/export.log")));
    EXPECT_FALSE(app.investigation.export_worker);
    EXPECT_FALSE(app.collaboration_view.account_message);
}

// The export file dialog's answer, in a later frame: a name or ".part" companion that exists
// is refused before anything starts or is written, and every refusal is said in the window
// the file was chosen in, or in the projects browser once the remote window no longer shows
// the view.
TEST_F(RemoteViewCommands, AnExportFileAnswerIsRefusedBeforeItStartsAndSaidWhereItWasChosen) {
    testing::TempFolder folder;
    const std::filesystem::path taken = folder / "taken.log";
    // "kept\n" is five bytes; the size checks at the end rely on that number to show the file was
    // not rewritten.
    std::ofstream(taken) << "kept\n";
    const std::filesystem::path parted = folder / "parted.log";
    // Only the companion is created. parted.log itself stays absent, so the refusal has to come
    // from the ".part" name.
    std::ofstream(parted.string() + ".part") << "kept\n";
    const auto chosen = [](const std::filesystem::path& path) {
        return platform::FileDialogAnswer(std::optional<std::filesystem::path>(path));
    };
    // Serves both as the dialog's answer and as the source of the expected message, so the two
    // can't drift apart.
    const platform::FileDialogError broken{platform::FileDialogErrorKind::ChooserUnavailable,
                                           "zenity", "No such file or directory"};
    using W = CollaborationWindow;
    struct Case {
        const char* what;
        platform::FileDialogAnswer answer;
        bool window_shows_view;
        std::string message;
        // The window in which the refusal line must appear, which may differ from the one the file
        // was chosen in.
        W line;
    };
    // The last case repeats the first one's path with the remote window closed: the text stays the
    // same and only the place where it is said moves to the projects browser.
    const Case cases[] = {
        {"existing name", chosen(taken), true, "Choose a new export filename.", W::RemoteRecording},
        {"existing .part", chosen(parted), true,
         "The output file already exists. Choose a new filename.", W::RemoteRecording},
        {"no chooser program", err(broken), true, platform::file_dialog_error_text(broken),
         W::RemoteRecording},
        {"view no longer shown", chosen(taken), false, "Choose a new export filename.",
         W::ProjectsBrowser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoteViewApp f;
        CollaborationViewState& view = f.app.collaboration_view;
        // Set before the file is chosen; the serial below is the same in all cases, so this flag
        // alone decides where the refusal goes.
        view.remote_window_open = c.window_shows_view;
        view.view_state_serial = kViewId;
        // "Choose export file…" of the remote window's export overlay.
        note_refusal_origin(view, W::RemoteRecording);
        ASSERT_TRUE(run_remote_view_command(f.app, ChooseExportFile{f.filter_result(2)}));
        // Starts a new frame between choosing and answering, as in real use, where the dialog's
        // answer arrives after the frame that opened it.
        begin_refusal_frame(view);
        hand_over_export_file(f.app, f.monitor_id, c.answer);
        // Neither a worker nor a run may exist: the name is refused before an export begins, not
        // while it is writing.
        EXPECT_FALSE(f.app.investigation.export_worker);
        EXPECT_FALSE(f.app.investigation.export_run);
        EXPECT_EQ(view.account_message, c.message);
        ASSERT_TRUE(view.refusal_line);
        EXPECT_EQ(view.refusal_line->text, c.message);
        EXPECT_EQ(view.refusal_line->window, c.line);
    }
    // Read after the loop, so it covers both cases that offered this path.
    EXPECT_EQ(testing::read_whole_file(taken).size(), 5u);
    EXPECT_FALSE(std::filesystem::exists(taken.string() + ".part"));
    // The refused export must not have created the target beside its existing companion.
    EXPECT_FALSE(std::filesystem::exists(parted));
    EXPECT_EQ(testing::read_whole_file(parted.string() + ".part").size(), 5u);
}

// What an export met ends with the export: a chooser that could not be shown is no longer said
// once "Choose export file…" is used again, and "still finishing" goes once the dialog it
// waited for has answered; another action's message stays.
TEST_F(RemoteViewCommands, AnExportsMessageEndsWhenTheNextExportStartsOrItsWaitEnds) {
    CollaborationViewState& view = app.collaboration_view;
    view.remote_window_open = true;
    view.view_state_serial = kViewId;
    const platform::FileDialogError broken{platform::FileDialogErrorKind::ChooserUnavailable,
                                           "zenity", "No such file or directory"};
    // Plays one whole frame: frees the dialog slot, notes the window, carries out the export
    // choice and moves to the next frame. Without the reset, a second call would find the slot
    // still taken by the first dialog.
    const auto choose = [&] {
        app.file_dialog.reset();  // the dialog machinery's slot, free again
        note_refusal_origin(view, CollaborationWindow::RemoteRecording);
        WorkspaceOutputs outputs;
        outputs.remote_view.push_back(ChooseExportFile{filter_result(2)});
        carry_out_workspace_outputs(app, std::move(outputs));
        begin_refusal_frame(view);
    };
    choose();
    // The failure answers the first export, and its message outlives that export until something
    // ends it.
    hand_over_export_file(app, monitor_id, err(broken));
    ASSERT_EQ(view.account_message, platform::file_dialog_error_text(broken));
    ASSERT_TRUE(view.refusal_line);

    // The export is chosen again: the chooser's failure is not said any more.
    choose();
    EXPECT_FALSE(view.account_message);
    EXPECT_FALSE(view.refusal_line);
    // Shows that the second choice really opened a new export, so the message went because of that
    // and not through another refusal.
    ASSERT_TRUE(app.pending_export);

    // While its dialog is open another export is refused as still finishing; the dialog's
    // answer (here a cancel) ends that wait.
    note_refusal_origin(view, CollaborationWindow::RemoteRecording);
    // Built by hand instead of through choose(), which would free the slot; here the dialog from
    // the previous choice has to stay open.
    WorkspaceOutputs again;
    again.remote_view.push_back(ChooseExportFile{filter_result(2)});
    carry_out_workspace_outputs(app, std::move(again));
    const std::string still =
        format_service_error(ServiceError::of(ServiceError::Kind::StillFinishing));
    ASSERT_EQ(view.account_message, still);
    begin_refusal_frame(view);
    // An empty path is a cancel: no export starts, but the pending one is over, so "still
    // finishing" no longer applies.
    hand_over_export_file(app, monitor_id,
                          platform::FileDialogAnswer(std::optional<std::filesystem::path>()));
    EXPECT_FALSE(view.account_message);

    // A search's refusal is not the export's to end.
    WorkspaceOutputs search;
    search.remote_view.push_back(SearchWholeRecording{false, kViewId, "!!!"});
    carry_out_workspace_outputs(app, std::move(search));
    // This export starts normally, and the search's message must survive it. Clearing every
    // message at an export's start would fail here.
    choose();
    EXPECT_EQ(view.account_message, kSearchWordsText);
}

// The frame's actions that leave the remote view shown in the active tab.
TEST_F(RemoteViewCommands, LeavingTheViewIsTheClosingAndTheActionsThatCloseItsTab) {
    namespace sa = session_action;
    // The tab is marked as showing a shared recording, so that closing this monitor counts as
    // leaving the remote view.
    find_monitor(app.monitor_set, monitor_id)->source_kind = MonitorSourceKind::SharedRecording;
    const std::uint64_t other = monitor_id + 1;
    struct Case {
        const char* what;
        std::vector<SessionAction> actions;
        bool closing;
        bool leaving;
    };
    // Ids decide the outcome: closing monitor_id or the stream of kViewId leaves the view, while
    // the same actions with the id one higher do not.
    const Case cases[] = {
        {"nothing", {}, false, false},
        {"application closing", {}, true, true},
        {"close all", {sa::CloseAllMonitors{}}, false, true},
        {"the view's tab closed", {sa::CloseMonitor{monitor_id}}, false, true},
        {"another tab closed", {sa::CloseMonitor{other}}, false, false},
        {"the stream left", {sa::CloseLiveStream{kViewId}}, false, true},
        {"another view's stream left", {sa::CloseLiveStream{kViewId + 1}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One app serves all the cases because both inputs, the actions and the closing flag, are
        // overwritten on each pass.
        app.frame.actions = c.actions;
        app.monitor_set.window_closing = c.closing;
        const WorkspaceFlags flags = workspace_flags(app);
        // Expected even for the cases that leave the view: leaving is reported beside the shown
        // workspace and does not hide it.
        EXPECT_TRUE(flags.workspace_shown);
        EXPECT_EQ(flags.leaving_view, c.leaving);
    }
}

TEST_F(RemoteViewCommands, DownloadGuardsRunInOrder) {
    struct Case {
        const char* name;
        // The second argument is the recording the command will carry, so a case can alter the
        // request, the app or both.
        std::function<void(RemoteViewApp&, Recording&)> arrange;
        std::string expected;
    };
    const Case cases[] = {
        {"signed out of downloads",
         [](RemoteViewApp& f, Recording&) { f.app.download_request.credentials.reset(); },
         kDownloadBusyText},
        {"a download waits for its folder",
         [](RemoteViewApp& f, Recording& r) {
             // The one case that begins with a pending download, which is why the loop compares
             // with the earlier state rather than expecting none.
             f.app.pending_download = PendingDownload{r, f.monitor_id, 4};
         },
         kDownloadBusyText},
        {"no tab", [](RemoteViewApp& f, Recording&) { f.app.remote_view_tab.reset(); },
         kOpenRecordingFirstText},
        {"no addressed view",
         [](RemoteViewApp& f, Recording&) { f.app.collaboration_reads.open_remote_view.reset(); },
         kRemoteViewGoneText},
        {"another recording id", [](RemoteViewApp&, Recording& r) { r.id = "rec-other"; },
         std::string(kDownloadRecordingChangedText)},
        {"no download grant",
         [](RemoteViewApp& f, Recording&) {
             // Only the open view's recording loses the grant; the command's copy was taken
             // before. The answer is the same as for a different recording id.
             f.app.collaboration_reads.open_remote_view->recording.can_download = false;
         },
         std::string(kDownloadRecordingChangedText)},
        {"signed out",
         [](RemoteViewApp& f, Recording&) {
             // The download credentials are still present, so this refusal has its own text,
             // unlike the first case, where they are missing.
             f.app.identity.status.kind = SignInStatus::Kind::Idle;
         },
         kSignInBeforeDownloadText},
        {"a dialog is open",
         [](RemoteViewApp& f, Recording&) {
             // An export dialog holds the slot, the reverse of the export test, in which a
             // download folder chooser blocks the export.
             static_cast<void>(try_open_file_dialog(f.app.file_dialog,
                                                    {FileDialogKind::ExportRemoteFilteredText, {}},
                                                    std::nullopt, f.monitor_id));
         },
         // The download's own text, beside the export file's shorter one.
         busy_file_picker_text()},
    };
    for (const Case& c : cases) {
        RemoteViewApp fresh;
        // Given before arrange runs, so that the first case can take them away; without them the
        // other cases would stop at the busy text too.
        fresh.app.download_request.credentials = make_shared_access_token("download").value();
        // A copy, not a reference: changes a case makes to the open view afterwards don't reach
        // the recording sent with the command.
        Recording shown = fresh.app.collaboration_reads.open_remote_view->recording;
        c.arrange(fresh, shown);
        const bool had_pending = fresh.app.pending_download.has_value();
        const auto r = run_download_command(fresh.app, StartDownload{shown});
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.expected) << c.name;
        EXPECT_EQ(fresh.app.pending_download.has_value(), had_pending) << c.name;
    }

    app.download_request.credentials = make_shared_access_token("download").value();
    const Recording& shown = app.collaboration_reads.open_remote_view->recording;
    ASSERT_TRUE(run_download_command(app, StartDownload{shown}));
    ASSERT_TRUE(app.file_dialog);
    EXPECT_EQ(app.file_dialog->request.kind, FileDialogKind::ChooseDownloadFolder);
    ASSERT_TRUE(app.pending_download);
    // The pending entry holds the recording, its tab and the sign-in generation, because the
    // folder arrives only with the dialog's later answer.
    EXPECT_EQ(app.pending_download->recording, shown);
    EXPECT_EQ(app.pending_download->monitor_id, monitor_id);
    EXPECT_EQ(app.pending_download->sign_in_generation, 4u);
}

// The collaboration section, its status line and "Collaborate…" show the presence error, so
// a refused command is kept there and not in the browser's message.
TEST_F(RemoteViewCommands, ARefusedPresenceCommandBecomesThePresenceError) {
    // Brings the session up to date first. It has not joined, so the request to present is refused
    // with the text below.
    pump_presence_session(app);
    WorkspaceOutputs outputs;
    outputs.presence.push_back(PresenceCommand{PresenceCommand::StartPresenting{}});
    carry_out_workspace_outputs(app, std::move(outputs));
    ASSERT_TRUE(app.presence.last_error);
    EXPECT_EQ(format_presence_error(*app.presence.last_error),
              "Join collaboration before presenting.");
    EXPECT_FALSE(app.collaboration_view.account_message);
}

TEST_F(RemoteViewCommands, RefusalsOfOneFrameLeaveTheLastMessageAndClosingDropsEverything) {
    WorkspaceOutputs outputs;
    // Both commands are refused in the order they were queued, so the search's text replaces the
    // export's and is the one left to read.
    outputs.remote_view.push_back(PrepareFilteredExport{kViewId});  // no result yet
    outputs.remote_view.push_back(SearchWholeRecording{false, kViewId, "!!!"});
    carry_out_workspace_outputs(app, std::move(outputs));
    EXPECT_EQ(app.collaboration_view.account_message, kSearchWordsText);

    // Emptied so that a message found after the closing frame could only have come from that
    // frame.
    app.collaboration_view.account_message.reset();
    app.monitor_set.window_closing = true;
    WorkspaceOutputs closing;
    // The same search produced a message just above; with the window closing it must be dropped
    // silently, not refused aloud.
    closing.remote_view.push_back(SearchWholeRecording{false, kViewId, "!!!"});
    closing.presence.push_back(PresenceCommand{PresenceCommand::JoinCollaboration{}});
    closing.download_action = StartDownload{app.collaboration_reads.open_remote_view->recording};
    carry_out_workspace_outputs(app, std::move(closing));
    EXPECT_FALSE(app.collaboration_view.account_message);
    // The join queued in the closing frame must not have started a worker that would outlive the
    // window's closing.
    EXPECT_FALSE(app.presence.worker);
}

}  // namespace
}  // namespace morvel
