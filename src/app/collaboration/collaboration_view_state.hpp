// CollaborationViewState: the collaboration screens' state between frames: the message slots
// of the sign-in form and the account area (filled through the setters in
// app/authentication/account_messages.hpp), the refusal line of the window whose action was
// refused, and the screens' values: projects browser, Account & Team window, members and
// access window, the open remote view, the share capture form and live sharing.
//
// Names used elsewhere for what is built here under another name:
//   access_window_open              -> members_access_window_open
//   sign_in_status                  -> IdentityState::status (AppState::sign_in_status_copy
//                                      for the screens); its message text -> sign_in_error
//   sign_in_error_text              -> sign_in_notice
//   share_capture_available         -> AppState::share_capture_available
//   share_capture_review            -> AppState::capture_review
// Collaboration commands (collaboration_command.hpp):
//   OpenServerSettings              -> OpenLoginWindow
//   LoadFirstProjectsPage           -> RefreshProjects
//   LoadNextProjectsPage            -> LoadMoreProjects
//   LoadNextRecordingsPage          -> LoadMoreRecordings
//   ShowProjectsList                -> BrowseProjects
//   OpenAccountSettings             -> OpenProfileAccount
//   OpenRecordingAccess             -> OpenRecordingAdministration
//   ReviewCaptureShare              -> ReviewCaptureForSharing
//   TeamRequest                     -> TeamAction (TeamCommand -> TeamActionKind)
//   OpenProject                     -> OpenProjectRecordings
//   OpenRemoteRecording             -> OpenRemoteView
//   ReadRemoteViewPage              -> ReadNextRemotePage
// The remote recording window's commands are RemoteViewCommand
// (app/shell/collaboration/remote_view_commands.hpp); the members and access window's actions
// are AdministrationAction (administration_state.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/collaboration/administration/administration_model.hpp"
#include "app/collaboration/administration_scope.hpp"
#include "app/collaboration/collaboration_command.hpp"
#include "app/collaboration/collaboration_window.hpp"
#include "app/local_publication/account_binding.hpp"
#include "app/wire/invitation_values.hpp"
#include "app/wire/resource_id.hpp"
#include "domain/log/log_level.hpp"
#include "domain/log/log_record.hpp"
#include "platform/clock.hpp"

namespace morvel {

// Results of the remote view's workers that the screens hold on to.
struct LoadedFilterResult;

// The view whose original bytes the "Download original bytes" window offers.
struct DownloadReviewTarget {
    ResourceId recording_id;
    std::optional<std::string> stream_text;
    std::optional<std::string> filter_text;
    std::uint64_t view_serial = 0;
};

// The record that the "Inspect record" window shows, with the loaded window it came from.
struct InspectedRecord {
    std::shared_ptr<const LoadedFilterResult> loaded_window;
    std::shared_ptr<const LogRecord> record;
};

// The identity settings in force as the account screens show them.
struct IdentityCopy {
    std::string issuer;
    std::string client_id;
    std::optional<std::string> account_linking_address;
    friend bool operator==(const IdentityCopy&, const IdentityCopy&) = default;
};

// The parts of the live connection whose change invalidates an open connection edit.
struct ConnectionSnapshot {
    bool identity_configured = false;   // identity settings are in force
    std::uint64_t sign_in_attempt = 0;  // meaningful only while identity is configured
    std::optional<std::string> service_address;
    std::optional<std::string> principal_id;
    bool signed_in = false;

