// The Account & Team window: the collaboration half of the Profile & account view. The view
// draws framed cards and calls the window once per card, each time for one section; every
// call reads the view state, the reads, the sign-in status and the administration state,
// draws, and gives the commands its controls produced in this frame, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/collaboration_command.hpp"
#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "ui/collaboration/account_connection.hpp"

namespace morvel::ui {

// The section one call draws.
enum class AccountTeamSection : std::uint8_t {
    Account = 0,
    Organization = 1,
    YourInvitations = 2,
    TeamMembers = 3,
};

// What the host hands over besides the view state: the reads, the administration state, the
// account facts (sign-in status, verified principal, server kind, read busy) and whether the
// application is closing. The account options menu belongs to the main window, which draws it
// with the section's command list and enabled flag.
struct AccountTeamContext {
    const CollaborationReadState* reads = nullptr;
    const AdministrationState* administration = nullptr;
    const ConnectionFacts* facts = nullptr;
    bool exit_pending = false;
    std::function<void(CollaborationCommands& commands, bool enabled)> account_options_menu;
    float account_options_width = 120.0f;  // the menu button's width
    // Hands the https address of an invitation's web-mail draft to the program's browser
    // opener; false when the opener could not be started (one that fails later marks the
    // invitation's draft as failed). Unset: nothing can be opened.
    std::function<bool(const std::string& url, const ResourceId& invitation_id)> open_draft;
    // The text the frame puts on the window system's clipboard (null: no clipboard).
    std::optional<std::string>* clipboard_text = nullptr;
    // The frame's command list as queued so far (null: none), for the requests that start
    // only while the frame holds no other command.
    const CollaborationCommands* frame_commands = nullptr;
    // Requests a section makes by itself that wait for the frame's clicks: the frame queues
    // them after every card was drawn, and only when it holds no other command (null: they
    // go with the section's own commands).
    CollaborationCommands* waiting_requests = nullptr;
};

// The waiting requests recorded into the frame's list when it holds no other command, else
// dropped (the section asks again in the next frame); `waiting` is emptied.
void queue_waiting_requests(CollaborationViewState& view, CollaborationCommands& waiting,
                            CollaborationCommands& frame);

// Whether the frame holds a command already: in `section` (the calling section's own list)
// or in the frame's list.
bool frame_holds_commands(const AccountTeamContext& context, const CollaborationCommands& section);

// Draws `section` and gives the commands it produced; the list starts empty in every call.
CollaborationCommands account_team_window(CollaborationViewState& view, AccountTeamSection section,
                                          const AccountTeamContext& context);

// account_team_window, then its commands appended in order to the frame's list.
void show_account_team_panel(CollaborationViewState& view, AccountTeamSection section,
                             const AccountTeamContext& context, CollaborationCommands& frame);

// The body of one section card: the heading row (icon box and title), then the section of
// card index 0 (Organization), 1 (Team members) or 2 (Your invitations).
void account_team_section_body(int card_index, const char* title, CollaborationViewState& view,
                               const AccountTeamContext& context, CollaborationCommands& frame);

// The body of the notice card for an operator without organizations: the banner, then the
// Organization section.
void organization_notice_body(CollaborationViewState& view, const AccountTeamContext& context,
                              CollaborationCommands& frame);

// A submitted access change waits for its receipt check (its reply was lost); the members and
// access window keeps it with "Retry change". The administration's error is that change's, not
// the teams', and reading the teams anew would forget the change, so the team controls wait.
bool access_change_awaits_receipt(const AdministrationState& administration);

// The controls of the Organization, Your invitations and Team members sections may queue
// work: no exit pending, no administration work running, the members window closed, no access
// change waiting for its receipt check.
bool team_controls_enabled(bool exit_pending, const AdministrationState& administration,
                           bool access_window_open);

// The organization the sections work on: the explicit choice, else the organization of the
// project open in the browser, else the only organization of a one-page first list. None
// without a session or current, error-free, loaded organization data.
const Organization* selected_organization(const CollaborationViewState& view,
                                          const CollaborationReadState& reads,
                                          const AdministrationState& administration);

// The banner illustration's width for the available width, or none when it is left out.
std::optional<float> notice_illustration_width(float available_width);
// Its height: 90 points, 44 when narrower than 80.
float notice_illustration_height(float illustration_width);

}  // namespace morvel::ui
