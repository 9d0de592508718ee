/*
 * Carries out what the remote recording's windows asked for in a frame: searches, record filters,
 * inspections, filtered text exports, downloads and presence commands. carry_out_workspace_outputs
 * is the entry: it sends each command to its runner and turns a refusal into an account message or
 * the presence error. Commands carry the view id, recording or scope they were made for, which is
 * compared with the view now open, because the view can change between the click and the run. An
 * export takes three calls in order: the filter result is frozen, a file is chosen while
 * app.pending_export waits, and hand_over_export_file starts the worker when the dialog answers.
 * Search, export and download have one worker slot each, and an occupied slot refuses a new start.
 */
#include "app/shell/collaboration/remote_view_commands.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/administration/administration_input.hpp"
#include "app/collaboration/investigation/loaded_record_filter.hpp"
#include "app/collaboration/investigation/record_inspection_request.hpp"
#include "app/collaboration/investigation/remote_view_selection.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_dispatch.hpp"
#include "app/shell/collaboration/collaboration_sharing.hpp"
#include "app/shell/collaboration/download_step.hpp"
#include "app/shell/collaboration/presence_steps.hpp"
#include "app/shell/collaboration/remote_view_results.hpp"
#include "app/shell/panel_layout.hpp"
#include "support/text_rules.hpp"