    // The sign-in attempt counts only when both sides have identity configured.
    friend bool operator==(const ConnectionSnapshot& a, const ConnectionSnapshot& b) {
        return a.identity_configured == b.identity_configured &&
               a.service_address == b.service_address && a.principal_id == b.principal_id &&
               a.signed_in == b.signed_in &&
               (!a.identity_configured || a.sign_in_attempt == b.sign_in_attempt);
    }
};

// A connection change waiting for confirmation, with the texts as typed.
struct ServiceChange {
    std::string service_url;
    friend bool operator==(const ServiceChange&, const ServiceChange&) = default;
};
struct IdentityChange {
    std::string issuer;
    std::string client_id;
    friend bool operator==(const IdentityChange&, const IdentityChange&) = default;
};
struct ConfigurationReview {
    ConnectionSnapshot snapshot;  // the live connection when the review was asked for
    std::variant<ServiceChange, IdentityChange> change;
    friend bool operator==(const ConfigurationReview&, const ConfigurationReview&) = default;
};

// The page of the Account & Team window's Team members section.
enum class TeamTab : std::uint8_t { Members = 0, Invitations = 1, ProjectAccess = 2 };

// One member's grant being edited in the access editor: the scope and grants page revision it
// was opened on, what the check boxes show, and the grant as loaded.
struct AccessEditDraft {
    AdministrationScope scope;
    ResourceId member_id;
    std::uint64_t revision = 0;
    GrantPermissions edited;
    GrantPermissions baseline;
};

// The draft's check boxes differ from the grant as loaded.
bool draft_has_unsaved_edits(const std::optional<AccessEditDraft>& draft);

// A move of the access editor's view, parked while the draft has unsaved edits.
struct AccessNavigationRequest {
    struct PageRequest {
        AdministrationPageRequest request;
    };
    struct CloseAdministration {};
    struct SelectMember {
        ResourceId principal_id;
    };
    struct ClearDraft {};
    // A screen outside the window opens the administration anew (the left rail's "Members &
    // access", the projects browser's "Project settings" and "Access"): its command.
    struct OpenAdministration {
        CollaborationCommand command;
    };
    std::variant<PageRequest, CloseAdministration, SelectMember, ClearDraft, OpenAdministration>
        value;
};

// What the access editor's guard does with a move of the window's view, for the window's own
// moves and the openings from outside alike. A SelectMember of the member already edited is
// ignored. While a submitted change waits for its receipt check, a move that reads the
// administration anew (a page, an opening from outside) is held: the window stays on that
// change and its "Retry change". Otherwise a draft with unsaved edits parks the move for the
// "Unsaved access changes" prompt, and anything else applies at once.
enum class AccessGuardStep : std::uint8_t { Ignore, Apply, Park, Hold };
AccessGuardStep access_guard_step(const std::optional<AccessEditDraft>& draft,
                                  bool change_awaits_receipt,
                                  const AccessNavigationRequest& request);

// What the members and access window says of an opening from outside that a change waiting
// for its receipt check held: "Project settings for Bench did not open while this change's
// result is unknown." (or "Recording access for …"). None for an opening of the scope the window
// shows already, and for the left rail's "Members & access", whose window is what it asked for.
std::optional<std::string> held_opening_text(const CollaborationCommand& command,
                                             const std::optional<AdministrationScope>& shown);

// A widget identity (the toolkit's 32-bit id) of value kNoWidget names no widget. The
// return-focus slots hold the widget that gets keyboard focus back when a window closes.
using WidgetId = std::uint32_t;
inline constexpr WidgetId kNoWidget = 0xFFFFFFFFu;

// What the projects browser saw last: a change of any part resets its selections. The
// service address is absent while none is configured; the key as a whole is absent until
// the browser first drew (never set), so the first frame always counts as a change.
struct BrowserViewKey {
    std::optional<std::string> service_address;
    std::optional<std::string> principal_id;
    bool signed_in = false;
    friend bool operator==(const BrowserViewKey&, const BrowserViewKey&) = default;
};

// Which bytes of the journal a shared capture covers.
enum class ShareBoundary : std::uint8_t { FromNow = 0, EntireJournal = 1 };

// A monitor's capture source as live sharing names it; two are the same when the four values
// are equal.
struct LiveCaptureSource {
    std::string journal_identity;  // 32 lower-case hex digits
    std::string stream_identity;   // 32 lower-case hex digits
    std::uint64_t monitor_id = 0;
    std::uint64_t capture_counter = 0;
    bool ready = false;
    friend bool operator==(const LiveCaptureSource& a, const LiveCaptureSource& b) {
        return a.journal_identity == b.journal_identity && a.stream_identity == b.stream_identity &&
               a.monitor_id == b.monitor_id && a.capture_counter == b.capture_counter;
    }
};

// The "Share live logs" window's choices; the window is open while the draft is present.
struct LiveShareDraft {
    std::string monitor_title;
    std::vector<std::string> selected_teammates;  // principal ids, in the order ticked
    std::optional<LiveCaptureSource> capture_source;
    std::optional<std::string> selected_project_id;
    std::optional<std::string> teammates_requested_for;
};

// The action whose failure or refusal the account message says, for what ends it and where it
// is shown (account_messages.hpp).
enum class AccountMessageSource : std::uint8_t {
    Other = 0,               // the account itself: a sign-in, the session, the browser
    Administration = 1,      // an administration request, its answer or its refusal
    AdministrationBusy = 2,  // an administration request refused while its work still ran
    Connection = 3,          // a change of server or identity settings
    Projects = 4,            // the projects browser's reads: projects, more, a project's recordings
    ShareCapture = 5,        // the review or start of a capture's share
    RemoteViewOpen = 6,      // opening a recording in a remote view
    RemoteViewRead = 7,      // a page or a refresh of the open remote view
    RecordFilter = 8,        // the loaded-record filter, the operator's or the presenter's
    Search = 9,              // the whole-recording search
    Inspection = 10,         // inspecting or copying a record
    Export = 11,             // the filtered-text export: its file and its run
    Download = 12,           // a verified download: its folder and its start
    Uploads = 13,            // the Uploads window's actions
    ShareStart = 14,         // a share's start that failed once it was under way
    AccountLinking = 15,     // opening the account-linking page
    // Refusals because other work still ran, each named for that work: they end once it has
    // ended (account_messages.hpp).
    ReadsBusy = 16,         // a collaboration read ran
    SearchBusy = 17,        // the whole-recording search ran
    InspectionBusy = 18,    // a record inspection ran
    FilterBusy = 19,        // the loaded-record filter ran
    DownloadBusy = 20,      // a download ran or waited for its folder, or none could be signed
    FilePickerBusy = 21,    // a file picker was open
    PublicationBusy = 22,   // a publication at work held the uploader
    UploadResumeBusy = 23,  // a resume operation ran or its review waited for a choice
    SharingBusy = 24,       // a publication or share start ran, or no publish session was there
    SignInBusy = 25,        // a sign-in worker ran or its message waited
    UploaderBusy = 26,      // a share found the uploader held, or no publish session there
    MonitorLimitBusy = 27,  // a recording found the monitor set full
};

// A refused action's text, shown in the window that recorded the action.
struct RefusalLine {
    CollaborationWindow window = CollaborationWindow::None;
    std::string text;
    AccountMessageSource source = AccountMessageSource::Other;  // the action refused
    bool drawn = false;  // the window drew it since the last frame began
    bool fresh = true;   // written after the last frame began
    bool shown = false;  // the window drew it at least once
};

struct CollaborationViewState {
    // Refusals of a sign-in start and the start-up notice about invalid identity settings.
    std::optional<std::string> sign_in_notice;
    // The message shown on the sign-in form.
    std::optional<std::string> sign_in_error;
    // The message shown in the account area, and what wrote it (account_messages.hpp).
    std::optional<std::string> account_message;
    AccountMessageSource account_message_source = AccountMessageSource::Other;
    // The window the running or last sign-in was started from (None: no window noted it): a
    // browser that cannot open its address is said there.
    CollaborationWindow sign_in_window = CollaborationWindow::None;
    // Set by the connection screens (which clear sign_in_error at the same moment): the next
    // message goes to the sign-in form, then the flag is cleared.
    bool awaiting_sign_in_outcome = false;

