#include "ui/collaboration/account/member_roster.hpp"

#include <imgui.h>

#include <algorithm>

#include "ui/collaboration/access/access_editor.hpp"
#include "ui/collaboration/account/accent_badge.hpp"
#include "ui/collaboration/account/split_row.hpp"
#include "ui/collaboration/shown_names.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/widgets/text_elide.hpp"

namespace morvel::ui {

namespace {

namespace cmd = collaboration_command;

constexpr float kRowHeight = 34.0f;
constexpr char kManageMember[] = "Manage member";

constexpr float kCaptionPoints = 12.0f;
constexpr float kSecondaryButtonHeight = 30.0f;

ImVec2 muted_caption_size(std::string_view text) {
    ImFont* font = find_font(FontFamily::Proportional, kCaptionPoints);
    return font->CalcTextSizeA(kCaptionPoints, FLT_MAX, 0.0f, text.data(),
                               text.data() + text.size());
}

// The role text placed in the open row, centred on the height of a secondary button; a group
// keeps the row's top, so that the button beside it stays level.
void role_text(MemberRole role) {
    const float height = std::max(kSecondaryButtonHeight, ImGui::GetFrameHeight());
    const std::string_view text = member_role_text(role);
    const ImVec2 size =
        role == MemberRole::Admin ? accent_badge_size(text) : muted_caption_size(text);
    row_item(size.x);
    ImGui::BeginGroup();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max((height - size.y) / 2.0f, 0.0f));
    if (role == MemberRole::Admin)
        accent_badge(text);
    else
        add_sized_label(text, FontFamily::Proportional, kCaptionPoints, palette::kMutedText);
    ImGui::EndGroup();
}

// The role cell left to right: a row of the role, then "Manage member" when shown. True when
// the button was clicked.
bool member_role_row(MemberRole role, bool manage_shown, bool enabled) {
    LayoutRow row(RowFlow::Wrapping);
    role_text(role);
    return manage_shown && secondary_action_button(kManageMember, enabled);
}

// The role cell: in a right-to-left row "Manage member" first, so that it stands at the far
// right, then the role; otherwise `member_role_row`. True when the button was clicked.
bool member_role_badge(bool active, bool can_manage, bool manage_shown, bool enabled) {
    const MemberRole role = member_role(active, can_manage);
    if (!layout_right_to_left())
        return member_role_row(role, manage_shown, enabled);
    bool clicked = false;
    if (manage_shown)
        clicked = secondary_action_button(kManageMember, enabled);
    role_text(role);
    return clicked;
}

// The name column: the name and, for the signed-in user, "You".
void member_row(const std::string& name, bool is_you) {
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
    if (!is_you) {
        // A name alone stands level with the disc's centre.
        ImGui::PushFont(find_font(FontFamily::InterMedium, 14.0f));
        const float name_height = ImGui::GetTextLineHeight();
        ImGui::PopFont();
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() +
                             std::max((kMemberDiscSide - name_height) / 2.0f, 0.0f));
    }
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImFont* font = find_font(FontFamily::InterMedium, 14.0f);
    truncated_text(name, width, palette::kLightText, font);
    // The name is its own hover text also when it fits (a cut one shows it already).
    if (font->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, name.c_str()).x <= width &&
        ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        show_tooltip(name);
    if (is_you)
        small_muted_label(kYouLabel);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

// The avatar disc with the initials, and beside it the name column.
void member_identity(const std::string& name, bool is_you) {
    member_initials_disc(name, is_you);
    ImGui::SameLine();
    member_row(name, is_you);
}

// One member's row inside its card; true when "Manage member" was clicked.
bool member_roster_row(const std::string& name, bool is_you, bool active, bool can_manage,
                       bool manage_shown, bool enabled) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    if (!roster_row_wide(width)) {
        member_identity(name, is_you);
        return member_role_badge(active, can_manage, manage_shown, enabled);
    }
    bool clicked = false;
    split_row(
        "##member_identity", kRowHeight, kSecondaryButtonHeight,
        [&] { clicked = member_role_badge(active, can_manage, manage_shown, enabled); },
        [&] { member_identity(name, is_you); });
    return clicked;
}