namespace morvel {

namespace {

using InvestigationKind = InvestigationError::Kind;

InvestigationError expired() {
    return InvestigationError::of(InvestigationKind::SelectionExpired);
}

InvestigationError service(ServiceError::Kind kind) {
    return InvestigationError::service(ServiceError::of(kind));
}

bool remote_signed_in(const AppState& app) {
    return app.identity.status.kind == SignInStatus::Kind::SignedIn;
}

// The read state addresses the view `view_id`, which may be viewed.
const OpenRemoteView* viewable_view(const AppState& app, std::uint64_t view_id) {
    // The returned pointer aims into the reads' own optional, so it must not be kept past a change
    // of open_remote_view. A view that is open but may no longer be viewed gives null, just like a
    // wrong id.
    const auto& view = app.collaboration_reads.open_remote_view;
    return view && view->view_id == view_id && view->recording.can_view ? &*view : nullptr;
}

// A null scope counts as not current, so callers can pass state.scope without testing it first.
bool scope_current(const AppState& app, const SharedInvestigationScope& scope) {
    return scope && investigation_scope_is_current(*scope, app.collaboration_reads);
}

// With no view open this gives an empty window instead of a refusal; the filter command passes its
// view id along separately.
LoadedRemoteWindow addressed_window(const AppState& app) {
    const auto& view = app.collaboration_reads.open_remote_view;
    return view ? loaded_remote_window(view->snapshot) : LoadedRemoteWindow{};
}

// Starts a search of the whole recording, or the next page of the one on show when command.more is
// set. The state is written after the worker has started, so a refusal leaves the page, words and
// error as they were.
Result<void, InvestigationError> search(AppState& app, const SearchWholeRecording& command) {
    InvestigationState& state = app.investigation;
    if (!app.collaboration_reads.sign_in_credential)
        return err(service(ServiceError::Kind::SignInRequired));
    if (!viewable_view(app, command.view_id) || !scope_current(app, state.scope))
        return err(expired());
    if (state.search_worker)
        return err(service(ServiceError::Kind::StillFinishing));
    if (auto checked = check_search_words(command.words); !checked)
        return err(std::move(checked.error()));
    // The trimmed copy goes into the request and into state.search_words. A continuation compares
    // trimmed with trimmed, so " timeout " carries on a search that was started as "timeout".
    const std::string words(trim_unicode_white_space(command.words));
    HistorySearchRequest request{std::nullopt, std::nullopt,         words,
                                 state.scope,  app.collaboration_os, {}};
    // Continuing needs a page that was found for the same words and that says more follows. If the
    // user edits "disk" to "disks" and then asks for more, the words differ and the request is
    // refused as expired.
    if (command.more) {
        const SharedHistoryPage& page = state.search_page;
        if (!page || state.search_words != words || !page->next_after)
            return err(expired());
        if (!page->hits.empty())
            request.after = page->hits.back().row;
        // The bound comes from the page already shown, so the continuation keeps to the same end
        // of the recording as that page.
        request.through = page->through;
    }
    if (!start_history_search(state, std::move(request)))
        return err(InvestigationError::of(InvestigationKind::WorkerStopped));
    // A new search drops the old page at once, so hits for other words are not shown under the new
    // ones. A continuation keeps its page on show while the worker runs.
    if (!command.more)
        state.search_page.reset();
    state.search_words = words;
    state.search_error.reset();
    return {};
}

// A close that names another view is ignored, so a late command cannot wipe the search of the view
// opened since.
void clear_search(AppState& app, const CloseWholeRecordingSearch& command) {
    const auto& view = app.collaboration_reads.open_remote_view;
    if (!view || view->view_id != command.view_id)
        return;
    InvestigationState& state = app.investigation;
    // Cancelling is a request: the worker stays in its slot here, and search() answers
    // StillFinishing until that slot has been emptied.
    if (state.search_worker)
        request_cancel(*state.search_worker->cancel);
    state.search_page.reset();
    state.search_words.clear();
    state.search_error.reset();
}

// Stores the filter result now on show as the export selection. It is held apart from
// state.filter_result, so later filtering that replaces the result does not change what was
// frozen.
Result<void, InvestigationError> freeze_export_selection(AppState& app,
                                                         const PrepareFilteredExport& command) {
    const InvestigationState& state = app.investigation;
    if (!app.collaboration_reads.sign_in_credential)
        return err(service(ServiceError::Kind::SignInRequired));
    const OpenRemoteView* view = viewable_view(app, command.view_id);
    if (!view)
        return err(expired());
    if (!view->recording.can_download)
        return err(InvestigationError::of(InvestigationKind::DownloadPermissionRequired));
    // The result can lag behind the filter. If the filter now says "error" while the result was
    // made for "err", the texts differ and the user is told to wait, instead of freezing rows that
    // do not match what is typed.
    const SharedFilterResult& result = state.filter_result;
    // The result must be of the current filter, on a window of the very scope in force.
    if (!result || !state.scope || !result->window || result->window->scope != state.scope ||
        !scope_current(app, state.scope) || result->search_text != state.filter.search_text ||
        result->levels != state.filter.levels)
        return err(InvestigationError::message(kWaitForFilterText));
    // Tested after the match with the filter, because a count of zero says something only once the
    // result is known to be for the current filter.
    if (result->match_count == 0)
        return err(InvestigationError::of(InvestigationKind::NoMatchingRecords));
    app.collaboration_view.frozen_export_selection = result;
    return {};
}

// Opens the file dialog for a frozen selection. The scope checked is the one inside the command's
// selection, not that of the latest filter result, since the selection is what would be written.
Result<void, InvestigationError> choose_export_file(AppState& app,
                                                    const ChooseExportFile& command) {
    const SharedFilterResult& selection = command.selection;
    const SharedInvestigationScope scope =
        selection && selection->window ? selection->window->scope : nullptr;
    const RemoteViewSelection current = check_remote_view_selection(
        app.remote_view_tab, remote_view_monitor_open(app), app.monitor_set.window_closing,
        app.investigation, app.collaboration_reads, scope);
    if (!current.current)
        return err(expired());
    // A pending export still waits for its dialog answer, and app.pending_export has room for one;
    // a second choice would replace the first one's selection.
    if (app.pending_export || app.investigation.export_worker)
        return err(service(ServiceError::Kind::StillFinishing));
    if (!remote_signed_in(app))
        return err(expired());
    // The pending export is recorded after the dialog has opened. Recorded earlier, a refused
    // dialog would leave an entry that no answer clears, and later exports would be refused as
    // still finishing.
    if (!try_open_file_dialog(app.file_dialog, {FileDialogKind::ExportRemoteFilteredText, {}},
                              std::nullopt, current.monitor_id))
        return err(InvestigationError::message(kFinishFilePickerText));
    // The monitor and the sign-in counter are remembered so that start_export can tell whether the
    // answer still belongs to the same tab and sign-in; the origin tells where to show a failure.
    app.pending_export =
        PendingExportDestination{selection, current.monitor_id, app.identity.attempt_counter,
                                 app.collaboration_view.refusal_origin};
    return {};
}

// Repeats the checks of the choice, because the dialog may have been open for many frames. A
// selection chosen at sign-in counter 4 is refused as expired if the counter stands at 5 when the
// path arrives.
Result<void, InvestigationError> start_export(AppState& app, std::uint64_t requester,
                                              const PendingExportDestination& pending,
                                              const std::filesystem::path& destination) {
    InvestigationState& state = app.investigation;
    const SharedFilterResult& selection = pending.selection;
    const SharedLoadedWindow window = selection ? selection->window : nullptr;
    const SharedInvestigationScope scope = window ? window->scope : nullptr;
    const RemoteViewSelection current = check_remote_view_selection(
        app.remote_view_tab, remote_view_monitor_open(app), app.monitor_set.window_closing, state,
        app.collaboration_reads, scope);
    if (requester != pending.monitor_id || !current.current ||
        current.monitor_id != pending.monitor_id || !remote_signed_in(app) ||
        app.identity.attempt_counter != pending.sign_in_generation)
        return err(expired());
    if (state.export_worker)
        return err(service(ServiceError::Kind::StillFinishing));
    if (scope != state.scope || !scope_current(app, scope))
        return err(expired());
    // The permission is read from the open view, not from the scope's copy, so a change since the
    // freeze counts. The view is dereferenced without a test of its own, so the currency checks
    // must stay ahead of this line.
    if (!app.collaboration_reads.open_remote_view->recording.can_download)
        return err(InvestigationError::of(InvestigationKind::DownloadPermissionRequired));
    // Checking the target also yields the part name, and both names have to be free before a
    // worker is started.
    auto part = check_export_target(destination);
    if (!part)
        return err(std::move(part.error()));
    if (auto free = check_export_names_free(destination, part.value()); !free)
        return err(std::move(free.error()));
    // One counter is shared by the job on the worker's thread and the state on the GUI thread,
    // hence the atomic. The job gets its copy of the pointer before the original is moved into the
    // state.
    ExportProgress progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    FilteredTextExportJob job{destination, selection, progress, app.collaboration_os, {}};
    // The job moves into the callable, which therefore owns its path, selection and counter and
    // does not reach into the application state from the worker.
    auto worker = start_investigation_worker<FilteredTextExportAnswer>(
        state.spawn, kFilteredTextExportWorkerName, scope,
        [job = std::move(job)](const SharedCancelFlag& cancel) {
            return export_filtered_text(job, cancel);
        });
    if (!worker)
        return err(InvestigationError::of(InvestigationKind::WorkerStopped));
    // From here the export is running; a failed start has returned already and left the previous
    // run and its status untouched. The window is kept beside the worker for as long as the slot
    // is filled.
    state.export_worker = ExportWorker{std::move(*worker), window};
    state.export_progress = std::move(progress);
    // The run keeps its own filter text, levels, title and counts, so it still describes this
    // export after the user changes the filter or opens another recording.
    state.export_run =
        ExportRun{selection->search_text, selection->levels, scope->view.recording.title,
                  selection->match_count, window->row_count, destination};
    state.export_status.reset();
    return {};
}

}  // namespace

// Takes the dialog's answer, which has three cases: an error, a cancelled dialog (an empty
// optional) or a path. Without a pending export the answer is dropped.
void hand_over_export_file(AppState& app, std::uint64_t requester,
                           platform::FileDialogAnswer answer) {
    // Moving from an optional leaves it engaged, so the reset is needed to empty it. Doing both
    // first means that no return below leaves a pending export behind to block the next one.
    std::optional<PendingExportDestination> pending = std::move(app.pending_export);
    app.pending_export.reset();
    if (!pending)
        return;
    CollaborationViewState& screens = app.collaboration_view;
    const CollaborationWindow origin = remote_answer_window(app, pending->origin);
    if (!answer) {
        set_account_message_for(screens, origin, AccountMessageSource::Export,
                                platform::file_dialog_error_text(answer.error()));
        return;
    }
    if (!answer->has_value()) {
        // Cancelled: this export ended before it ran.
        clear_account_message(screens, AccountMessageEvent::ExportEnded);
        return;
    }
    if (auto started = start_export(app, requester, *pending, **answer); !started)
        set_account_message_for(screens, origin, AccountMessageSource::Export,
                                format_investigation_error(started.error()));
}

// Picks the window that can still show an answer. If a search window started the action and was
// closed meanwhile, the answer goes to the remote recording's window; if that no longer shows the
// open view either, it goes to the projects browser.
CollaborationWindow remote_answer_window(const AppState& app, CollaborationWindow origin) {
    const auto& view = app.collaboration_reads.open_remote_view;
    const CollaborationViewState& screens = app.collaboration_view;
    if (!view || !remote_window_shows(screens, view->view_id))
        return CollaborationWindow::ProjectsBrowser;
    // A tool window closed since the action: its remote window says the answer.
    const bool shown = [&] {
        switch (origin) {
            case CollaborationWindow::DownloadReview:
                return screens.download_review_target.has_value();
            case CollaborationWindow::WholeRecordingSearch:
                return screens.whole_recording_search_query.has_value();
            case CollaborationWindow::RecordingCollaboration:
                return screens.collaboration_panel_open;
            default:
                // Origins without a test of their own count as shown and are returned unchanged.
                return true;
        }
    }();
    return shown ? origin : CollaborationWindow::RemoteRecording;
}

// Works out whether the workspace is on show and whether it is about to go. Closings still queued
// in this frame's actions count already, so callers need not wait for them to be carried out.
WorkspaceFlags workspace_flags(const AppState& app) {
    WorkspaceFlags flags;
    const MonitorSession* displayed = displayed_monitor(app);
    flags.workspace_shown =
        displayed != nullptr && !is_device_monitor(*displayed) && !app.projects_view;
    flags.leaving_view = app.monitor_set.window_closing;
    for (const SessionAction& action : app.frame.actions) {
        // Closing all monitors settles the answer, as the remaining actions could do no more than
        // set the same flag again.
        if (session_action_kind(action) == SessionActionKind::CloseAllMonitors) {
            flags.leaving_view = true;
            break;
        }
        // Closing a monitor other than the displayed one does not matter: with monitor 3
        // displayed, a queued close of monitor 7 leaves the flag as it was.
        const auto* close = std::get_if<session_action::CloseMonitor>(&action);
        if (flags.workspace_shown && close && close->monitor_id == displayed->id)
            flags.leaving_view = true;
        const auto* leave = std::get_if<session_action::CloseLiveStream>(&action);
        // Leaving the live stream counts when it names the open remote tab and that tab's monitor
        // is the active one; a stream in a background tab does not take the current view away.
        if (leave && app.remote_view_tab &&
            leave->live_stream_tab_id == app.remote_view_tab->view_id &&
            app.remote_view_tab->monitor_id == app.monitor_set.active_monitor_id)
            flags.leaving_view = true;
    }
    // A close that began in an earlier frame has no action in this queue, but it shows in the
    // monitor's close state.
    if (flags.workspace_shown && !is_open(displayed->close_state))
        flags.leaving_view = true;
    return flags;
}

// Stores whether the active monitor's capture could be shared now. An ended publication still
// makes this false while it sits in app.publication, so sharing stays unavailable until it is
// dismissed or set aside.
void refresh_share_capture_available(AppState& app, bool leaving_view) {
    const auto source =
        describe_monitor_capture_source(app, app.monitor_set.active_monitor_id, false);
    app.share_capture_available = source && source->healthy && !leaving_view && !app.publication &&
                                  !app.pending_share_start &&
                                  app.publish_request.session.has_value();
}

// Chooses the message source under which a command's refusal is filed. The last branch takes all
// remaining command types, so a new type is filed under Export unless it gets a branch here.
AccountMessageSource remote_view_command_source(const RemoteViewCommand& command) {
    using S = AccountMessageSource;
    return std::visit(
        [](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, SearchWholeRecording> ||
                          std::is_same_v<C, CloseWholeRecordingSearch>)
                return S::Search;
            else if constexpr (std::is_same_v<C, SetLoadedRecordFilter>)
                return S::RecordFilter;
            else if constexpr (std::is_same_v<C, InspectRecord> ||
                               std::is_same_v<C, ShowInspectionPage> ||
                               std::is_same_v<C, CopyRecord>)
                return S::Inspection;
            else
                return S::Export;
        },
        command);
}

