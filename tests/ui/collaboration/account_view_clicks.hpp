// Clicks on the Account & Team window of the Profile & account view, and on the windows that
// open over it, taken the same way by journeys and screen tests: the view opened from the
// Account menu, a captioned field typed into, the create forms, a member's project level, and
// a control scrolled into view before it is clicked.
//
// A control is clicked only once it stands whole inside the part of its window that is shown:
// the toolkit counts an item that its window's edge cuts as drawn, and a click at the centre of
// such an item can land outside the window.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/collaboration/administration/administration_state.hpp"
#include "e2e/sign_in_program.hpp"
#include "ui/frame_driver.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::testing {

using FoundItem = ui::testing::FoundItem;
using FindItem = std::function<std::optional<FoundItem>()>;

// The part of the item's window that the last frame showed (the window's clip, inside its
// parents'); none when there is no such window.
inline std::optional<ImRect> shown_part_of_window(const FoundItem& item) {
    ImGuiWindow* window = ImGui::FindWindowByName(item.window.c_str());
    if (window == nullptr)
        return std::nullopt;
    return window->InnerClipRect;
}

// The item stands inside the shown part of its window, top to bottom. A selectable's box
// takes half the item spacing above and below it, so the box's outer quarters may be cut.
inline bool shown_whole(const FoundItem& item) {
    const std::optional<ImRect> shown = shown_part_of_window(item);
    const float quarter = (item.max.y - item.min.y) / 4.0f;
    return item.visible && shown && item.min.y + quarter >= shown->Min.y &&
           item.max.y - quarter <= shown->Max.y;
}

// The window that scrolls `item` down by `down` points, or up by `up`: of the item's window and
// its parents, the nearest that can move that far (a card that grew in this frame can scroll a
// few points), else the one that can move the most.
inline ImGuiWindow* scrolling_window_of(const FoundItem& item, float down = 0.0f, float up = 0.0f) {
    ImGuiWindow* best = nullptr;
    for (ImGuiWindow* window = ImGui::FindWindowByName(item.window.c_str()); window != nullptr;
         window = (window->Flags & ImGuiWindowFlags_ChildWindow) ? window->ParentWindow : nullptr) {
        const float room = down > 0.0f ? window->ScrollMax.y - window->Scroll.y : window->Scroll.y;
        if (window->ScrollMax.y > 0.0f && room >= std::max(down, up))
            return window;
        if (window->ScrollMax.y > 0.0f &&
            (best == nullptr || window->ScrollMax.y > best->ScrollMax.y))
            best = window;
    }
    return best;
}

// A point of `scroller` where the mouse wheel reaches it: inside its shown part and over none
// of the child windows drawn in it (which would take the wheel themselves).
inline ImVec2 wheel_point(ImGuiWindow* scroller) {
    const ImRect view = scroller->InnerClipRect;
    const auto inside_child = [&](ImVec2 point) {
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if (window == scroller || !window->Active || !window->Rect().Contains(point))
                continue;
            for (ImGuiWindow* parent = window->ParentWindow; parent; parent = parent->ParentWindow)
                if (parent == scroller)
                    return true;
        }
        return false;
    };
    for (int row = 0; row < 9; ++row) {
        for (int column = 0; column < 17; ++column) {
            const ImVec2 point(view.Min.x + view.GetWidth() * (column + 0.5f) / 17.0f,
                               view.Min.y + view.GetHeight() * (row + 0.5f) / 9.0f);
            if (!inside_child(point))
                return point;
        }
    }
    return view.GetCenter();
}

// Scrolls the window of the item that `find` gives, with the mouse wheel over that window,
// until the item is shown whole; the item then, or none when it never was.
inline std::optional<FoundItem> reveal(ui::testing::FrameDriver& driver, const FindItem& find,
                                       int attempts = 60) {
    for (int i = 0; i < attempts; ++i) {
        const std::optional<FoundItem> item = find();
        if (item && shown_whole(*item))
            return item;
        const std::optional<ImRect> shown = item ? shown_part_of_window(*item) : std::nullopt;
        if (!shown) {
            driver.frame();  // not drawn yet: the next frame may have it
            continue;
        }
        // Down while the item is below the shown part, up while it is above; a wheel notch
        // moves five lines, and far items take a few notches at once.
        const float below = item->max.y - shown->Max.y;
        const float above = shown->Min.y - item->min.y;
        ImGuiWindow* scroller =
            scrolling_window_of(*item, std::max(below, 0.0f), std::max(above, 0.0f));
        if (scroller == nullptr) {
            driver.frame();  // nothing to scroll: the next frame may have it
            continue;
        }
        driver.move_mouse(wheel_point(scroller));
        driver.frame();
        const float notch = 5.0f * scroller->CalcFontSize();
        const float notches = std::clamp(std::ceil(std::max(below, above) / notch), 1.0f, 10.0f);
        driver.wheel(below > 0.0f ? -notches : notches);
        driver.frames(2);
    }
    return std::nullopt;
}

