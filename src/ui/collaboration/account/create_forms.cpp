/*
 * Draws the two creation forms and appends a TeamAction to the caller's list when the button
 * reports a click. The button's enabled state and the name sent both rest on trimmed_entity_name,
 * so a name of white space cannot be submitted.
 */
#include "ui/collaboration/account/create_forms.hpp"

#include <imgui.h>

#include "support/text_rules.hpp"
#include "ui/widgets/collaboration_widgets.hpp"

namespace morvel::ui {

namespace {

namespace cmd = collaboration_command;

}  // namespace

// Gives a view and not a copy, so the forms copy it into a std::string before it goes into a
// command that outlives the call.
std::string_view trimmed_entity_name(std::string_view typed) {
    return trim_unicode_white_space(typed);
}

bool create_form_enabled(bool enabled, std::string_view typed) {
    return enabled && !trimmed_entity_name(typed).empty();
}

void create_organization_form(std::string& name, bool enabled, CollaborationCommands& commands) {
    ImGui::PushID("create_organization_form");
    const TextFieldResponse field =
        labelled_text_field("Organization name", "e.g. Firmware Lab", name, kEntityNameLimit);
    if (create_action_button("Create organization", create_form_enabled(enabled, name), field))
        commands.push_back(cmd::TeamAction{cmd::CreateOrganization{
            std::string(trimmed_entity_name(name))}});
    ImGui::PopID();
}

void create_project_form(CollaborationViewState& forms, const std::string& organization_id,
                         bool enabled, CollaborationCommands& commands) {
    ImGui::PushID("create_project_form");
    std::string& name = forms.new_project_name;
    const TextFieldResponse field =
        labelled_text_field("Project name", "e.g. Sensor validation", name, kEntityNameLimit);
    if (create_action_button("Create project", create_form_enabled(enabled, name), field)) {
        // Kept as typed, unlike the name in the command: " Lab " is stored here with its spaces
        // and sent as "Lab".
        forms.last_created_project_name = name;
        commands.push_back(cmd::TeamAction{
            cmd::CreateProject{organization_id, std::string(trimmed_entity_name(name))}});
    }
    ImGui::PopID();
}

}  // namespace morvel::ui