// Refusals with a cause shared by several actions get that cause's source in place of the
// action's. An export refused with kWaitForFilterText is filed under FilterBusy, not Export. The
// match is on the whole text, so callers must pass it unaltered.
AccountMessageSource remote_refusal_source(AccountMessageSource action, std::string_view text) {
    using S = AccountMessageSource;
    if (text == kFinishFilePickerText || text == busy_file_picker_text())
        return S::FilePickerBusy;
    if (text == kWaitForFilterText)
        return S::FilterBusy;
    if (text == kDownloadBusyText)
        return S::DownloadBusy;
    return action;
}

// Sends a command to its handler. The command is taken by value and visited by non-const
// reference, so that its filter, scope and record can be moved out; it must not be used again
// afterwards.
Result<void, InvestigationError> run_remote_view_command(AppState& app, RemoteViewCommand command) {
    InvestigationState& state = app.investigation;
    const CollaborationReadState& reads = app.collaboration_reads;
    return std::visit(
        [&](auto& c) -> Result<void, InvestigationError> {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, SearchWholeRecording>) {
                return search(app, c);
            } else if constexpr (std::is_same_v<C, CloseWholeRecordingSearch>) {
                clear_search(app, c);
                return {};
            } else if constexpr (std::is_same_v<C, SetLoadedRecordFilter>) {
                return set_loaded_record_filter(state, reads, addressed_window(app), c.view_id,
                                                std::move(c.filter));
            } else if constexpr (std::is_same_v<C, InspectRecord>) {
                // Opening a record asks for page 0; ShowInspectionPage makes the same request with
                // the page the user chose, and CopyRecord goes through the same function with a
                // copy request.
                return request_record_inspection(
                    state, reads,
                    RecordInspectionRequest::page_of(std::move(c.scope), std::move(c.record), 0));
            } else if constexpr (std::is_same_v<C, ShowInspectionPage>) {
                return request_record_inspection(
                    state, reads,
                    RecordInspectionRequest::page_of(std::move(c.scope), std::move(c.record),
                                                     c.page));
            } else if constexpr (std::is_same_v<C, CopyRecord>) {
                return request_record_inspection(
                    state, reads,
                    RecordInspectionRequest::copy_of(std::move(c.scope), std::move(c.record)));
            } else if constexpr (std::is_same_v<C, PrepareFilteredExport>) {
                return freeze_export_selection(app, c);
            } else if constexpr (std::is_same_v<C, ChooseExportFile>) {
                return choose_export_file(app, c);
            } else {
                // Reached by the command types not named above. It asks a running export to stop
                // and succeeds when there is none; the slot stays filled, so a new export is
                // refused until the worker is gone.
                if (state.export_worker)
                    request_cancel(*state.export_worker->cancel);
                return {};
            }
        },
        command);
}

