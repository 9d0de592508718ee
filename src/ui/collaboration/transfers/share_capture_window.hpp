// The "Share capture" window: the review of a monitor's capture before it is published into a
// project. It names the local source and how much of it is committed, lets the operator
// choose the project, the recording title, where the share begins and whether access is
// restricted, says what sharing exposes, and ends with "Start sharing" and "Cancel".
//
// The window edits the form fields of the collaboration view state and writes its outcome
// for the frame into a slot; the dialog host prepares its inputs and carries the outcome out.
// The decisions are the pure functions first in this header.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/collaboration/collaboration_view_state.hpp"
#include "app/local_publication/catalog_entry.hpp"
#include "app/session/records/row_hit_test.hpp"
#include "app/shell/collaboration/collaboration_sharing.hpp"
#include "app/wire/project.hpp"
#include "domain/journal/raw_journal_format.hpp"

namespace morvel::ui {

// The longest recording title, in characters (Unicode scalar values).
inline constexpr std::size_t kShareTitleMaxChars = 120;

inline constexpr char kChoosePermittedProjectText[] = "Choose a permitted project";
inline constexpr char kShareCaptureHeading[] = "Share capture";
inline constexpr char kStartSharingText[] = "Start sharing";
inline constexpr char kShareCancelText[] = "Cancel";
inline constexpr char kShareFromNowText[] = "From now";
inline constexpr char kShareEntireJournalText[] = "Entire retained raw journal";
inline constexpr char kRestrictAccessText[] = "Restrict recording access";
inline constexpr char kSharingUnavailableText[] =
    "Sharing is unavailable while signed out, busy, closing, or after the selected source "
    "changes.";
inline constexpr char kNoPublishableProjectText[] =
    "No project with publishing permission was returned by the service.";
inline constexpr char kCaptureSourceChangedText[] = "The capture source changed.";
inline constexpr char kCaptureEndedText[] =
    "The capture has ended: choose \u201cEntire retained raw journal\u201d to share it.";
inline constexpr char kCheckingSavedUploadsText[] = "Checking saved uploads\u2026";
inline constexpr char kSavedUploadsUnreadText[] =
    "Saved uploads are not read yet: choose \u201cRefresh\u201d in Uploads before sharing.";

// ---- decisions ----

// The chosen project: the first in list order whose id is `selection` and that may be
// published to; none without a selection or a match.
const Project* chosen_share_project(const std::vector<Project>& projects,
                                    const std::optional<std::string>& selection);

// The drop-down's shown text: the chosen project's name, else "Choose a permitted project".
std::string share_project_label(const std::vector<Project>& projects,
                                const std::optional<std::string>& selection);

// The selection after the preselection: kept when present, else the id of the first project
// that may be published to, else none.
std::optional<std::string> preselected_share_project(const std::vector<Project>& projects,
                                                     const std::optional<std::string>& selection);

// The title as it is published: without Unicode white space at either end.
std::string_view trimmed_share_title(std::string_view title);

// The trimmed title holds 1 to 120 characters and no control character (below U+0020, or
// U+007F to U+009F). Text that is not valid UTF-8 is refused.
bool share_title_acceptable(std::string_view title);

// "Start sharing" is enabled.
bool share_start_enabled(bool title_acceptable, bool sharing_allowed, bool project_chosen);

// Two descriptions of a capture source are the same in every field.
bool same_capture_source(const MonitorCaptureSource& a, const MonitorCaptureSource& b);

// The current source of the reviewed monitor when it is still the reviewed one: the same
// journal, monitor, title and health, its committed extent grown or unchanged (a capture
// commits on while the review is open; the share names the journal, not the extent); else
// none.
std::optional<MonitorCaptureSource> matching_capture_source(
    const std::optional<MonitorCaptureSource>& current, const MonitorCaptureSource& reviewed);

// The window's three flags. `upload_held`: the upload part holds the uploader for a saved
// upload that is claimed or under review; `signed_in`: signed in with a publish session.
struct ShareCaptureFlags {
    bool busy = false;     // a publication, a publish request, a pending share start or a review
    bool closing = false;  // the window is closing (an install-and-close among others)
    bool sharing_available = false;
    friend bool operator==(const ShareCaptureFlags&, const ShareCaptureFlags&) = default;
};
ShareCaptureFlags share_capture_flags(bool signed_in, bool source_matches,
                                      bool publish_request_runs, bool publication_present,
                                      bool share_start_pending, bool upload_held, bool closing);

// "From now" is offered while the reviewed capture runs now (`matching` is the reviewed
// monitor's source while it is the reviewed one). A capture that has ended can only be shared
// whole.
struct ShareBoundaryOffer {
    bool from_now_offered = false;
    bool capture_ended = false;  // the reviewed capture is still the source, and has stopped
    friend bool operator==(const ShareBoundaryOffer&, const ShareBoundaryOffer&) = default;
};
ShareBoundaryOffer share_boundary_offer(const std::optional<MonitorCaptureSource>& matching);

// The boundary the window shows as it opens: the operator's last choice (`chosen`), except for
// a capture that had ended already, which the window offers whole. That choice of the window's
// is this window's only: the next one opens with the operator's choice again.
ShareBoundary opening_share_boundary(ShareBoundary chosen, const ShareBoundaryOffer& offer);

// The sentence that holds "Start sharing" back while the chosen boundary cannot be honoured:
// "From now" chosen for a capture that ended while the window was open. The choice stays the
// operator's; empty when there is nothing to say.
std::string_view share_boundary_refusal(ShareBoundary boundary, const ShareBoundaryOffer& offer);

// What the window knows of the catalog's saved uploads, which hold one destination each (a
// service, an organization and a journal recording): a share into a destination held already is
// refused before it starts, not by the catalog once it runs.
enum class SavedUploadsKnown : std::uint8_t {
    NotNeeded,  // no verified account, or no upload storage: the start refuses by itself
    Known,      // read since the review opened, and no upload work ran since
    Ask,        // nothing is read or being read for the review: it asks for the list now
    Reading,    // the list, or other work of the saved uploads, is under way
    Unread,     // asked, and the list is not there (resume work dropped it, or no read began)
    Refused,    // asked, and the catalog refused the list: a read again finds it as it is
};
struct SavedUploadsProbe {
    bool account_bound = false;        // a verified account binding
    bool upload_state = false;         // the saved uploads' bookkeeping exists
    bool storage_unavailable = false;  // it cannot exist: no local data folder
    bool same_account = false;         // the bookkeeping follows the bound account
    bool idle = false;                 // no read, resume work or review of a saved upload runs
    bool catalog_open = false;         // its catalog worker is there, the one that read the list
    bool asked = false;                // a read of the list began since the review opened
    bool failure_kept = false;         // the bookkeeping keeps the text of a failure
    bool list_refused = false;         // that failure is the catalog's refusal of the list
};
SavedUploadsKnown saved_uploads_known(const SavedUploadsProbe& probe);

// The saved upload whose destination is the share's: the catalog's destination key of the
// share (`service`, `organization`, the reviewed journal's `recording` in hex) and the
// entry's are the same. None when there is none or `recording` is no journal identity.
const CatalogEntry* saved_upload_at_destination(const std::vector<CatalogEntry>& saved,
                                                std::string_view service,
                                                std::string_view organization,
                                                std::string_view recording);

// What the sentence of a held destination says besides the saved upload that holds it.
struct HeldDestinationFacts {
    bool own = false;                 // the saved upload is the verified account's
    bool capture_running = false;     // the reviewed capture still writes its journal
    bool other_organization = false;  // a project of another organization may be published to
};

// The sentence that refuses a share into the destination of `held`: which saved upload holds it
// and how it goes on (its "Review…" in Uploads once the capture has ended, or its own account
// signing in); a recording already published has nothing to go on with. The verified account's
// own upload is named by its title and project; another account's upload is only said to be
// there, since the signed-in account may not see what that account publishes. A project of
// another organization, when there is one to publish to, takes the capture.
std::string held_destination_text(const CatalogEntry& held, const HeldDestinationFacts& facts);

// Whether the saved uploads let "Start sharing" be offered, and the line above the action row
// that says why not (empty when none). A share into a destination no saved upload holds is
// still refused while the catalog has no room for another saved upload (`catalog_full`). A list
// the catalog refused is said by the catalog's own text (`catalog_refusal`, as Uploads shows
// it), since reading it again cannot help.
struct ShareDestinationCheck {
    bool clear = true;
    std::string line;
    bool attention = false;  // the line is a refusal, not a wait
    friend bool operator==(const ShareDestinationCheck&, const ShareDestinationCheck&) = default;
};
ShareDestinationCheck share_destination_check(SavedUploadsKnown known, const CatalogEntry* held,
                                              const HeldDestinationFacts& facts,
                                              bool catalog_full = false,
                                              std::string_view catalog_refusal = {});

// Whether the catalog's saved uploads, as listed, leave no room for another one: the catalog
// is full, and too few of them are complete for the new one to take their place.
bool saved_uploads_full(const std::vector<CatalogEntry>& saved);

// How a share begins: the whole retained journal at once from its first byte, or from the
// journal's position at a sharing request id it hands out, once the journal reaches it.
enum class ShareStartKind : std::uint8_t { EntireJournalNow, FromSharingMarker };
ShareStartKind share_start_kind(ShareBoundary boundary);

// ---- the window ----

// What "Start sharing" hands to the host: the reviewed source, the chosen project, the
// trimmed title and the two options, copied as they were.
struct ShareCaptureRequest {
    MonitorCaptureSource source;
    Project project;
    std::string title;
    ShareBoundary boundary = ShareBoundary::FromNow;
    bool restrict_access = false;
};
struct ShareCaptureCancel {};
// The window's outcome in one frame; the host empties it before drawing.
using ShareCaptureOutcome = std::variant<std::monostate, ShareCaptureCancel, ShareCaptureRequest>;

// What the host gives the window every frame.
struct ShareCaptureInputs {
    std::string_view source_name;
    std::optional<Position> committed;  // only while the reviewed source is unchanged
    const std::vector<Project>* loaded_projects = nullptr;
    std::string_view project_label;
    ShareCaptureFlags flags;
    const MonitorCaptureSource* reviewed_source = nullptr;  // copied into a start
    ShareBoundaryOffer boundary;
    ShareDestinationCheck destination;
};

// The entries of the "Project" drop-down: one per project that may be published to.
void show_share_project_choices(const std::vector<Project>& projects,
                                std::optional<std::string>& selection);

// The bottom row: "Start sharing" and "Cancel"; writes `outcome` when either is pressed.
void show_share_capture_actions(const std::vector<Project>& projects,
                                const std::optional<std::string>& selection,
                                const std::string& title, ShareBoundary boundary,
                                bool restrict_access, bool sharing_allowed,
                                ShareCaptureOutcome& outcome, const MonitorCaptureSource& source);

// Project, title, boundary and restriction controls; "From now" can be chosen only while
// `from_now_offered`. A choice of the operator's is kept as the one later windows open with.
void share_capture_form(bool editable, const std::vector<Project>& projects,
                        std::string_view project_label, CollaborationViewState& view,
                        bool from_now_offered = true);

// The lines of the scrolled part above the form: the source, its committed extent and what is
// rechecked at the start.
void share_capture_source_lines(const ShareCaptureInputs& in);
// The lines of the scrolled part below the form: what sharing exposes, and why it is not
// available.
void share_capture_notes(const ShareCaptureInputs& in, const CollaborationViewState& view);

// The scrolled part: the source, the form and what sharing exposes.
void share_capture_body(const ShareCaptureInputs& in, CollaborationViewState& view);

// The whole body of the panel at `width` points: heading, scrolled part, separator, the
// refusal line of the last start, the line of the saved uploads and the action row.
void show_share_capture_dialog(float width, const ScreenRect& screen_rect,
                               const ShareCaptureInputs& in, CollaborationViewState& view,
                               ShareCaptureOutcome& outcome);

}  // namespace morvel::ui
