#include "app/collaboration/collaboration_view_state.hpp"

#include <utility>
#include <variant>

namespace morvel {

void reset_collaboration_view_state(CollaborationViewState& state) {
    state.view_state_serial.reset();
    state.export_focus_return = kNoWidget;
    state.download_review_target.reset();
    state.loaded_search_text.clear();
    state.loaded_search_levels = LogLevelSet::all();
    state.whole_recording_search_query.reset();
    state.inspected_record.reset();
    state.frozen_export_selection.reset();
    state.export_details_open = false;
    state.collaboration_panel_open = false;
    state.last_read_request_at.reset();
    state.top_visible_record.reset();
    state.applied_presenter_anchor.reset();
}

bool keep_share_form_for_account(CollaborationViewState& state,
                                 const std::optional<AccountBinding>& account,
                                 std::string_view proposed_title) {
    if (!account || state.share_form_account == account)
        return false;
    const bool another = state.share_form_account.has_value();
    state.share_form_account = account;
    if (!another)
        return false;
    state.share_project_id.reset();
    state.share_recording_title = std::string(proposed_title);
    state.share_boundary = ShareBoundary::FromNow;
    state.share_boundary_chosen = ShareBoundary::FromNow;
    state.share_restrict_access = false;
    return true;
}

bool draft_has_unsaved_edits(const std::optional<AccessEditDraft>& draft) {
    return draft && draft->edited != draft->baseline;
}

AccessGuardStep access_guard_step(const std::optional<AccessEditDraft>& draft,
                                  bool change_awaits_receipt,
                                  const AccessNavigationRequest& request) {
    using R = AccessNavigationRequest;
    const auto* select = std::get_if<R::SelectMember>(&request.value);
    if (select && draft && draft->member_id == select->principal_id)
        return AccessGuardStep::Ignore;
    const bool reads_anew = std::holds_alternative<R::PageRequest>(request.value) ||
                            std::holds_alternative<R::OpenAdministration>(request.value);
    if (change_awaits_receipt && reads_anew)
        return AccessGuardStep::Hold;
    return draft_has_unsaved_edits(draft) ? AccessGuardStep::Park : AccessGuardStep::Apply;
}

std::optional<std::string> held_opening_text(const CollaborationCommand& command,
                                             const std::optional<AdministrationScope>& shown) {
    namespace cmd = collaboration_command;
    std::string opening;
    std::string_view name;
    if (const auto* project = std::get_if<cmd::OpenProjectAdministration>(&command)) {
        if (shown == AdministrationScope::project(ResourceId(project->organization_id),
                                                  ResourceId(project->project_id)))
            return std::nullopt;
        opening = "Project settings";
        name = project->project_name;
    } else if (const auto* access = std::get_if<cmd::OpenRecordingAdministration>(&command)) {
        const Recording& recording = access->recording;
        if (shown == AdministrationScope::recording(recording.organization_id, recording.project_id,
                                                    recording.id))
            return std::nullopt;
        opening = "Recording access";
        name = recording.title;
    } else {
        return std::nullopt;
    }
    if (!name.empty())
        opening.append(" for ").append(name);
    return opening + " did not open while this change\u2019s result is unknown.";
}

void drop_access_draft(CollaborationViewState& state) {
    state.access_edit_draft.reset();
    state.reviewed_access_change.reset();
    state.pending_access_navigation.reset();
    state.access_notice.reset();
    state.held_access_opening.reset();
}

void park_access_request(CollaborationViewState& state, AccessNavigationRequest request) {
    state.pending_access_navigation = std::move(request);
    state.unsaved_prompt_return_focus = kNoWidget;
}

void reset_access_window_state(CollaborationViewState& state) {
    state.members_access_window_open = false;
    drop_access_draft(state);
    state.scroll_to_draft_member = false;
    state.access_window_return_focus = kNoWidget;
    state.review_prompt_return_focus = kNoWidget;
    state.unsaved_prompt_return_focus = kNoWidget;
    state.access_close_button_id = kNoWidget;
}

void note_refusal_origin(CollaborationViewState& state, CollaborationWindow window) {
    state.refusal_origin = window;
    if (state.refusal_line && state.refusal_line->window == window)
        state.refusal_line.reset();
}

void record_refusal(CollaborationViewState& state, const std::string& text,
                    AccountMessageSource source) {
    if (state.refusal_origin == CollaborationWindow::None) {
        state.window_refusal_text.reset();
        return;
    }
    state.refusal_line = RefusalLine{state.refusal_origin, text, source, false, true, false};
    state.window_refusal_text = text;
}

void begin_refusal_frame(CollaborationViewState& state) {
    state.refusal_origin = CollaborationWindow::None;
    if (!state.refusal_line)
        return;
    RefusalLine& line = *state.refusal_line;
    if (!line.fresh && !line.drawn) {
        if (!line.shown && state.window_refusal_text == line.text)
            state.window_refusal_text.reset();
        state.refusal_line.reset();
        return;
    }
    line.fresh = false;
    line.drawn = false;
}

std::optional<std::string_view> take_refusal_line(CollaborationViewState& state,
                                                  CollaborationWindow window) {
    if (window == CollaborationWindow::None || !state.refusal_line ||
        state.refusal_line->window != window || state.refusal_line->fresh)
        return std::nullopt;
    state.refusal_line->drawn = true;
    state.refusal_line->shown = true;
    return state.refusal_line->text;
}

bool account_area_shows(AccountMessageSource source) {
    return source != AccountMessageSource::Administration &&
           source != AccountMessageSource::AdministrationBusy;
}

std::optional<std::string_view> account_message_outside_windows(
    const CollaborationViewState& state) {
    if (!state.account_message || state.account_message->empty() ||
        state.account_message == state.window_refusal_text ||
        !account_area_shows(state.account_message_source))
        return std::nullopt;
    return *state.account_message;
}

namespace {

// What an organization change resets: the tab, the invitations request and the team forms.
void reset_organization_forms(CollaborationViewState& state) {
    state.team_tab = TeamTab::Members;
    state.my_invitations_requested = false;
    state.new_organization_name.clear();
    state.new_project_name.clear();
    state.invite_email.clear();
    state.invite_project_id.reset();
    state.invite_access_level = AccessLevel::Read;
    state.access_project_id.reset();
    state.invite_last_organization_id.reset();
    state.invite_last_email.reset();
    state.last_created_project_name.reset();
    state.invitation_draft_failed_id.reset();
}

}  // namespace

void select_organization(CollaborationViewState& state, ResourceId organization_id) {
    reset_organization_forms(state);
    state.selected_organization_id = std::move(organization_id);
}

void clear_organization_selection(CollaborationViewState& state) {
    reset_organization_forms(state);
    state.selected_organization_id.reset();
}

}  // namespace morvel
