/*
 * Remembers which widget had keyboard focus before a named window appeared, and hands it back
 * later. The notes live in the current window's storage under ids hashed from the name, so noting
 * and returning must run in the same host window and id scope.
 */
#include "ui/widgets/window_escape.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>

#include "ui/widgets/secondary_window.hpp"

namespace morvel::ui {

namespace {

// The toolkit memory keys of a secondary window: the last frame it showed in, and the widget
// noted when it opened.
struct OpeningKeys {
    ImGuiID frame;
    ImGuiID widget;
};

OpeningKeys opening_keys(const char* name) {
    const ImGuiID id = ImGui::GetID(name);
    return OpeningKeys{ImHashStr("opening_frame", 0, id), ImHashStr("opening_focus", 0, id)};
}

}  // namespace

void note_opening_focus(const char* name) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const OpeningKeys keys = opening_keys(name);
    const int frame = ImGui::GetFrameCount();
    // Shown in frames 10 and 11, the window keeps its note; shown next in 13, it notes afresh. The
    // default -2 makes a first showing count as an opening.
    if (storage->GetInt(keys.frame, -2) != frame - 1)
        storage->SetInt(keys.widget, static_cast<int>(focused_widget()));
    storage->SetInt(keys.frame, frame);
}

bool escape_closes_current_window() {
    return ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
           !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) &&
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
}

void return_opening_focus(const char* name) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const OpeningKeys keys = opening_keys(name);
    auto widget = static_cast<std::uint32_t>(storage->GetInt(keys.widget, 0));
    storage->SetInt(keys.widget, 0);
    // Makes the next showing an opening, even in the very next frame.
    storage->SetInt(keys.frame, -2);
    if (widget != 0)
        return_focus(widget);
}

}  // namespace morvel::ui
