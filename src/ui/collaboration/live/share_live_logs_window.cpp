/*
 * Draws the window's content anew each frame: heading, monitor title, a scroll area with the body,
 * then the button row below it. The body branch is chosen by the rules' `share_live_body` from the
 * share, sign-in and capture state, and the tail with attention or status text follows whichever
 * branch ran. Clicks do no work here; they write an action into `slot`, where a later write in the
 * same frame replaces an earlier one, which is why the form returns early after some writes. The
 * form settles the draft's project first, since the drop-down, the teammate request and the list
 * read that selection.
 */
#include "ui/collaboration/live/share_live_logs_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/collaboration/live/live_sharing_attention.hpp"
#include "ui/collaboration/live/live_window_parts.hpp"
#include "ui/collaboration/live/share_live_rules.hpp"
#include "ui/collaboration/live/teammate_picker.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/data_labels.hpp"
#include "ui/widgets/text_elide.hpp"

namespace morvel::ui {

namespace {

constexpr ImU32 kStatusGrey = palette::rgb(183, 183, 183);

bool signed_in(const CollaborationReadState& reads) {
    return reads.sign_in_credential != nullptr;
}

// A projects read runs or is due: a read that is not a remote view's, or the reload.
bool projects_read_in_flight(const CollaborationReadState& reads) {
    // Covers both a read already running and a reload still to come, so the form says "Loading
    // projects…" rather than claiming that no project may be published to.
    return (reads.pending_read && !reads.pending_read->remote_view) || reads.projects_reload;
}

void caption(const char* text) {
    ImGui::PushFont(find_font(FontFamily::InterMedium, 12.0f));
    ImGui::TextUnformatted(text);
    ImGui::PopFont();
}

// The colour hangs on the exact word "Accepted" that `recipient_status_word` returns; changing the
// word in one place alone would turn accepted rows grey.
void recipient_status_row(std::string_view word, std::string_view name) {
    const ImU32 colour = word == "Accepted" ? palette::kAccent : kStatusGrey;
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // The end pointer is passed because a string_view need not end in a NUL.
    ImGui::TextUnformatted(word.data(), word.data() + word.size());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    live_one_line_label(name, palette::kLightText);
}

void team_refresh_actions(LiveSharingWindowAction& slot) {
    if (ImGui::Button("Open team settings"))
        slot = CollaborationCommand{collaboration_command::OpenTeamSettings{}};
    ImGui::SameLine();
    if (ImGui::Button("Refresh projects"))
        slot = CollaborationCommand{collaboration_command::RefreshProjects{}};
}

// Asks for the first page again without touching `teammates_requested_for`. The marker already
// names this project when the buttons show, so the automatic request would not run a second time.
void teammate_refresh_actions(LiveSharingWindowAction& slot, const std::string& project_id) {
    if (ImGui::Button("Open team settings"))
        slot = CollaborationCommand{collaboration_command::OpenTeamSettings{}};
    ImGui::SameLine();
    if (ImGui::Button("Refresh teammates"))
        slot = LiveSharingAction{live_sharing_action::LoadTeammates{project_id}};
}

// Steps 6 to 12 of the body: the project, then the teammates.
void share_live_form(const LiveSharingState& live, const CollaborationReadState& reads,
                     LiveSharingWindowAction& slot, LiveShareDraft& draft) {
    muted_label(
        "Teammates who accept can read new logs from this monitor, including rows hidden by "
        "filters.");
    live_gap(6.0f);
    // Must run before the selection is read. Afterwards the selection is either empty or a loaded
    // project with `can_publish`, so no teammates are requested for a project that has gone or
    // lost its permission.
    settle_share_project(draft, reads.loaded_projects, reads.selected_project);
    const bool any_publishable = !publishable_projects(reads.loaded_projects).empty();
    const bool in_flight = projects_read_in_flight(reads);
    if (any_publishable) {
        caption("Project");
        share_project_choices(reads, draft);
    } else {
        muted_label(in_flight ? "Loading projects\u2026"
                              : "Choose a project where you have permission to publish logs.");
    }
    if (reads.projects_has_more) {
        ImGui::BeginDisabled(in_flight);
        const bool more = ImGui::Button("More projects");
        ImGui::EndDisabled();
        // A disabled ImGui button already returns false; the second test restates the condition at
        // the point of the write.
        if (more && !in_flight) {
            slot = CollaborationCommand{collaboration_command::LoadMoreProjects{}};
            // Without this return the automatic teammate request below could replace
            // LoadMoreProjects in the slot. That request is not lost: its marker is still unset,
            // so it falls due in a later frame.
            return;
        }
    }
    // Reached with nothing to publish to and no read that might change that, so an error and the
    // ways out are shown instead of an empty form.
    if (!any_publishable && !in_flight) {
        if (reads.last_error)
            live_sharing_attention_section(format_service_error(*reads.last_error));
        team_refresh_actions(slot);
        return;
    }
    // Still empty when several projects qualify and none is the browser's: with two publishable
    // projects the form ends at the drop-down until the user picks one.
    if (!draft.selected_project_id)
        return;
    const std::string project = *draft.selected_project_id;
    live_gap(8.0f);
    caption("Teammates");
    const bool busy = live_worker_busy(live);
    // Loading starts by itself, with no button. While the worker is busy the marker stays as it
    // is, so the request waits and is tested again next frame.
    if (teammates_request_due(draft, busy)) {
        // Marked in the same step as the request; otherwise the request would be due again in each
        // frame in which the worker is idle.
        draft.teammates_requested_for = project;
        slot = LiveSharingAction{live_sharing_action::LoadTeammates{project}};
        return;
    }
    switch (team_list_shown(live, project, busy)) {
        case TeamListShown::List:
            teammate_rows_viewport(kTeammateRowHeight, live.members, draft.selected_teammates,
                                   live_share_recipient_limit(reads.server_info));
            // The rows already loaded stay on screen while the next page is fetched, because
            // `team_list_shown` tests for members before it tests for a busy worker.
            if (live.members_next_after) {
                ImGui::BeginDisabled(busy);
                const bool more = ImGui::Button("More teammates");
                ImGui::EndDisabled();
                if (more && !busy)
                    slot = LiveSharingAction{live_sharing_action::LoadMoreTeammates{project}};
            }
            break;
        case TeamListShown::Loading:
            muted_label("Loading teammates\u2026");
            break;
        case TeamListShown::Unavailable:
            muted_label(team_list_unavailable_text(live));
            teammate_refresh_actions(slot, project);
            break;
    }
}

// Drawn after every branch: the attention section, or the status text of no share.
void share_live_tail(const LiveSharingState& live, const CollaborationReadState& reads,
                     const LiveShareDraft& draft, LiveSharingWindowAction& slot,
                     bool& close_request) {
    // An attention text takes the place of the status text; the two are not shown together.
    if (const std::optional<std::string> attention = live_attention_text(live)) {
        live_sharing_attention_section(*attention);
        // The button is laid out only when the first test holds, because `&&` skips the ImGui call
        // otherwise.
        if (offers_organization_server(reads.server_info) &&
            ImGui::Button("Connect Organization Server\u2026")) {
            slot = CollaborationCommand{collaboration_command::OpenLoginWindow{
                collaboration_command::ServerChoice::SelfHosted}};
            close_request = true;
        }
        return;
    }
    if (const std::optional<std::string_view> status =
            share_live_status_text(live, !draft.selected_teammates.empty()))
        muted_label(*status);
}

}  // namespace

// A screen 400 wide gives 328, one 1000 wide is capped at 440, and one 200 wide gives 128, which
// is raised to 160.
float share_live_content_width(float screen_width) {
    return std::clamp(screen_width - 72.0f, 160.0f, 440.0f);
}

void share_live_logs_window(float screen_height, const LiveSharingState& live,
                            LiveShareDraft& draft, const std::optional<LiveCaptureSource>& current,
                            const CollaborationReadState& reads, LiveSharingWindowAction& slot,
                            bool& close_request) {
    // Worked out once and handed to both the body and the button row, so the form and the invite
    // button go by the same answer within a frame.
    const bool matches = live_capture_matches(current, draft.capture_source);
    window_heading_label(live.share ? kLiveSharingHeading : kShareLiveHeading);
    live_one_line_label(draft.monitor_title, palette::kAccent);
    live_gap(6.0f);
    // A screen 600 high leaves 425 for the body; one 200 high would leave 25 and gets the minimum
    // of 64.
    const float body_height = std::max(screen_height - 175.0f, 64.0f);
    bounded_scroll_area(
        "##share_live_body", body_height,
        [&] { share_live_body(live, reads, slot, close_request, matches, draft); }, 64.0f);
    live_gap(6.0f);
    ImGui::Separator();
    invite_teammates_button(live, slot, reads, matches, draft, close_request);
}

void share_live_body(const LiveSharingState& live, const CollaborationReadState& reads,
                     LiveSharingWindowAction& slot, bool& close_request, bool capture_matches,
                     LiveShareDraft& draft) {
    // The test for a share comes first, so `live.share` is not dereferenced when it is empty.
    const bool no_invitations = !live.share || live.share->sent_invitations.empty();
    // Calls the four-argument overload from the rules, which only decides; this six-argument one
    // draws.
    switch (share_live_body(live.share.has_value(), no_invitations, signed_in(reads),
                            capture_matches)) {
        // `live.share` can be dereferenced here: the rule returns Recipients only for an active
        // share with at least one invitation.
        case ShareLiveBody::Recipients:
            for (const LiveInvitation& invitation : live.share->sent_invitations) {
                // Scopes ImGui ids inside the row to the recipient, so rows with equal names do
                // not clash.
                ImGui::PushID(invitation.recipient_id.c_str());
                recipient_status_row(recipient_status_word(invitation.status),
                                     recipient_label(live.members, invitation.recipient_id));
                ImGui::PopID();
            }
            break;
        case ShareLiveBody::Starting:
            muted_label(live.status_text ? std::string_view(*live.status_text)
                                         : std::string_view("Starting your live stream\u2026"));
            break;
        case ShareLiveBody::SignedOut:
            muted_label("Sign in to invite teammates to this monitor.");
            if (primary_action_button("Open account")) {
                // The account screen is asked for and this window closed in the same frame.
                slot = CollaborationCommand{collaboration_command::OpenProfileAccount{}};
                close_request = true;
            }
            break;
        case ShareLiveBody::CaptureMismatch:
            muted_label("Start a local capture, then open Share live on that monitor.");
            break;
        case ShareLiveBody::Form:
            share_live_form(live, reads, slot, draft);
            break;
    }
    share_live_tail(live, reads, draft, slot, close_request);
}

void share_project_choices(const CollaborationReadState& reads, LiveShareDraft& draft) {
    // Looked up before the popup opens because the closed combo shows it too.
    const std::string shown = share_project_choice_text(draft, reads.loaded_projects);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    // EndCombo may be called only when the combo is open, hence the return before it.
    if (!text_combo("##share_project", shown))
        return;
    for (const Project* project : publishable_projects(reads.loaded_projects))
        share_project_choice(draft, *project);
    ImGui::EndCombo();
}

void share_project_choice(LiveShareDraft& draft, const Project& project) {
    const bool selected = draft.selected_project_id == project.id;
    const float start = ImGui::GetCursorPosX();
    const float width = ImGui::GetContentRegionAvail().x;
    // The text after "##" is hidden by ImGui and serves only as the id, so two projects of the
    // same name remain separate entries.
    const std::string id = "##project_" + project.id;
    // The Selectable spans the full width with no visible label, making the whole line clickable;
    // the name is then drawn at the saved start column. A name that itself contains "##" is
    // therefore shown in full.
    if (ImGui::Selectable(id.c_str(), selected, 0, ImVec2(width, 0.0f)))
        select_share_project(draft, project.id);
    // The name drawn over the entry as data, cut to one line.
    ImGui::SameLine(start);
    const std::string name =
        elide_to_width(ImGui::GetFont(), ImGui::GetFontSize(), project.name, std::max(width, 1.0f));
    ImGui::TextUnformatted(name.data(), name.data() + name.size());
}

}  // namespace morvel::ui