// Cancels a download or opens the folder picker for a new one. No transfer starts here: the wish
// is left in app.pending_download until the folder is known.
Result<void, std::string> run_download_command(AppState& app, DownloadReviewAction command) {
    DownloadRequestState& downloads = app.download_request;
    if (std::holds_alternative<CancelDownload>(command)) {
        if (downloads.worker)
            request_cancel(*downloads.worker->cancel);
        return {};
    }
    const Recording& wanted = std::get<StartDownload>(command).recording;
    // Absent credentials are reported with the same busy text as a running or waiting download.
    if (downloads.worker || app.pending_download || downloads.credentials == nullptr)
        return err(std::string(kDownloadBusyText));
    if (!app.remote_view_tab)
        return err(std::string(kOpenRecordingFirstText));
    const auto& view = app.collaboration_reads.open_remote_view;
    if (!view)
        return err(std::string(kRemoteViewGoneText));
    // The open view must be the tab's own and show the recording the user reviewed, with both
    // permissions still granted. Otherwise the review no longer describes what would be
    // downloaded.
    if (view->view_id != app.remote_view_tab->view_id || view->recording.id != wanted.id ||
        !view->recording.can_view || !view->recording.can_download ||
        !remote_view_monitor_open(app))
        return err(std::string(kDownloadRecordingChangedText));
    if (!remote_signed_in(app))
        return err(std::string(kSignInBeforeDownloadText));
    // A true result means that the picker was refused, the reverse of try_open_file_dialog in the
    // export path. The pending download is set after this, so a refusal leaves none behind.
    if (open_download_folder_picker(app.file_dialog, app.remote_view_tab->monitor_id,
                                    {FileDialogKind::ChooseDownloadFolder, {}}))
        return err(busy_file_picker_text());
    // The recording is taken from the open view, not from the command, so its details are the
    // current ones; the command's copy served for comparing ids.
    app.pending_download =
        PendingDownload{view->recording, app.remote_view_tab->monitor_id,
                        app.identity.attempt_counter, app.collaboration_view.refusal_origin};
    return {};
}