// Scrolls the window that scrolls the item `inside` all the way down (`down`) or up.
inline void scroll_fully(ui::testing::FrameDriver& driver, const FindItem& inside, bool down) {
    for (int i = 0; i < 20; ++i) {
        const std::optional<FoundItem> item = inside();
        ImGuiWindow* scroller =
            item ? scrolling_window_of(*item, down ? 1.0f : 0.0f, down ? 0.0f : 1.0f) : nullptr;
        if (scroller == nullptr ||
            (down ? scroller->Scroll.y >= scroller->ScrollMax.y : scroller->Scroll.y <= 0.0f))
            return;
        driver.move_mouse(wheel_point(scroller));
        driver.frame();
        driver.wheel(down ? -10.0f : 10.0f);
        driver.frames(2);
    }
}

// Reveals the item and clicks its centre; false when it was never shown whole.
inline bool click_revealed(ui::testing::FrameDriver& driver, const FindItem& find) {
    const std::optional<FoundItem> item = reveal(driver, find);
    if (item)
        driver.click_at(item->centre());
    return item.has_value();
}

inline bool click_revealed(ui::testing::FrameDriver& driver, std::string_view label) {
    return click_revealed(driver, [&] { return driver.find(label); });
}

inline bool click_revealed_in(ui::testing::FrameDriver& driver, std::string_view window,
                              std::string_view label) {
    return click_revealed(driver, [&] { return driver.find_in(window, label); });
}

// The item whose accessible label is `label` (a captioned field, whose caption is plain text).
inline std::optional<FoundItem> find_labelled(const ui::testing::FrameDriver& driver,
                                              std::string_view label) {
    for (const ui::AccessibleNote& note : ui::accessible_notes())
        if (note.label == label && note.id != 0)
            return driver.find_id(note.id);
    return std::nullopt;
}

// Clicks the field captioned `caption`, selects what it holds and types `text` over it.
inline bool type_into_labelled(ui::testing::FrameDriver& driver, std::string_view caption,
                               std::string_view text) {
    if (!click_revealed(driver, [&] { return find_labelled(driver, caption); }))
        return false;
    driver.press_key(ImGuiKey_A, true);
    driver.type_text(text);
    return true;
}

// The member level drop-down of the Project access page for the member whose shown name holds
// `name_part`, while it shows `level`.
inline std::optional<FoundItem> level_dropdown(const ui::testing::FrameDriver& driver,
                                               std::string_view name_part, std::string_view level) {
    const std::string ending = ": " + std::string(level);
    for (const ui::AccessibleNote& note : ui::accessible_notes()) {
        const std::string& label = note.label;
        if (note.id != 0 && label.starts_with("Project access for ") &&
            label.find(name_part) != std::string::npos && label.ends_with(ending))
            return driver.find_id(note.id);
    }
    return std::nullopt;
}

// ---- the Account & Team window ----

inline bool administration_settled(const AppState& app) {
    return app.administration.organizations_page && !administration_busy(app.administration);
}

// Frames until the administration work is done and `also` holds, within `limit`.
inline bool settle_administration(ui::testing::FrameDriver& driver,
                                  const std::function<bool(const AppState&)>& also = {},
                                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const bool done = driver.run_until(
        [&](const AppState& a) { return administration_settled(a) && (!also || also(a)); }, limit);
    driver.frames(2);  // cards take their height from the frames before
    return done;
}

// The Account menu's "Account & Team", then frames until the organizations are loaded.
inline bool open_account_team(ui::testing::FrameDriver& driver) {
    if (!open_account_menu(driver) || !driver.click("Account & Team"))
        return false;
    return settle_administration(driver);
}

// A tab of the Team members card, with the view scrolled back to its top first.
inline bool click_team_tab(ui::testing::FrameDriver& driver, std::string_view tab) {
    const FindItem find = [&] { return driver.find_in(ui::kCentralPanelName, tab); };
    scroll_fully(driver, find, false);
    return click_revealed(driver, find);
}

inline const Organization* listed_organization(const AppState& app, std::string_view name) {
    if (!app.administration.organizations_page)
        return nullptr;
    for (const Organization& organization : app.administration.organizations_page->items)
        if (organization.name == name)
            return &organization;
    return nullptr;
}

inline const ManagedProject* managed_project(const AppState& app, std::string_view name) {
    for (const ManagedProject& project : app.administration.managed_projects.projects)
        if (project.name == name)
            return &project;
    return nullptr;
}

// The organization form (inline while there is none, under "New organization" otherwise):
// `name` typed and created; frames until the organization is listed.
inline bool create_organization(ui::testing::FrameDriver& driver, std::string_view name,
                                std::string_view typed) {
    if (!find_labelled(driver, "Organization name") && !click_revealed(driver, "New organization"))
        return false;
    driver.frames(2);
    if (!type_into_labelled(driver, "Organization name", typed) ||
        !click_revealed(driver, "Create organization"))
        return false;
    return settle_administration(
        driver, [&](const AppState& a) { return listed_organization(a, name) != nullptr; });
}

// "New project" of the current organization: `typed` entered and created; frames until the
// project `name` is among the managed projects.
inline bool create_project(ui::testing::FrameDriver& driver, std::string_view name,
                           std::string_view typed) {
    if (!find_labelled(driver, "Project name")) {
        if (!click_revealed(driver, "New project"))
            return false;
        driver.frames(2);
    }
    if (!type_into_labelled(driver, "Project name", typed) ||
        !click_revealed(driver, "Create project"))
        return false;
    return settle_administration(
        driver, [&](const AppState& a) { return managed_project(a, name) != nullptr; });
}

}  // namespace morvel::testing
