#include "ui/collaboration/account/create_forms.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "support/text_rules.hpp"
#include "ui/settings/settings_form_rows.hpp"
#include "ui/widgets/collaboration_widgets.hpp"

namespace morvel::ui {

namespace {

namespace cmd = collaboration_command;

// The caption and the field (its id made from the caption), at most 440 points wide; true
// when Enter leaves the field in this frame.
bool name_field(const char* caption, const char* hint, std::string& text) {
    settings_field_caption(caption);
    const std::string id = std::string("##") + caption;
    const bool entered = ImGui::GetActiveID() == ImGui::GetID(id.c_str()) &&
                         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10.0f, 8.0f));
    limited_text_input(id.c_str(), hint, text, kEntityNameLimit,
                       std::min(ImGui::GetContentRegionAvail().x, 440.0f));
    ImGui::PopStyleVar();
    return entered;
}

// The form's button, enabled by `usable`; true when clicked, or Enter left the field, while
// usable.
bool create_button(const char* text, bool usable, bool entered) {
    ImGui::BeginDisabled(!usable);
    const bool clicked = primary_action_button(text);
    ImGui::EndDisabled();
    return usable && (clicked || entered);
}

}  // namespace

std::string_view trimmed_entity_name(std::string_view typed) {
    return trim_unicode_white_space(typed);
}

bool create_form_enabled(bool enabled, std::string_view typed) {
    return enabled && !trimmed_entity_name(typed).empty();
}

void create_organization_form(std::string& name, bool enabled, CollaborationCommands& commands) {
    ImGui::PushID("create_organization_form");
    const bool entered = name_field("Organization name", "e.g. Firmware Lab", name);
    if (create_button("Create organization", create_form_enabled(enabled, name), entered))
        commands.push_back(cmd::TeamAction{cmd::CreateOrganization{
            std::string(trimmed_entity_name(name))}});
    ImGui::PopID();
}

void create_project_form(CollaborationViewState& forms, const std::string& organization_id,
                         bool enabled, CollaborationCommands& commands) {
    ImGui::PushID("create_project_form");
    std::string& name = forms.new_project_name;
    const bool entered = name_field("Project name", "e.g. Sensor validation", name);
    if (create_button("Create project", create_form_enabled(enabled, name), entered)) {
        forms.last_created_project_name = name;
        commands.push_back(cmd::TeamAction{
            cmd::CreateProject{organization_id, std::string(trimmed_entity_name(name))}});
    }
    ImGui::PopID();
}

}  // namespace morvel::ui
