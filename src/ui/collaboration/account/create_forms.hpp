// The two one-field forms of the Account & Team window: a new organization, and a new project
// in the current organization. Each sends its name trimmed and keeps the text as typed.
#pragma once

#include <string>
#include <string_view>

#include "app/collaboration/collaboration_command.hpp"
#include "app/collaboration/collaboration_view_state.hpp"

namespace morvel::ui {

inline constexpr std::size_t kEntityNameLimit = 120;

// The name without its surrounding white space.
std::string_view trimmed_entity_name(std::string_view typed);
// The create button may be used: the section is enabled and the trimmed name is not empty.
bool create_form_enabled(bool enabled, std::string_view typed);

void create_organization_form(std::string& name, bool enabled, CollaborationCommands& commands);
void create_project_form(CollaborationViewState& forms, const std::string& organization_id,
                         bool enabled, CollaborationCommands& commands);

}  // namespace morvel::ui