    // The connection page's edits, kept between frames.
    std::optional<ConnectionSnapshot> connection_snapshot;  // the live connection last seen
    std::optional<ConfigurationReview> review;
    bool editing = false;          // the service address editor is open
    bool draft_discarded = false;  // an open edit was dropped because the connection changed
    std::string service_url_draft;
    std::string issuer_draft;
    std::string client_id_draft;
    // The header's "Account" menu button as the last frame drew it.
    WidgetId account_menu_button = kNoWidget;

    // The window that recorded, in this frame, an action whose receiver may refuse it into
    // account_message; cleared when the next frame begins. The refusal written meanwhile
    // becomes that window's refusal line.
    CollaborationWindow refusal_origin = CollaborationWindow::None;
    std::optional<RefusalLine> refusal_line;
    // The last account message that became a window's refusal line: the projects browser
    // leaves it to that window. Forgotten when the window closed before it could show it.
    std::optional<std::string> window_refusal_text;

    // The projects browser.
    std::optional<BrowserViewKey> browser_view_key;   // absent: never set
    bool show_projects_list = false;                  // the list although a project is selected
    std::optional<std::string> details_recording_id;  // "Recording details" is open on it
    WidgetId details_return_focus = kNoWidget;

    // The open remote view. Every value from here to applied_presenter_anchor belongs to the
    // view named by view_state_serial and is cleared by reset_collaboration_view_state.
    std::optional<std::uint64_t> view_state_serial;
    std::string loaded_search_text;
    LogLevelSet loaded_search_levels = LogLevelSet::all();
    std::optional<platform::MonotonicTime> last_read_request_at;
    std::optional<DownloadReviewTarget> download_review_target;
    std::optional<std::string> whole_recording_search_query;
    std::optional<InspectedRecord> inspected_record;
    // The filter result frozen for an export; the export file dialog is asked for with it.
    std::shared_ptr<const LoadedFilterResult> frozen_export_selection;
    // The widget that had keyboard focus when the export overlay opened.
    WidgetId export_focus_return = kNoWidget;
    bool export_details_open = false;
    bool collaboration_panel_open = false;
    // Sequence number of the first record row in view.
    std::optional<std::uint64_t> top_visible_record;
    std::optional<std::uint64_t> applied_presenter_anchor;
    // The view keeps reading newly committed pages; set when a view opens, and left alone by
    // the reset (the remote window sets it for a new view).
    bool incoming_records_enabled = false;

