/*
 * Draws the loaded members page as a heading, a card for each member and the paging buttons. Each
 * card shows the member's grant and a toggle; the card whose member the view's draft names also
 * holds the editor, whose checkboxes write straight into that draft. Toggles and paging go through
 * request_access_scope_change, while a review is appended to the frame's actions. The
 * administration state is only read here, so the outcome of an action shows in a later frame.
 */
#include "ui/collaboration/access/member_pages.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <variant>

#include "ui/collaboration/access/access_editor.hpp"
#include "ui/collaboration/access/access_review.hpp"
#include "ui/collaboration/access/member_access_decisions.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/widgets/text_elide.hpp"

namespace morvel::ui {
namespace {

using Request = AccessNavigationRequest;
using PageKind = AdministrationPageRequest::Kind;

// The flags of `grant` that the permission rows name, in the rows' order.
std::vector<bool*> grant_flags(GrantPermissions& grant) {
    // The pointers lead into the passed grant and hold only while it lives and keeps the same
    // alternative. Their order has to follow grant_permission_rows, because the editor pairs label
    // and flag by index; swapping two entries would make a checkbox change another permission.
    return std::visit(
        [](auto& g) -> std::vector<bool*> {
            using G = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<G, OrganizationMembership>)
                return {&g.active, &g.can_manage};
            else if constexpr (std::is_same_v<G, ProjectGrant>)
                return {&g.can_publish, &g.can_view, &g.can_download, &g.can_manage};
            else if constexpr (std::is_same_v<G, RecordingGrant>)
                return {&g.can_view, &g.can_download};
            else
                return {&g.can_present};
        },
        grant);
}

void info_block(const OrganizationMember& member, const std::string& label, bool self,
                const std::string& summary, float width) {
    member_initials_disc(label, self);
    ImGui::SameLine();
    // The group makes name and summary one item, whose bottom edge the wide card layout reads back
    // once this returns.
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3.0f));
    // The disc and the gap beside it come off the width. The floor of 1 keeps the width positive
    // in a very narrow card.
    truncated_text(label, std::max(1.0f, width - kMemberDiscSide - ImGui::GetStyle().ItemSpacing.x),
                   palette::kLightText, find_font(FontFamily::InterMedium, 14.0f),
                   TruncatedHover::Always);
    if (self) {
        small_muted_label(kYouLabel);
        ImGui::SameLine();
    }
    small_muted_label(summary);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    (void)member;
}

// A separator with 6 points of spacing below it that ends at the card's inner edge (the
// toolkit's own runs to the window's edge).
void card_separator() {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x + width, at.y),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
    // Drawing on the draw list does not move the cursor, so this item takes up the line's height
    // and brings the 6 points of spacing after it.
    ImGui::Dummy(ImVec2(width, 1.0f));
    ImGui::PopStyleVar();
}

void access_editor(AccessEditDraft& draft, const OrganizationMember& member,
                   const AdministrationState& state, std::vector<AdministrationAction>& actions) {
    card_separator();
    // Without both pages the card ends at the separator: neither the missing-grant warning nor the
    // buttons could be decided.
    if (!state.members_page || !state.grants_page)
        return;
    ImGui::TextUnformatted(access_scope_title(draft.scope.kind).data());
    // The warning also shows when the member's grant is on another page, since only the loaded
    // grants page is searched.
    if (!loaded_member_grant(state, member.principal_id))
        wrapped_label(kGrantNotLoadedWarning, FontFamily::Proportional,
                      text_style_font(TextStyle::Body).points, palette::kAmber);
    const std::vector<PermissionRow> rows = grant_permission_rows(draft.edited);
    // These point into the draft, so a click on a checkbox changes the draft at once and the
    // validity and button checks below already see the new value in the same frame.
    const std::vector<bool*> flags = grant_flags(draft.edited);
    // Bounded by both lists, so a difference in their lengths drops the surplus rows instead of
    // reading past an end.
    for (std::size_t i = 0; i < rows.size() && i < flags.size(); ++i)
        ImGui::Checkbox(std::string(rows[i].label).c_str(), flags[i]);
    small_muted_label(access_scope_rule(draft.scope.kind));
    if (!access_grant_valid(draft.edited, draft.scope.kind))
        wrapped_label(kInvalidGrantText, FontFamily::Proportional,
                      text_style_font(TextStyle::Body).points, palette::kRed);
    const bool review = review_change_enabled(draft, state);
    ImGui::BeginDisabled(!review);
    // GCC 12 false positive: moving this temporary variant into the vector, it takes the
    // members of the alternatives the temporary does not hold for uninitialized reads.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    if (ImGui::Button("Review change\u2026") && review)
        actions.push_back(
            {AdministrationAction::ReviewAccessChange{draft.member_id, draft.edited}});
#pragma GCC diagnostic pop
    ImGui::EndDisabled();
    ImGui::SameLine();
    const bool discard = discard_draft_enabled(draft);
    ImGui::BeginDisabled(!discard);
    // The baseline is copied over the edits and the draft itself stays, so the editor remains open
    // on this member.
    if (ImGui::Button("Discard draft") && discard)
        draft.edited = draft.baseline;
    ImGui::EndDisabled();
    if (ImGui::CollapsingHeader("Member details")) {
        ImGui::TextUnformatted(("Principal ID: " + member.principal_id).c_str());
        ImGui::TextUnformatted(("Subject: " + member.subject).c_str());
        ImGui::TextUnformatted(("Issuer: " + member.issuer).c_str());
        ImGui::TextUnformatted(member.active ? "Active organization member"
                                             : "Inactive organization member");
    }
}

