/*
 * Accepts or refuses a whole page of projects: its size first, then each name, then each id
 * against the cursor.
 */
#include "app/collaboration/project_page_check.hpp"

#include "support/text_rules.hpp"

namespace morvel {

Result<Projects, ServiceError> validate_project_page(std::optional<std::string_view> cursor,
                                                     Projects page) {
    const auto refused = [] {
        return err(ServiceError::invalid("The service returned an invalid project page."));
    };
    if (page.projects.size() > kMaxProjectsPerPage)
        return refused();
    if (page.projects.empty()) {
        // An empty page has no last id to continue from, so it cannot also promise more.
        if (page.has_more)
            return refused();
        return page;
    }
    for (const Project& project : page.projects) {
        if (!is_bounded_display_text(project.name, kMaxProjectNameChars))
            return refused();
    }
    // The first page has no cursor and skips this. After the cursor "b2", the ids "b2" and "b10"
    // are refused and "b20" passes.
    if (cursor) {
        for (const Project& project : page.projects) {
            // string_view compares bytes as unsigned characters, a prefix first.
            if (std::string_view(project.id).compare(*cursor) <= 0)
                return refused();
        }
    }
    return page;
}

}  // namespace morvel