// "Invite member", enabled or not; true when it was clicked.
bool invite_member_button(bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = primary_action_button("Invite member");
    ImGui::EndDisabled();
    return clicked;
}

// The wide heading row: the heading, with "Invite member" at its right end.
bool members_heading_row(const std::string& heading, bool enabled) {
    bool clicked = false;
    split_row(
        "##members_heading", kRowHeight, kRowHeight,
        [&] { clicked = invite_member_button(enabled); },
        [&] {
            ImGui::SetCursorPosY((kRowHeight - ImGui::GetTextLineHeight()) / 2.0f);
            small_muted_label(heading);
        });
    return clicked;
}

}  // namespace

std::string roster_member_name(const OrganizationMember& member, bool is_you) {
    if (member.email)
        return *member.email;
    return shown_name(member.subject, is_you ? kYourAccountName : kTeamMemberName);
}

MemberRole member_role(bool active, bool can_manage) {
    if (!active)
        return MemberRole::Inactive;
    return can_manage ? MemberRole::Admin : MemberRole::Member;
}

std::string_view member_role_text(MemberRole role) {
    switch (role) {
        case MemberRole::Inactive:
            return "Inactive";
        case MemberRole::Admin:
            return "Admin";
        case MemberRole::Member:
            break;
    }
    return "Member";
}

void show_members_page(CollaborationViewState& view, const Organization& organization,
                       const AdministrationState& administration, std::string_view own_principal_id,
                       bool enabled, CollaborationCommands& commands,
                       CollaborationCommands& waiting) {
    const bool own_scope =
        administration.page_scope &&
        *administration.page_scope == AdministrationScope::organization(organization.id);
    if (!own_scope || !administration.members_page) {
        small_muted_label("Loading team members\u2026");
        // Asked for every frame until the worker it starts disables the controls.
        if (enabled)
            waiting.push_back(
                cmd::RequestAdministrationPage{cmd::OpenOrganization{organization.id}});
        return;
    }
    const AdministrationPage<OrganizationMember>& page = *administration.members_page;
    const std::string heading = "Members of " + organization.name;
    if (organization.can_manage) {
        bool invite = false;
        if (roster_row_wide(std::max(ImGui::GetContentRegionAvail().x, 1.0f))) {
            invite = members_heading_row(heading, enabled);
        } else {
            small_muted_label(heading);
            invite = invite_member_button(enabled);
        }
        if (invite) {
            view.team_tab = TeamTab::Invitations;
            commands.push_back(cmd::TeamAction{cmd::ListOrganizationInvitations{organization.id}});
        }
    } else {
        small_muted_label(heading);
    }
    for (const OrganizationMember& member : page.items) {
        const bool is_you = member.principal_id == own_principal_id;
        ImGui::PushID(member.principal_id.c_str());
        bool manage = false;
        show_card(CardFill::Dark, [&] {
            manage = member_roster_row(roster_member_name(member, is_you), is_you, member.active,
                                       member.can_manage, organization.can_manage, enabled);
        });
        ImGui::PopID();
        if (manage) {
            select_access_member(view, administration, member.principal_id);
            view.members_access_window_open = true;
        }
    }
    if (page.items.empty())
        small_muted_label("No members on this page.");
    ImGui::BeginDisabled(!enabled);
    if (page.next_after && ImGui::Button("Next members"))
        commands.push_back(cmd::RequestAdministrationPage{cmd::NextMembers{}});
    if (page.after && ImGui::Button("First members"))
        commands.push_back(cmd::RequestAdministrationPage{cmd::OpenOrganization{organization.id}});
    ImGui::EndDisabled();
}

}  // namespace morvel::ui