void member_access_detail(const OrganizationMember& member, CollaborationViewState& view,
                          const AdministrationState& state, const MemberPagePeople& people,
                          std::vector<AdministrationAction>& actions) {
    const bool editing =
        view.access_edit_draft && view.access_edit_draft->member_id == member.principal_id;
    const bool self = is_signed_in_member(people.identity, member);
    const std::string label = member_label(people.identity, people.names, member);
    const std::string summary = grant_summary(loaded_member_grant(state, member.principal_id));
    const float width = ImGui::GetContentRegionAvail().x;
    bool toggled = false;
    // In a narrow card the toggle goes under the name; in a wide one it is placed by hand at the
    // right edge of the name's row.
    if (width < 360.0f) {
        info_block(member, label, self, summary, width);
        toggled = draw_access_edit_toggle(editing);
    } else {
        // The toggle's width is needed before it is drawn, to leave room for it beside the name.
        // The words measured here have to agree with those the toggle shows, or it will not end at
        // the card's edge.
        const float toggle_width = ImGui::CalcTextSize(editing ? "Done editing" : "Edit access").x +
                                   2.0f * ImGui::GetStyle().FramePadding.x;
        const ImVec2 row = ImGui::GetCursorScreenPos();
        info_block(member, label, self, summary,
                   width - toggle_width - ImGui::GetStyle().ItemSpacing.x);
        // Read before the toggle is drawn, which then becomes the last item.
        const float bottom = ImGui::GetItemRectMax().y;
        // Centres the toggle on the disc's height: with a disc of 36 and a frame of 24 it would
        // start 6 points below the row's top.
        ImGui::SetCursorScreenPos(
            ImVec2(row.x + width - toggle_width,
                   row.y + (kMemberDiscSide - ImGui::GetFrameHeight()) * 0.5f));
        toggled = draw_access_edit_toggle(editing);
        // Continues below the taller of the name block and the toggle. The empty item after it
        // makes the toolkit count the moved cursor position in the card's extent.
        ImGui::SetCursorScreenPos(ImVec2(row.x, std::max(bottom, ImGui::GetItemRectMax().y)));
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
    }
    // The editor is left out in the frame of a toggle click: the request gets the view as mutable,
    // and the draft is not dereferenced after it.
    if (toggled) {
        request_access_scope_change(view, state,
                                    editing ? Request{Request::ClearDraft{}}
                                            : Request{Request::SelectMember{member.principal_id}},
                                    actions);
    } else if (editing) {
        access_editor(*view.access_edit_draft, member, state, actions);
    }
}

}  // namespace

void member_grant_pages(CollaborationViewState& view, const AdministrationState& state,
                        const MemberPagePeople& people,
                        std::vector<AdministrationAction>& actions) {
    if (!state.members_page)
        return;
    const auto& page = *state.members_page;
    wrapped_label(member_page_heading(page.items.size(), member_page_has_others(page)),
                  FontFamily::InterBold, 16.0f, palette::kLightText);
    for (const OrganizationMember& member : page.items) {
        // The cards repeat the same button and checkbox labels, so the member's id keeps their
        // widget ids apart.
        ImGui::PushID(member.principal_id.c_str());
        show_card(CardFill::Dark,
                  [&] { member_access_detail(member, view, state, people, actions); });
        // Done after the card is drawn, so that the scroll aligns to the card's top. The request
        // is cleared once served, leaving the operator free to scroll; it stays set while the
        // draft's member is not on this page.
        if (view.scroll_to_draft_member && view.access_edit_draft &&
            view.access_edit_draft->member_id == member.principal_id) {
            ImGui::SetScrollHereY(0.0f);
            view.scroll_to_draft_member = false;
        }
        ImGui::PopID();
    }
    const MemberPaging paging = member_paging(state);
    if (paging.next_members && plain_action_button("Next members"))
        request_access_scope_change(view, state,
                                    {Request::PageRequest{{PageKind::NextMembers, {}}}}, actions);
    // The buttons share a row only when both are there; a lone button starts its own row.
    if (paging.next_members && paging.next_grants)
        ImGui::SameLine();
    if (paging.next_grants && plain_action_button("Next grants"))
        request_access_scope_change(view, state, {Request::PageRequest{{PageKind::NextGrants, {}}}},
                                    actions);
}

}  // namespace morvel::ui
