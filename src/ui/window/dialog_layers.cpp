/*
 * Tells whether a fresh Escape press is a window's to handle, and draws a card behind content
 * whose size is known only once it has been laid out.
 */
#include "ui/window/dialog_layers.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/theme/palette.hpp"

namespace morvel::ui {

namespace {
constexpr float kFramePadding = 12.0f;
constexpr float kFrameRounding = 8.0f;
}  // namespace

bool escape_pressed_for_layer(const ImGuiWindow* window) {
    if (window == nullptr || !ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
        return false;
    // With a modal open, the key reaches only that modal, windows in its popup hierarchy and
    // windows stacked above it.
    ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
    ImGuiWindow* self = const_cast<ImGuiWindow*>(window);
    return modal == nullptr || modal == self || ImGui::IsWindowChildOf(self, modal, true) ||
           ImGui::IsWindowAbove(self, modal);
}

void show_framed_content(const std::function<void()>& body) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The body goes to channel 1 and the card to channel 0, so the merge puts the later fill
    // underneath.
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(start.x + kFramePadding, start.y + kFramePadding));
    ImGui::BeginGroup();
    if (body)
        body();
    ImGui::EndGroup();
    const ImVec2 inner_max = ImGui::GetItemRectMax();
    const ImVec2 max(inner_max.x + kFramePadding, inner_max.y + kFramePadding);
    draw->ChannelsSetCurrent(0);
    draw->AddRectFilled(start, max, palette::kCardFill, kFrameRounding);
    draw->AddRect(start, max, palette::kStroke, kFrameRounding);
    draw->ChannelsMerge();
    // A single Dummy claims the whole card for the layout: 100 × 40 content takes 124 × 64.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(max.x - start.x, max.y - start.y));
}

}  // namespace morvel::ui
