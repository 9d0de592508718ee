/*
 * Holds the window's decisions as functions of the state passed in, without drawing. Three of them
 * write: `select_share_project` and `settle_share_project` to the draft, `apply_teammate_tick` to
 * the list of ticks. The ticks and the requested marker belong to the selected project, so a
 * change of project drops both. In a frame the project is settled first, then the teammate request
 * is tested, then the list state is chosen, and the invite button is judged last.
 */
#include "ui/collaboration/live/share_live_rules.hpp"

#include <algorithm>

#include "app/collaboration/live/live_sharing_pump.hpp"
#include "ui/collaboration/shown_names.hpp"

namespace morvel::ui {

namespace {

// The pointer leads into `projects` and holds only as long as that vector is unchanged.
const Project* find_project(const std::vector<Project>& projects, std::string_view id) {
    const auto found = std::find_if(projects.begin(), projects.end(),
                                     [&](const Project& project) { return project.id == id; });
    return found == projects.end() ? nullptr : &*found;
}

// A project missing from the list counts the same as one without permission.
bool publishable(const std::vector<Project>& projects, std::string_view id) {
    const Project* project = find_project(projects, id);
    return project != nullptr && project->can_publish;
}

}  // namespace

// The order of the tests is the rule. An active share wins over the rest, so its recipients stay
// visible even after signing out or when the capture no longer matches.
ShareLiveBody share_live_body(bool share_active, bool invitations_empty, bool signed_in,
                              bool capture_matches) {
    if (share_active)
        return invitations_empty ? ShareLiveBody::Starting : ShareLiveBody::Recipients;
    if (!signed_in)
        return ShareLiveBody::SignedOut;
    if (!capture_matches)
        return ShareLiveBody::CaptureMismatch;
    return ShareLiveBody::Form;
}

void select_share_project(LiveShareDraft& draft, const std::optional<std::string>& project_id) {
    // Choosing the same project again must change nothing: the ticks would otherwise be lost by
    // clicking the entry that is already selected.
    if (draft.selected_project_id == project_id)
        return;
    draft.selected_teammates.clear();
    draft.teammates_requested_for.reset();
    draft.selected_project_id = project_id;
}

void settle_share_project(LiveShareDraft& draft, const std::vector<Project>& projects,
                          const std::optional<Project>& browser_project) {
    if (draft.selected_project_id) {
        if (publishable(projects, *draft.selected_project_id))
            return;
        // Goes on rather than returning, so a replacement can be found in the same frame. If the
        // selected A lost its permission, the browser shows none and only C may be published to, C
        // is selected now, without A's ticks.
        select_share_project(draft, std::nullopt);
    }
    // Permission is taken from the loaded list, not from the browser's own copy of the project.
    if (browser_project && publishable(projects, browser_project->id)) {
        select_share_project(draft, browser_project->id);
        return;
    }
    const std::vector<const Project*> choices = publishable_projects(projects);
    // With two or more choices nothing is guessed and the selection stays empty for the user to
    // make.
    if (choices.size() == 1)
        select_share_project(draft, choices.front()->id);
}

// The pointers lead into `projects`, so the result must not outlive it or a change to it.
std::vector<const Project*> publishable_projects(const std::vector<Project>& projects) {
    std::vector<const Project*> out;
    for (const Project& project : projects) {
        if (project.can_publish)
            out.push_back(&project);
    }
    return out;
}

std::string share_project_choice_text(const LiveShareDraft& draft,
                                      const std::vector<Project>& projects) {
    if (draft.selected_project_id) {
        if (const Project* project = find_project(projects, *draft.selected_project_id))
            return project->name;
    }
    return "Choose a project";
}

// An empty marker differs from a selected id, so the first frame after a change of project is due
// as soon as the worker is idle.
bool teammates_request_due(const LiveShareDraft& draft, bool live_worker_busy) {
    return draft.selected_project_id &&
           draft.teammates_requested_for != draft.selected_project_id && !live_worker_busy;
}

TeamListShown team_list_shown(const LiveSharingState& live, const std::string& selected_project,
                              bool live_worker_busy) {
    // Comparing the project id keeps members loaded for a previous project from showing under the
    // new one.
    if (live.members_project_id == selected_project && !live.members.empty())
        return TeamListShown::List;
    return live_worker_busy ? TeamListShown::Loading : TeamListShown::Unavailable;
}

std::string_view team_list_unavailable_text(const LiveSharingState& live) {
    if (live.error_text || live.send_retry_text || live.inbox_text)
        return "The team list could not be loaded.";
    return "No other team members are available to invite.";
}

std::size_t live_share_recipient_limit(const std::optional<ServerInfo>& server) {
    if (!server)
        return kLiveShareMaxRecipients;
    // The minimum is taken in 64 bits before the cast, so a huge service limit cannot be cut to a
    // wrong small number. A limit of 20 gives 20 and one of 500 gives 50; 0 leaves no unticked row
    // enabled.
    return static_cast<std::size_t>(std::min<std::uint64_t>(
        server->limits.live_share_max_recipients, kLiveShareMaxRecipients));
}

// With a limit of 3 and 3 ticked, the other rows are disabled while the ticked ones can still be
// unticked.
bool teammate_row_enabled(bool ticked, std::size_t selected_count, std::size_t limit) {
    return ticked || selected_count < limit;
}

std::string teammate_limit_tooltip(std::size_t limit) {
    return "Invite up to " + std::to_string(limit) + " teammates at a time";
}

void apply_teammate_tick(std::vector<std::string>& selected, const std::string& principal_id,
                         bool ticked) {
    if (ticked) {
        // Does not look for duplicates; the picker passes true only for a row that was not in the
        // list before.
        selected.push_back(principal_id);
        return;
    }
    std::erase(selected, principal_id);
}

std::string invite_button_text(std::size_t selected_count) {
    if (selected_count == 0)
        return "Send invitation";
    if (selected_count == 1)
        return "Invite 1 teammate";
    return "Invite " + std::to_string(selected_count) + " teammates";
}

// The teammates must have been loaded for the project now selected. The test for a selection comes
// before the comparison because two empty optionals would compare equal.
bool invite_button_enabled(bool capture_matches, const LiveShareDraft& draft,
                           const std::optional<ResourceId>& team_project, bool live_worker_busy) {
    return capture_matches && draft.selected_project_id &&
           team_project == draft.selected_project_id && !draft.selected_teammates.empty() &&
           !live_worker_busy;
}

std::string_view recipient_status_word(InvitationStatus status) {
    switch (status) {
        case InvitationStatus::Accepted:
            return "Accepted";
        case InvitationStatus::Declined:
            return "Declined";
        // Pending shares the final return with values outside the enum, so the function has a
        // result for each input.
        case InvitationStatus::Pending:
            break;
    }
    return "Invited";
}

std::string recipient_label(const std::deque<StreamMember>& members,
                            std::string_view principal_id) {
    const auto found =
        std::find_if(members.begin(), members.end(),
                     [&](const StreamMember& member) { return member.principal_id == principal_id; });
    return found == members.end() ? unnamed_principal_label(principal_id) : teammate_label(*found);
}

std::string teammate_label(const StreamMember& member) {
    return shown_name(member.display_name, kTeamMemberName);
}

std::optional<std::string> live_attention_text(const LiveSharingState& live) {
    if (live.error_text)
        return live.error_text;
    if (live.send_retry_text)
        return live.send_retry_text;
    return live.inbox_text;
}

std::optional<std::string_view> share_live_status_text(const LiveSharingState& live,
                                                       bool next_share_begun) {
    // The test of `status_text` stands before the dereferences below.
    if (live.share || !live.status_text || next_share_begun)
        return std::nullopt;
    // Matches whole texts against the shared constants, so a status set with different wording
    // would not be filtered out.
    for (const std::string_view under_way :
         {kLiveSharePreparingText, kLiveShareStoppingText, kLiveMonitorSharedText})
        if (*live.status_text == under_way)
            return std::nullopt;
    // The view points into `live.status_text` and must be used before that changes.
    return *live.status_text;
}

bool offers_organization_server(const std::optional<ServerInfo>& server) {
    return server && server->deployment_mode == DeploymentMode::Trial;
}

bool live_worker_busy(const LiveSharingState& live) {
    return live.members_worker.has_value();
}

}  // namespace morvel::ui