// Wake and repaint requests and the collaboration command are handled even while the window
// closes; remote view, presence and download commands are not.
void carry_out_workspace_outputs(AppState& app, WorkspaceOutputs outputs) {
    if (outputs.wake_in)
        request_wake_in(app.frame.window, *outputs.wake_in);
    // The reference writes through to the frame, and the shorter delay wins: with 500 ms already
    // set, a request for 100 ms replaces it and one for 800 ms does not.
    if (std::optional<std::chrono::milliseconds>& repaint = app.frame.window.repaint_after;
        outputs.repaint_after && (!repaint || *outputs.repaint_after < *repaint))
        repaint = outputs.repaint_after;
    if (!outputs.collaboration.empty())
        dispatch_collaboration_command(app, std::move(outputs.collaboration));
    if (app.monitor_set.window_closing)
        return;
    CollaborationViewState& screens = app.collaboration_view;
    for (RemoteViewCommand& command : outputs.remote_view) {
        const AccountMessageAction action(screens, remote_view_command_source(command));
        if (auto done = run_remote_view_command(app, std::move(command)); !done) {
            // The formatted text serves just to pick the source; the message is set from the error
            // itself, which keeps its kind.
            const AccountMessageSource source =
                remote_refusal_source(action.source(), format_investigation_error(done.error()));
            set_account_message_from_investigation_error(screens, source, done.error());
        }
    }
    for (PresenceCommand& command : outputs.presence) {
        // Dropped unread without an open tab whose monitor stays open.
        if (app.monitor_set.window_closing || !remote_view_monitor_open(app))
            continue;
        // A refusal is the collaboration's own error: the section, the status line and the
        // "Collaborate…" button show it.
        if (auto done = run_presence_command(app, std::move(command)); !done)
            app.presence.last_error = std::move(done.error());
    }
    // The closing flag is read again, because the commands run since the first test work on the
    // same application state.
    if (outputs.download_action && !app.monitor_set.window_closing) {
        const AccountMessageAction action(screens, AccountMessageSource::Download);
        if (auto done = run_download_command(app, std::move(*outputs.download_action)); !done) {
            // The source is worked out before the message is set, because that call moves the text
            // out of the result.
            const AccountMessageSource source =
                remote_refusal_source(action.source(), done.error());
            set_account_message_for(screens, screens.refusal_origin, source,
                                    std::move(done.error()));
        }
    }
}

}  // namespace morvel
