// The decisions of the "Share live logs" window and its teammate picker, apart from the
// drawing: which body branch shows, which project is selected, when the first page of
// teammates is asked for, the recipient limit and the rows it disables, the button texts and
// the text the attention section shows.
//
// Of LiveSharingState's texts, `error_text` is the action error (refusals of what the windows
// recorded), `send_retry_text` the share error (the last failed send of the share's
// invitations) and `inbox_text` the invitation error (the last failed inbox poll).
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/collaboration/live/live_share_draft.hpp"
#include "app/collaboration/live/live_sharing_state.hpp"
#include "app/wire/listing.hpp"
#include "app/wire/project.hpp"

namespace morvel::ui {

inline constexpr char kShareLiveHeading[] = "Share live logs";
inline constexpr char kLiveSharingHeading[] = "Live sharing";

// The first branch of the body whose condition holds.
enum class ShareLiveBody {
    Recipients,       // a share is active and has invitations
    Starting,         // a share is active without invitations yet
    SignedOut,        // "Open account"
    CaptureMismatch,  // the capture changed or stopped since the window opened
    Form,
};
ShareLiveBody share_live_body(bool share_active, bool invitations_empty, bool signed_in,
                              bool capture_matches);

// The only way the screens change the selected project: a different value (absent included)
// also drops the ticks and the requested-teammates marker.
void select_share_project(LiveShareDraft& draft, const std::optional<std::string>& project_id);

// The project selection of every frame: a selected project that is gone or lost publishing
// is cleared; with none selected, the browser's project when it may be published to, else
// the only project that may be.
void settle_share_project(LiveShareDraft& draft, const std::vector<Project>& projects,
                          const std::optional<Project>& browser_project);

// The loaded projects the operator may publish to, in loaded order.
std::vector<const Project*> publishable_projects(const std::vector<Project>& projects);

// The drop-down's shown text: the selected project's name among all loaded projects, else
// "Choose a project".
std::string share_project_choice_text(const LiveShareDraft& draft,
                                      const std::vector<Project>& projects);

// The first page of the selected project's teammates is asked for by the window itself when
// it was not asked for this project yet and the live worker is idle.
bool teammates_request_due(const LiveShareDraft& draft, bool live_worker_busy);

// How the teammate section shows below the caption "Teammates".
enum class TeamListShown { List, Loading, Unavailable };
TeamListShown team_list_shown(const LiveSharingState& live, const std::string& selected_project,
                              bool live_worker_busy);
// "No other team members are available to invite." or, after an error, "The team list could
// not be loaded.".
std::string_view team_list_unavailable_text(const LiveSharingState& live);

// The smaller of the service's limit and 50; 50 without a server description.
std::size_t live_share_recipient_limit(const std::optional<ServerInfo>& server);

// A row is enabled when it is ticked or fewer than `limit` teammates are ticked.
bool teammate_row_enabled(bool ticked, std::size_t selected_count, std::size_t limit);
// "Invite up to {n} teammates at a time".
std::string teammate_limit_tooltip(std::size_t limit);

// A tick appends the id; an untick removes every occurrence, keeping the others' order.
void apply_teammate_tick(std::vector<std::string>& selected, const std::string& principal_id,
                         bool ticked);

// "Send invitation", "Invite 1 teammate" or "Invite {n} teammates".
std::string invite_button_text(std::size_t selected_count);
bool invite_button_enabled(bool capture_matches, const LiveShareDraft& draft,
                           const std::optional<ResourceId>& team_project, bool live_worker_busy);

// "Invited", "Accepted" or "Declined".
std::string_view recipient_status_word(InvitationStatus status);
// The loaded member's shown name; a recipient who is not a loaded member by the principal
// label, never by the bare identifier.
std::string recipient_label(const std::deque<StreamMember>& members,
                            std::string_view principal_id);
// A teammate's shown name: the display name unless it looks like an identifier.
std::string teammate_label(const StreamMember& member);

// The action error, else the share error, else the invitation error.
std::optional<std::string> live_attention_text(const LiveSharingState& live);

// The status line under the body while no share is active: the status text of live sharing
// ("Live sharing stopped.", "Invitation declined.", "Live stream dismissed." …). A text that
// tells of a share under way ("Preparing live monitor…", "Live monitor shared.", "Stopping
// live sharing…") is only left over once no share is active (its share ended with an error,
// which has since been cleared), and is not shown. Once teammates are ticked for the next share
// (`next_share_begun`) the status of the last one is not that share's and goes.
std::optional<std::string_view> share_live_status_text(const LiveSharingState& live,
                                                       bool next_share_begun);

// "Connect Organization Server…" is offered beside an attention text only on a loaded trial
// server description.
bool offers_organization_server(const std::optional<ServerInfo>& server);

// Whether a `morvel-live-sharing` worker runs that the windows wait for.
bool live_worker_busy(const LiveSharingState& live);

}  // namespace morvel::ui
