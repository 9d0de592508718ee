// AppState: the one application object of the process. The window's runner owns it from
// the moment it is built until the event loop ends, updates it once per frame and draws it
// (the screens in src/ui read it and append actions; nothing here knows the GUI toolkit).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/authentication/pending_sign_in.hpp"
#include "app/capture/port_discovery.hpp"
#include "app/capture/usb_auto_detect.hpp"
#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/investigation/download_worker.hpp"
#include "app/collaboration/investigation/investigation_state.hpp"
#include "app/collaboration/live/live_sharing_state.hpp"
#include "app/collaboration/presence/presence_session.hpp"
#include "app/collaboration/publishing/publication_controller.hpp"
#include "app/collaboration/publishing/upload_queue.hpp"
#include "app/collaboration/publishing/upload_resume.hpp"
#include "app/collaboration/publishing/upload_status.hpp"
#include "app/collaboration/remote_view_tab.hpp"
#include "app/preferences/local_profile/profile_view_state.hpp"
#include "app/preferences/preferences_store.hpp"
#include "app/preferences/settings_editor_state.hpp"
#include "app/session/files/file_dialog_request.hpp"
#include "app/session/local_history/local_history_window.hpp"
#include "app/session/monitors/capture_start.hpp"
#include "app/session/monitors/copy_job.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "app/shell/collaboration/collaboration_sharing.hpp"
#include "app/shell/collaboration/login_window_state.hpp"
#include "app/shell/collaboration/publication_steps.hpp"
#include "app/shell/collaboration/remote_view_commands.hpp"
#include "app/shell/collaboration/service_overrides.hpp"
#include "app/shell/frame_state.hpp"
#include "app/shell/software_update.hpp"
#include "app/shell/update_handoff.hpp"
#include "app/shell/workspace_navigation.hpp"
#include "platform/browser.hpp"
#include "platform/file_dialog.hpp"
#include "platform/os_seam.hpp"
#include "support/channel.hpp"

namespace morvel {

// The monitor tab that shows a remote view, and the remote view generation that the
// collaboration reads address for it.
// Every controller and screen keeps its state between frames here, each in a part of its
// own, the collaboration states among them.
//
// The constructor and destructor are defined in app_state.cpp: every part's own construction and
// destruction is then compiled once, not in each file that creates or drops the state.
// A browser opener whose thread still runs, and the invitation whose web-mail draft it opens
// (none for the sign-in and account addresses): a draft that fails is said on that
// invitation's card, any other failure in the account message.
// A sign-in address's opener belongs to its attempt: an answer that comes after the attempt
// was cancelled, replaced or finished is stale and says nothing.
struct BrowserOpener {
    AnswerWorker<platform::OpenUrlAnswer> worker;
    std::optional<ResourceId> draft_invitation_id;
    // The sign-in attempt whose address it opens; 0 for any other address.
    std::uint64_t sign_in_attempt = 0;
};

struct AppState {
    explicit AppState(UsbOpenWorkerSpawner usb_open = system_usb_open_spawner());
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // The port table that the port-discovery worker publishes; each frame takes one snapshot
    // of it and reads only that one.
    std::shared_ptr<PortDiscoveryCell> discovery_snapshot;

    // The accepted preferences and the morvel-preferences worker.
    PreferencesStoreState preferences_store;
    // The profile view with the exit's preferences flags, and the settings page's editor
    // (closed while it holds no draft).
    ProfileEditorState preferences_view;
    PreferencesWindowState preferences_editor;

    // The open monitors with their defaults, notice and exit flags. It stays empty until the
    // monitor defaults are known: at once without a preferences load, otherwise once the
    // load has answered.
    SessionManager monitor_set;

    // USB auto-detect between frames: the running open attempt and the arrival tried last.
    UsbAutoDetect usb_auto_detect;
    // What capture start takes from the system, for the captures that the frame starts.
    CaptureStartSystem capture_system;

    SoftwareUpdateState software_update;

    // The local history window over a monitor's journal, with its page job.
    LocalHistoryWindowState local_history;

    // The one file dialog that may be open, and the system that shows dialogs.
    FileDialogSlot file_dialog;
    platform::FileDialogs* file_dialogs = &platform::system_file_dialogs();

    // The window's row copy: the state shared with a "morvel-copy" worker, and how it starts.
    RowCopy row_copy;

