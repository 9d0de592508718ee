/*
 * Draws the scope chooser, the recording tabs and the sections of the details region with Dear
 * ImGui, and reports clicks as requests. What to show comes from the decision functions, which are
 * asked again on each draw. A click on an entry becomes an optional page request, goes through
 * send to the editor's guard, and from there is dropped, parked or queued as an action. The state
 * is read-only here, so a click does not alter the lists while they are being drawn; only the view
 * state and the action list change.
 */
#include "ui/collaboration/access/access_lists.hpp"

#include <imgui.h>

#include <algorithm>
#include <functional>

#include "ui/collaboration/access/access_editor.hpp"
#include "ui/collaboration/access/access_list_decisions.hpp"
#include "ui/collaboration/access/administration_activity.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/data_labels.hpp"

namespace morvel::ui {
namespace {

using Request = AccessNavigationRequest;
using PageKind = AdministrationPageRequest::Kind;
using ScopeKind = AdministrationScope::Kind;

// An upper limit rather than a fixed width: with 250 units of room the combo is 250 wide, with 500
// it stops at 320.
constexpr float kRecordingComboWidth = 320.0f;

// An empty page means the entry is already the selected scope, and nothing happens. Going through
// request_access_scope_change instead of pushing the action directly is what protects an unsaved
// draft from a click in the lists.
void send(CollaborationViewState& view, const AdministrationState& state,
          std::vector<AdministrationAction>& actions,
          std::optional<AdministrationPageRequest> page) {
    if (page)
        request_access_scope_change(view, state, Request{Request::PageRequest{std::move(*page)}},
                                    actions);
}

// For steps between pages, which name no resource, so the id is left empty.
void send_page(CollaborationViewState& view, const AdministrationState& state,
               std::vector<AdministrationAction>& actions, PageKind kind) {
    send(view, state, actions, AdministrationPageRequest{kind, {}});
}

void body_label(std::string_view text, FontFamily family, ImU32 colour) {
    wrapped_label(text, family, text_style_font(TextStyle::Body).points, colour);
}

// The body indented by the toolkit's indent, with a guide line down its left side.
void indented_with_guide(const std::function<void()>& body) {
    // The position is taken before indenting, so the guide stands in the middle of the indent:
    // with a spacing of 20 it runs 10 to the right of the parent's edge.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float guide_x = top.x + ImGui::GetStyle().IndentSpacing * 0.5f;
    ImGui::Indent();
    // The group makes the whole body count as one item. Its rectangle then gives the bottom of the
    // guide, which is known only after the body has been drawn, so the line comes last.
    ImGui::BeginGroup();
    body();
    ImGui::EndGroup();
    ImGui::Unindent();
    ImGui::GetWindowDrawList()->AddLine(
        ImVec2(guide_x, top.y), ImVec2(guide_x, ImGui::GetItemRectMax().y), palette::kStroke, 1.0f);
}

// "Recording grants" and "Presenter grants" of one recording, side by side.
void recording_tabs(CollaborationViewState& view, const AdministrationState& state,
                    std::vector<AdministrationAction>& actions, std::string_view recording_id) {
    bool first = true;
    for (const ScopeKind kind : {ScopeKind::RecordingGrants, ScopeKind::RecordingPresenterGrants}) {
        const char* label =
            kind == ScopeKind::RecordingGrants ? kRecordingGrantsTab : kPresenterGrantsTab;
        // SameLine is called before the second tab only; before the first it would pull the tab up
        // beside whatever was drawn earlier.
        if (!first)
            ImGui::SameLine();
        first = false;
        const bool selected = recording_tab_selected(state, recording_id, kind);
        // The width is given as that of the label because a Selectable of width zero fills the
        // remaining row and would leave no room for the second tab. Inside the combo's popup a
        // click also closes the popup, which is the default for a Selectable.
        if (ImGui::Selectable(label, selected, 0, ImVec2(ImGui::CalcTextSize(label).x, 0.0f)))
            send(view, state, actions, recording_tab_click(state, recording_id, kind));
    }
}

// Needs a loaded recordings page, which it dereferences without a test; organization_access_list
// checks this before calling.
void recording_access(CollaborationViewState& view, const AdministrationState& state,
                      std::vector<AdministrationAction>& actions) {
    const auto& page = *state.recordings_page;
    ImGui::TextUnformatted("Recording access");
    ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x, kRecordingComboWidth));
    // The closed text never changes: the selected scope shows in the tabs inside.
    if (ImGui::BeginCombo("##recording_scope", kChooseRecordingScopeText)) {
        // Each recording shows the same two tab labels, so its id is pushed to keep the ImGui ids
        // of the tabs apart. The recording's name is plain text and cannot be clicked; the tabs
        // below it make the choice.
        for (const ManagedRecording& recording : page.items) {
            ImGui::PushID(recording.id.c_str());
            ImGui::TextUnformatted(recording_scope_label(recording).c_str());
            recording_tabs(view, state, actions, recording.id);
            ImGui::PopID();
        }
        // EndCombo belongs inside the branch, as ImGui allows it only when BeginCombo returned
        // true.
        ImGui::EndCombo();
    }
    // The cursor is tested first, so the button is not drawn when there is no further page. The
    // paging buttons below follow the same pattern.
    if (page.next_after && themed_button("Next recordings"))
        send_page(view, state, actions, PageKind::NextProjectRecordings);
}

