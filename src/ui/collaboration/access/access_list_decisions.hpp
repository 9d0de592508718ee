// What the scope chooser of the members and access window decides: the context the window
// administers, which sections its details region shows, when "Change scope" is offered, which
// managed projects stand under an organization, what each list entry reads and whether it is
// the selected scope. Pure functions of the administration state.
#pragma once

#include <string>
#include <vector>

#include "app/collaboration/administration/administration_state.hpp"

namespace morvel::ui {

inline constexpr char kChangeScopeText[] = "Change scope";
inline constexpr char kChooseRecordingScopeText[] = "Choose recording scope";
inline constexpr char kRecordingGrantsTab[] = "Recording grants";
inline constexpr char kPresenterGrantsTab[] = "Presenter grants";
inline constexpr char kChooseManagedProjectText[] = "Choose a managed project to edit its access.";

// What the window administers: every organization of the account, the settings of one project,
// or the access of one recording (both opened from the collaboration lists).
enum class AdministrationContext : std::uint8_t { Organizations, ProjectSettings, RecordingAccess };
AdministrationContext administration_context(const AdministrationState& state);

// The details region, top to bottom.
struct AccessDetailsSections {
    bool recording_tabs = false;  // the two tabs of a recording context
    bool chooser = false;         // the scope chooser on its own (no scope selected yet)
    bool change_scope = false;    // the chooser inside the collapsed "Change scope"
    bool members = false;         // the member pages' card, or the managed-project hint
    bool activity = false;        // "Details and activity"
};
AccessDetailsSections access_details_sections(const AdministrationState& state);

// In organization administration with a scope selected: there is another scope to go to. Other
// organizations or pages of them; for an organization's membership, a managed project of it,
// more managed projects or a later page of them; any other scope always.
bool change_scope_offered(const AdministrationState& state);

// The managed projects listed under `organization_id`: those of that organization with the
// manage flag, in page order.
std::vector<const ManagedProject*> listed_managed_projects(const AdministrationState& state,
                                                           std::string_view organization_id);

// Where the selected scope's managed projects go: under its organization's row, or after the
// list when that organization is not on the loaded page (or no scope is selected: nowhere).
enum class ManagedProjectsPlace : std::uint8_t { Nowhere, UnderOrganization, AfterList };
ManagedProjectsPlace managed_projects_place(const AdministrationState& state);

// The selected scope is this organization's membership, this project's grants, or this
// recording's grants or presenter grants.
bool organization_selected(const AdministrationState& state, std::string_view organization_id);
bool project_selected(const AdministrationState& state, std::string_view project_id);
bool recording_tab_selected(const AdministrationState& state, std::string_view recording_id,
                            AdministrationScope::Kind kind);

// A recording in the drop-down: its name, " · ", and "Restricted" or "Project access".
std::string recording_scope_label(const ManagedRecording& recording);

// The request a click on an entry sends: none when the entry is already the selected scope.
std::optional<AdministrationPageRequest> organization_click(const AdministrationState& state,
                                                            std::string_view organization_id);
std::optional<AdministrationPageRequest> project_click(const AdministrationState& state,
                                                       std::string_view project_id);
std::optional<AdministrationPageRequest> recording_tab_click(const AdministrationState& state,
                                                             std::string_view recording_id,
                                                             AdministrationScope::Kind kind);

// A selected organization membership whose organization is not listed with the manage flag
// shows the hint instead of the member pages.
bool membership_without_management(const AdministrationState& state);

}  // namespace morvel::ui
