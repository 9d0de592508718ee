/*
 * Turns a proposed access change into the strings of the review prompt and derives the size limits
 * of both prompts from the screen. A grant of whichever form is first flattened into labelled
 * rows, and the change lines then pair proposed rows with current ones by label. Scope details go
 * through the formatter that the activity view shares.
 */
#include "ui/collaboration/access/access_review.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "ui/collaboration/access/activity_decisions.hpp"

namespace morvel::ui {
namespace {

std::string_view state_text(bool granted) {
    return granted ? "Enabled" : "Disabled";
}

}  // namespace

std::vector<PermissionRow> grant_permission_rows(const GrantPermissions& grant) {
    return std::visit(
        [](const auto& g) -> std::vector<PermissionRow> {
            using G = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<G, OrganizationMembership>) {
                return {{"Active member", g.active}, {"Manage organization", g.can_manage}};
            } else if constexpr (std::is_same_v<G, ProjectGrant>) {
                return {{"Publish recordings", g.can_publish},
                        {"View logs", g.can_view},
                        {"Download original bytes", g.can_download},
                        {"Manage access", g.can_manage}};
            } else if constexpr (std::is_same_v<G, RecordingGrant>) {
                return {{"View logs", g.can_view}, {"Download original bytes", g.can_download}};
            } else {
                // Takes whatever alternative the branches above leave. A form added to the variant
                // would land here and compile only if it has `can_present`.
                return {{"Present", g.can_present}};
            }
        },
        grant);
}

std::vector<std::string> access_change_permission_lines(const AccessChange& change) {
    std::vector<PermissionRow> current;
    if (change.current)
        current = grant_permission_rows(*change.current);
    std::vector<std::string> lines;
    for (const PermissionRow& row : grant_permission_rows(change.proposed)) {
        // Matching by label rather than position lets grants of different forms be compared. With
        // a viewing recording grant as current and a project grant as proposed, "View logs" starts
        // from "Enabled" but "Publish recordings" from "Unknown".
        const auto same = std::find_if(current.begin(), current.end(),
                                       [&](const PermissionRow& c) { return c.label == row.label; });
        const std::string_view before = same == current.end() ? "Unknown" : state_text(same->granted);
        std::string line(row.label);
        line += ": ";
        line += before;
        line += " \u2192 ";
        line += state_text(row.granted);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string_view review_scope_title(const AdministrationState& state, const AccessChange& change) {
    // The result is a view into `state` or `change` and must not outlive them.
    if (state.worker && state.worker->change_title)
        return *state.worker->change_title;
    return change.title;
}

std::vector<std::string> access_change_scope_details(const AccessChange& change) {
    return scope_detail_lines(change.scope, change.expected_revision);
}

float unsaved_access_prompt_width(float screen_width) {
    return std::clamp(screen_width - 64.0f, 240.0f, 420.0f);
}

float review_access_prompt_width(float screen_width) {
    return std::clamp(screen_width - 64.0f, 240.0f, 600.0f);
}

float unsaved_access_prompt_body_height(float screen_height) {
    // A 300-point screen gives 120. The prompt raises the limit to at least 64, so the floor of 50
    // is drawn as 64.
    return std::clamp(screen_height - 180.0f, 50.0f, 180.0f);
}

float review_access_prompt_body_height(float screen_height) {
    return std::clamp(screen_height - 170.0f, 70.0f, 400.0f);
}

}  // namespace morvel::ui