// The chooser on its own or inside "Change scope".
void scope_chooser(CollaborationViewState& view, const AdministrationState& state,
                   std::vector<AdministrationAction>& actions) {
    ImGui::PushID("##scope_chooser");
    organization_access_list(view, state, actions);
    ImGui::PopID();
}

}  // namespace

// Draws the projects of one organization from the loaded page, followed by the paging buttons. The
// buttons move through the shared project list, not through this organization's projects alone.
void managed_projects_list(CollaborationViewState& view, const AdministrationState& state,
                           std::string_view organization_id,
                           std::vector<AdministrationAction>& actions) {
    ImGui::PushID("##managed_projects");
    body_label("Managed projects", FontFamily::Proportional, palette::kSecondaryText);
    // The pointers stay valid throughout the loop, because a click only changes the view or queues
    // an action and leaves the state as it is.
    const std::vector<const ManagedProject*> projects =
        listed_managed_projects(state, organization_id);
    for (const ManagedProject* project : projects) {
        ImGui::PushID(project->id.c_str());
        if (text_selectable(project->name, project_selected(state, project->id)))
            send(view, state, actions, project_click(state, project->id));
        ImGui::PopID();
    }
    // The list is filtered after loading, so this text and "Next projects" can appear together: a
    // page of three projects that all belong to another organization, with more to come, shows
    // both.
    if (projects.empty())
        ImGui::TextUnformatted("No managed projects on this page");
    const bool next = state.managed_projects.has_more;
    if (next && themed_button("Next projects"))
        send_page(view, state, actions, PageKind::NextManagedProjects);
    // A set cursor means the loaded page is not the first. The button joins the row of "Next
    // projects" only when that one was drawn; on the last page it starts a line of its own instead
    // of sliding up beside the text above.
    if (state.managed_projects.after) {
        if (next)
            ImGui::SameLine();
        if (themed_button("First projects"))
            send_page(view, state, actions, PageKind::FirstManagedProjects);
    }
    ImGui::PopID();
}

void organization_access_list(CollaborationViewState& view, const AdministrationState& state,
                              std::vector<AdministrationAction>& actions) {
    strong_label("Organizations");
    // Settled once before the rows are drawn, so the projects go either under a matching row or
    // after the list, not both.
    const ManagedProjectsPlace place = managed_projects_place(state);
    if (!state.organizations_page) {
        ImGui::TextUnformatted("Load organizations to review access");
    } else {
        for (const Organization& organization : state.organizations_page->items) {
            ImGui::PushID(organization.id.c_str());
            if (text_selectable(organization.name, organization_selected(state, organization.id)))
                send(view, state, actions, organization_click(state, organization.id));
            // The page scope is dereferenced without a test because UnderOrganization is returned
            // only when a scope is set. The place test must therefore stay first.
            if (place == ManagedProjectsPlace::UnderOrganization &&
                state.page_scope->organization_id == organization.id)
                indented_with_guide(
                    [&] { managed_projects_list(view, state, organization.id, actions); });
            ImGui::PopID();
        }
        if (state.organizations_page->items.empty())
            ImGui::TextUnformatted("No organization memberships available");
    }
    // Also reached when the organizations page is not loaded but a scope is set: the projects then
    // follow the "Load organizations" text. AfterList guarantees the page scope read here.
    if (place == ManagedProjectsPlace::AfterList)
        managed_projects_list(view, state, state.page_scope->organization_id, actions);
    if (state.organizations_page && state.organizations_page->next_after &&
        themed_button("Next organizations"))
        send_page(view, state, actions, PageKind::NextOrganizations);
    // Recordings are offered only once a scope is selected, even if a recordings page is loaded.
    if (state.page_scope && state.recordings_page)
        recording_access(view, state, actions);
}

void administration_details(bool enabled, CollaborationViewState& view,
                            const AdministrationState& state, const MemberPagePeople& people,
                            std::vector<AdministrationAction>& actions) {
    const AccessDetailsSections sections = access_details_sections(state);
    // Every path must reach the matching EndDisabled at the end, so an early return in between
    // would leave ImGui's disabled stack unbalanced.
    ImGui::BeginDisabled(!enabled);
    // Recording tabs are shown only in the recording context, which requires a selected scope, so
    // the dereference below holds. The selected scope is used here, not the page scope, so the
    // tabs can be drawn before a page scope is set.
    if (sections.recording_tabs)
        recording_tabs(view, state, actions, state.selected_scope->scope.recording_id);
    if (sections.chooser)
        scope_chooser(view, state, actions);
    // The header is drawn only if a change of scope is offered, and the chooser only while the
    // header is open. As the two chooser sections exclude each other, the chooser's ids appear
    // once per frame.
    if (sections.change_scope && ImGui::CollapsingHeader(kChangeScopeText))
        scope_chooser(view, state, actions);
    if (sections.members) {
        // Both pages may be loaded for an organization the user does not manage; the hint then
        // replaces the card, so no member can be picked from it.
        if (membership_without_management(state))
            small_muted_label(kChooseManagedProjectText);
        else
            show_card(CardFill::Raised, [&] { member_grant_pages(view, state, people, actions); });
    }
    // The enabled flag is handed on as well, although this call already stands inside the disabled
    // block.
    if (sections.activity)
        administration_activity(enabled, state, actions);
    ImGui::EndDisabled();
}

}  // namespace morvel::ui
