// Steps the members and access window's frame tests share: opening the window with the members
// and access command, a move recorded through the access editor's guard as the window's lists
// record it, the frames until the administration work it started is done, and one member's
// "Edit access" toggle.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/collaboration_command.hpp"
#include "ui/collaboration/access/access_editor.hpp"
#include "ui/collaboration/signed_in_window.hpp"
#include "ui/window/dialog_host.hpp"

namespace morvel::testing {

inline bool administration_idle(const AppState& app) {
    return !administration_busy(app.administration);
}

// Frames until no administration work is held, and a few more for the window to take its size
// and place from the frames before.
inline bool settle_access_window(SignedInWindow& window) {
    const bool idle = window.driver().run_until(administration_idle, std::chrono::seconds(20));
    window.driver().frames(4);
    return idle;
}

// The members and access command, then frames until the organizations are loaded.
inline bool open_access_window(SignedInWindow& window) {
    window.driver().frame([](AppState& a) {
        a.frame.collaboration_commands.push_back(collaboration_command::OpenMembersAndAccess{});
    });
    return window.driver().run_until([](const AppState& a) {
        return a.collaboration_view.members_access_window_open && administration_idle(a) &&
               a.administration.organizations_page.has_value();
    }) && settle_access_window(window);
}

// A move of the window's view, recorded through the guard and drained as the host drains it.
inline bool navigate_access_window(SignedInWindow& window, AccessNavigationRequest request) {
    window.driver().frame([&](AppState& a) {
        std::vector<AdministrationAction> actions;
        ui::request_access_scope_change(a.collaboration_view, a.administration, std::move(request),
                                        actions);
        ui::drain_administration_actions(a, std::move(actions));
    });
    return settle_access_window(window);
}

// The "Edit access" toggle of the member `principal_id` on the loaded members page. Every card
// carries its toggle under the same label, one card per member in page order, and the toggles
// stand at the same place in each card: the toggles are the items of the first one's window,
// left edge and size, in the order drawn.
inline std::optional<ui::testing::FoundItem> access_edit_toggle_of(
    const ui::testing::FrameDriver& driver, const AppState& app, const std::string& principal_id) {
    const auto& page = app.administration.members_page;
    const auto first = driver.find("Edit access###access_edit_toggle");
    if (!page || !first)
        return std::nullopt;
    const auto same = [](float a, float b) { return a - b < 0.5f && b - a < 0.5f; };
    std::vector<ui::testing::FoundItem> toggles;
    for (const ui::testing::FoundItem& item : driver.items()) {
        if (item.window == first->window && same(item.min.x, first->min.x) &&
            same(item.max.x - item.min.x, first->max.x - first->min.x) &&
            same(item.max.y - item.min.y, first->max.y - first->min.y))
            toggles.push_back(item);
    }
    if (toggles.size() != page->items.size())
        return std::nullopt;
    for (std::size_t i = 0; i < toggles.size(); ++i)
        if (page->items[i].principal_id == principal_id)
            return toggles[i];
    return std::nullopt;
}

}  // namespace morvel::testing