    // The reads of the collaboration screens with their running worker, and the screens'
    // own state between frames.
    CollaborationReadState collaboration_reads;
    CollaborationViewState collaboration_view;
    // Organizations and access: the loaded pages, the scope on screen and the one
    // access-management worker.
    AdministrationState administration;
    // Raised to read the addressed remote view again once no read runs or is due.
    bool refresh_remote_view = false;
    std::optional<RemoteViewTab> remote_view_tab;
    // The investigation of the open remote view (its loaded-record filter and workers), and
    // the view's presence session.
    InvestigationState investigation;
    PresenceSessionState presence;
    // The export that waits for its file dialog's answer, the line the remote recording window
    // shows about the investigation's last outcome, and whether "Share active capture…" is
    // offered (recomputed in every frame that shows the collaboration workspace).
    std::optional<PendingExportDestination> pending_export;
    std::optional<std::string> investigation_notice;
    bool share_capture_available = false;

    // Live sharing: the operator's share, received invitations, stream members and workers.
    LiveSharingState live_sharing;

    // The values of the frame being run (see app_frame.hpp).
    FrameState frame;

    // The workspace-view history behind Back and Forward, and whether the sidebar is hidden.
    WorkspaceNavigation navigation;

    // Publication: the one publication of the process (absent until a share starts), the
    // publish request worker it and the upload resume send through, and the live share's
    // recording id once a live share's publication has started.
    std::optional<PublicationControllerState> publication;
    PublishRequestState publish_request;
    // The download requests: their service address, token, running download and generation.
    DownloadRequestState download_request;
    // The download whose folder dialog is open (recorded when the dialog is queued, taken when
    // it answers), and the download flow's one-line notice: the status line of the last
    // finished download, cleared when a download starts.
    std::optional<PendingDownload> pending_download;
    std::optional<std::string> download_notice;
    // The capture review that "Share active capture…" opened; held while it is shown.
    std::optional<CaptureReview> capture_review;
    std::optional<std::string> live_publication_recording;
    // The saved uploads of the signed-in account and their resume (created once an account is
    // bound), the share start that waits for its journal, the account the upload status line
    // was last computed for with the upload queue's open flag, and the queue commands the
    // upload screens recorded in this frame.
    std::optional<UploadState> upload;
    std::optional<PendingShareStart> pending_share_start;
    UploadStatusMemory upload_status;
    std::vector<UploadQueueCommand> upload_queue_commands;
    // The identity settings with the sign-in they drive, and the account-linking address
    // installed with them.
    IdentityState identity;
    std::optional<std::string> google_broker_issuer;

    // Launch flags.
    bool login_prompt_pending = false;
    bool connection_form_stale = false;
    bool environment_overrides_active = false;  // never changes after construction
    bool connection_edited = false;
    bool launch_connection_done = false;
    bool projects_view = false;

    // The login window: its form, focus memory and a server save waiting for the
    // preferences. Shown while login_prompt_pending is set and connection_form_stale is clear.
    LoginWindowState login;

    // The collaboration pump's own slots: the closing reset already run for the current
    // closing period, and the browsers opened for sign-in addresses whose opener still runs.
    // The sign-in status as the frame last saw it, for screens drawn without the identity
    // state. What the sign-in step takes from the system (its clock and browser opener).
    bool closing_reset_done = false;
    std::vector<BrowserOpener> browser_openers;
    std::optional<SignInStatus> sign_in_status_copy;
    platform::OsSeam collaboration_os;
};

// What construction reads from the world, injectable for tests.
struct AppStartup {
    // The service overrides, and the documents folder that new monitors log into.
    EnvironmentLookup environment = platform::read_environment_variable;
    std::function<PortDiscovery()> start_port_discovery = [] {
        return morvel::start_port_discovery();
    };
    // Where preferences.json is and how its worker starts.
    PreferencesLauncher preferences = system_preferences_launcher();
    // How USB auto-detect starts its "morvel-usb-open" workers, and what capture start uses.
    UsbOpenWorkerSpawner usb_open = system_usb_open_spawner();
    CaptureStartSystem capture;
    // The collaboration pump's clock and browser opener.
    platform::OsSeam collaboration;
};

// Builds the application object on the GUI thread once the window exists. Never blocks and
// never fails: slow work goes to workers whose answers arrive in later frames, and problems
// become notices. The fonts and theme are installed by the window right after.
std::unique_ptr<AppState> create_app_state(Sender<UpdateHandoff> handoff_sender,
                                           const AppStartup& startup);

}  // namespace morvel