    // The remote recording window: open or not (the view it shows is view_state_serial), its
    // selected record (0-based sequence) and the flag set when the operator selected one, and
    // the presence texts: the answer to a presence command the window waits for, and the
    // standing presence notice.
    bool remote_window_open = false;
    std::optional<std::uint64_t> remote_selection;
    bool remote_selection_flag = false;
    bool presence_reply_pending = false;
    std::optional<std::string> presence_reply;
    std::optional<std::string> presence_notice;

    // The identity settings in force (none without any), kept equal to them every frame.
    std::optional<IdentityCopy> identity_copy;

    // The Account & Team window: the organization chosen in the switcher, and its forms. The
    // forms belong to that organization (select_organization resets them).
    std::optional<ResourceId> selected_organization_id;
    TeamTab team_tab = TeamTab::Members;
    bool my_invitations_requested = false;
    std::string new_organization_name;
    std::string new_project_name;
    std::string invite_email;
    std::optional<ResourceId> invite_project_id;
    AccessLevel invite_access_level = AccessLevel::Read;
    std::optional<ResourceId> access_project_id;
    // What the last "Invite member" click sent (as typed) and the project name of the last
    // "Create project" click: a result that matches them empties the form's text.
    std::optional<ResourceId> invite_last_organization_id;
    std::optional<std::string> invite_last_email;
    std::optional<std::string> last_created_project_name;
    // The pending invitation whose web-mail draft could not be opened; its card says so.
    std::optional<ResourceId> invitation_draft_failed_id;

    // The "Members & access" window and its access editor.
    bool members_access_window_open = false;
    std::optional<AccessEditDraft> access_edit_draft;
    std::optional<AccessChange> reviewed_access_change;  // awaiting "Apply change"
    std::optional<AccessNavigationRequest> pending_access_navigation;
    std::optional<std::string> access_notice;  // draft checks, stale review
    // An opening from outside the window that a change waiting for its receipt check held
    // ("Project settings for Bench did not open…"), said while that change waits.
    std::optional<std::string> held_access_opening;
    bool scroll_to_draft_member = false;  // once, to the draft member's card
    WidgetId access_window_return_focus = kNoWidget;
    WidgetId review_prompt_return_focus = kNoWidget;
    WidgetId unsaved_prompt_return_focus = kNoWidget;
    WidgetId access_close_button_id = kNoWidget;

    // The share capture form (the review it belongs to is AppState::capture_review).
    std::optional<std::string> share_project_id;
    std::string share_recording_title;  // at most 120 characters
    ShareBoundary share_boundary = ShareBoundary::FromNow;  // as the open window shows it
    // The boundary the operator last chose: each window opens with it. A choice the window
    // makes by itself (a capture that had ended, offered whole) stays that window's.
    ShareBoundary share_boundary_chosen = ShareBoundary::FromNow;
    bool share_restrict_access = false;
    // The account under which the share capture form's values were chosen; another account's
    // form starts afresh (keep_share_form_for_account).
    std::optional<AccountBinding> share_form_account;
    // The widget that had keyboard focus when the share capture window opened.
    WidgetId share_capture_return_focus = kNoWidget;

