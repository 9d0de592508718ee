// The Organization section of the Account & Team window: the team request's outcome, the
// chooser card with the current organization (its name cut beside its role badge when long,
// whole on hover) and the "Switch organization" menu, the usage card, "New project",
// "Browse projects" and "New organization". Without current organization data, or with the
// organizations unread, it asks for them, every frame while its controls are enabled.
#pragma once

#include <cstddef>
#include <string_view>
#include <variant>

#include "ui/collaboration/account/account_team_window.hpp"

namespace morvel::ui {

// While an access change waits for its receipt check, the section leads to it: the members
// and access window opens onto the change and its "Retry change".
inline constexpr char kOpenChangeText[] = "Open Members & access";

// What the section shows, before its contents.
enum class OrganizationStage : std::uint8_t {
    Hidden,   // no session or no verified account
    Failed,   // the administration error with "Reload teams"
    Waiting,  // no current organization data: "Loading organizations…", asking for it
    Ready,    // current organization data (its page may still be loading)
};
OrganizationStage organization_stage(const CollaborationReadState& reads,
                                     const AdministrationState& administration);

// "Admin" or "Member".
std::string_view organization_role_text(bool can_manage);

// How wide the current organization's name is drawn in the chooser's heading row of
// `available` points: whole (a point to spare) when it fits beside the role badge, else cut to
// the room the badge leaves, at least 1 point.
float organization_name_width(float name_width, float badge_width, float spacing, float available);

// The switcher is offered unless the page is the only one and holds at most one organization.
bool organization_switcher_offered(const AdministrationPage<Organization>& page);

// "New organization" is a collapsing section when the page holds an organization or is a
// later page; otherwise the form stands open.
bool new_organization_collapsed(const AdministrationPage<Organization>& page);

// What the switcher's menu gave in a frame.
struct ChooseOrganization {
    std::size_t index = 0;
    friend bool operator==(const ChooseOrganization&, const ChooseOrganization&) = default;
};
struct FirstOrganizations {
    friend bool operator==(const FirstOrganizations&, const FirstOrganizations&) = default;
};
struct NextOrganizations {
    friend bool operator==(const NextOrganizations&, const NextOrganizations&) = default;
};
using ChooserResult =
    std::variant<std::monostate, ChooseOrganization, FirstOrganizations, NextOrganizations>;

// Applies the result: a choice selects the organization; a page change first clears the
// choice, then queues its request.
void apply_chooser_result(const ChooserResult& result, const AdministrationPage<Organization>& page,
                          CollaborationViewState& view, CollaborationCommands& commands);

// Draws the section into `commands`.
void show_organization_section(CollaborationViewState& view, const AccountTeamContext& context,
                               CollaborationCommands& commands);

}  // namespace morvel::ui
