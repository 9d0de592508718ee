// The frame's side of the collaboration workspace: what its screens recorded while they were
// drawn (collaboration, remote view, presence and download commands) is carried out in the
// same frame, each command checked against the current state first. A refused command
// changes nothing and leaves one sentence in the account message. Nothing here waits: slow
// work goes to a worker thread or to the file dialog, whose answers arrive in later frames.
// GUI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/collaboration/collaboration_command.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/collaboration_window.hpp"
#include "app/collaboration/investigation/investigation_state.hpp"
#include "app/collaboration/investigation_error.hpp"
#include "app/collaboration/presence/presence_commands.hpp"
#include "app/wire/recording.hpp"
#include "platform/file_dialog.hpp"
#include "support/result.hpp"

namespace morvel {

struct AppState;

// A command on the open remote view.
struct SearchWholeRecording {
    bool more = false;  // the next page of the held search
    std::uint64_t view_id = 0;
    std::string words;
};
struct CloseWholeRecordingSearch {
    std::uint64_t view_id = 0;
};
struct SetLoadedRecordFilter {
    std::uint64_t view_id = 0;
    LoadedRecordFilter filter;
};
// The first page of a loaded record of the scope's window.
struct InspectRecord {
    SharedInvestigationScope scope;
    SharedLogRecord record;
};
struct ShowInspectionPage {
    std::uint64_t page = 0;
    SharedInvestigationScope scope;
    SharedLogRecord record;
};
// The record's raw line for the clipboard.
struct CopyRecord {
    SharedInvestigationScope scope;
    SharedLogRecord record;
};
struct PrepareFilteredExport {
    std::uint64_t view_id = 0;
};
struct ChooseExportFile {
    SharedFilterResult selection;
};
struct CancelFilteredExport {};

using RemoteViewCommand =
    std::variant<SearchWholeRecording, CloseWholeRecordingSearch, SetLoadedRecordFilter,
                 InspectRecord, ShowInspectionPage, CopyRecord, PrepareFilteredExport,
                 ChooseExportFile, CancelFilteredExport>;

// The download of the recording the screen showed, or the cancel of the running one.
struct StartDownload {
    Recording recording;
};
struct CancelDownload {};
using DownloadReviewAction = std::variant<StartDownload, CancelDownload>;

// What the workspace's screens recorded in one frame, carried out in the same frame.
struct WorkspaceOutputs {
    CollaborationCommands collaboration;
    std::vector<RemoteViewCommand> remote_view;
    std::vector<PresenceCommand> presence;
    std::optional<DownloadReviewAction> download_action;
    // A timer of the screens (the remote window's next automatic read) falls due after this,
    // counted from when the screen read the clock: the window wakes for it even at rest.
    std::optional<std::chrono::nanoseconds> wake_in;
    // The screens want their next frame after this at the latest: an animation runs.
    std::optional<std::chrono::milliseconds> repaint_after;
};

// The export that waits for its file dialog: the frozen selection, the monitor that shows the
// remote view, the sign-in attempt it was chosen under, and the window the choice was made
// in, where the answer to the file choice is said.
struct PendingExportDestination {
    SharedFilterResult selection;
    std::uint64_t monitor_id = 0;
    std::uint64_t sign_in_generation = 0;
    CollaborationWindow origin = CollaborationWindow::None;
};

inline constexpr char kWaitForFilterText[] = "Wait for the loaded-record filter to finish.";
inline constexpr char kFinishFilePickerText[] = "Finish the current file picker first.";
inline constexpr char kDownloadBusyText[] =
    "Finish the current download or sign in before downloading.";
inline constexpr char kOpenRecordingFirstText[] = "Open this recording before downloading.";
inline constexpr char kRemoteViewGoneText[] = "The remote view is no longer available.";
inline constexpr char kSignInBeforeDownloadText[] = "Sign in before downloading.";

// The two flags the frame gives the workspace: `workspace_shown` (the displayed monitor is not
// a device monitor and the projects view is not chosen) goes to the screens unchanged;
// `leaving_view` (the application is closing, an exit was asked for, the displayed monitor is
// being closed, or the frame's actions leave the live stream of the remote view's tab)
// withholds the offer to share the active capture and locks the remote recording window.
struct WorkspaceFlags {
    bool workspace_shown = false;
    bool leaving_view = false;
};
WorkspaceFlags workspace_flags(const AppState& app);

// Whether "Share active capture…" is offered: the active monitor's capture is a healthy
// source, the view is not being left, and no publication or share start is under way while a
// publish session is signed in. Stored in app.share_capture_available.
void refresh_share_capture_available(AppState& app, bool leaving_view);

// Where the answer to a file choice made in the remote window's `origin` is said: in that
// window while the remote window still shows the open view, in the remote window itself when
// `origin` is one of its tool windows that has closed since, else in the projects browser,
// which the operator finds when the view has gone.
CollaborationWindow remote_answer_window(const AppState& app, CollaborationWindow origin);

// The action whose message a refusal of `command` is: the search, the filter, the inspection
// or the export.
AccountMessageSource remote_view_command_source(const RemoteViewCommand& command);
// The source of `action`'s refusal that says `text`: a refusal because a file picker, the
// loaded-record filter or a download was still at work is said until that work has ended;
// any other is the action's own.
AccountMessageSource remote_refusal_source(AccountMessageSource action, std::string_view text);
// Carries out one remote view command after its guards; the refusal changes nothing.
Result<void, InvestigationError> run_remote_view_command(AppState& app, RemoteViewCommand command);

// Carries out the download command; the refusal is the account message's text.
Result<void, std::string> run_download_command(AppState& app, DownloadReviewAction command);

// The export file dialog's answer for the monitor `requester`: takes the pending export (none:
// the answer is dropped; a cancel releases it silently), checks that its selection still
// belongs to the open view, account and sign-in, that no export runs, that the recording may
// be downloaded and that the name is new, and starts the export worker. A refusal leaves its
// sentence in the account message and starts nothing.
void hand_over_export_file(AppState& app, std::uint64_t requester,
                           platform::FileDialogAnswer answer);

// The outputs in their order: collaboration commands to the dispatcher, then the remote view
// commands, the presence commands and the download command, each refusal to the account
// message (a later one replaces an earlier one). While the monitor set is closing, the remote
// view, presence and download commands are dropped unread.
void carry_out_workspace_outputs(AppState& app, WorkspaceOutputs outputs);

}  // namespace morvel