    // Live sharing: the "Share live logs" window's draft, the received invitation put off
    // with "Later", and the invitation strip hidden with "Dismiss".
    std::optional<LiveShareDraft> live_share_draft;
    std::optional<std::string> hidden_invitation_id;
    bool invitation_notice_dismissed = false;
    // The collaboration read generation the live-sharing windows' state belongs to; another
    // one (a sign-in, sign-out or server change) drops the draft and the put-off invitation.
    std::uint64_t live_sharing_generation = 0;
    // The widget that had keyboard focus when the live-sharing window shown (one at a time)
    // opened.
    WidgetId live_window_return_focus = kNoWidget;
};

// The share capture form belongs to the account it was filled under: when `account` (the
// verified account binding, none while there is none) is another one, the project, the title,
// the boundary and the restriction start afresh (no project, `proposed_title`, "From now",
// unrestricted) and the form belongs to `account`. Gives whether it started afresh.
bool keep_share_form_for_account(CollaborationViewState& state,
                                 const std::optional<AccountBinding>& account,
                                 std::string_view proposed_title);

// Forgets the screens' values of the remote view when it closes or is replaced, or the account
// changes: no view addressed, an empty search over all levels, every held result released.
// The other groups of the state are left alone.
void reset_collaboration_view_state(CollaborationViewState& state);

// The refusal line. A window that records an action whose receiver may refuse it into
// account_message notes itself first (note_refusal_origin); a refusal written into
// account_message in that frame then becomes the window's line, shown from the next frame
// until the window records its next action or stops drawing it. account_message itself is
// set as before.

// Notes `window` as the origin of this frame's action and ends its shown line.
void note_refusal_origin(CollaborationViewState& state, CollaborationWindow window);
// Called by the account message setter with the text it stores in account_message and what
// wrote it.
void record_refusal(CollaborationViewState& state, const std::string& text,
                    AccountMessageSource source);
// Run when a frame begins, before any worker result is applied: forgets the origin and drops
// a line that its window did not draw in the frame before; a line its window never drew (the
// window had closed) leaves its text to the account area again.
void begin_refusal_frame(CollaborationViewState& state);
// The line of `window`, marked as drawn in this frame; none when it has none.
std::optional<std::string_view> take_refusal_line(CollaborationViewState& state,
                                                  CollaborationWindow window);
// Whether the account area (the projects browser, the account cards) shows a message of
// `source`: a message is shown where what it is about is shown, and the administration's are
// about the organization, project or recording its windows show (their own error lines and
// refusal lines say them).
bool account_area_shows(AccountMessageSource source);
// The account message unless a window's refusal line says it or the account area does not show
// it: what the projects browser and the account cards show of it. None when there is no message
// or it is empty.
std::optional<std::string_view> account_message_outside_windows(
    const CollaborationViewState& state);

// Closes the members and access window and forgets its group: the draft, the review, the
// parked navigation, the notice, the scroll request and the focus slots.
void reset_access_window_state(CollaborationViewState& state);
// The editor's draft, its reviewed change, a parked move and the editor's notice go; the window
// stays as it is.
void drop_access_draft(CollaborationViewState& state);
// Parks a move of the window's view for the "Unsaved access changes" prompt, replacing a move
// parked before; the prompt gives the keyboard back to no widget.
void park_access_request(CollaborationViewState& state, AccessNavigationRequest request);

// The remote recording window is open on the remote view `view_id`.
inline bool remote_window_shows(const CollaborationViewState& state, std::uint64_t view_id) {
    return state.remote_window_open && state.view_state_serial == view_id;
}

// Makes `organization_id` the Account & Team window's organization: the tab goes back to
// Members and the forms start empty.
void select_organization(CollaborationViewState& state, ResourceId organization_id);
// Leaves the window without a chosen organization, with the same reset.
void clear_organization_selection(CollaborationViewState& state);

}  // namespace morvel
