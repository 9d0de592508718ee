#include "ui/widgets/popup_dismissal.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <vector>

#include "ui/widgets/modal_frame.hpp"

namespace morvel::ui {

namespace {

// Popups noted in one frame of one toolkit context.
struct PopupsOfAFrame {
    const ImGuiContext* context = nullptr;
    int frame = -1;
    std::vector<ImGuiID> popups;
};

// The popups a left click closed before the windows of its frame were drawn, kept until the
// button's release has been drawn: a popup opened again meanwhile was opened by that click.
PopupsOfAFrame& closed_by_click() {
    static PopupsOfAFrame closed;
    return closed;
}

// The popups whose widgets answer Escape and clicks themselves, noted in one frame.
PopupsOfAFrame& self_dismissed() {
    static PopupsOfAFrame noted;
    return noted;
}

// The popup was noted by its widget in the frame before.
bool left_to_its_widget(const ImGuiPopupData& popup) {
    const PopupsOfAFrame& noted = self_dismissed();
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return noted.context == &g && noted.frame == g.FrameCount - 1 &&
           std::find(noted.popups.begin(), noted.popups.end(), popup.PopupId) != noted.popups.end();
}

bool is_modal(const ImGuiPopupData& popup) {
    return (popup.Window->Flags & ImGuiWindowFlags_Modal) != 0;
}

// Closes the first popup that the noted click closed and that was opened again since.
void close_reopened_popups() {
    const PopupsOfAFrame& closed = closed_by_click();
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (closed.context != &g || closed.popups.empty())
        return;
    for (int level = 0; level < g.OpenPopupStack.Size; ++level) {
        const ImGuiPopupData& popup = g.OpenPopupStack[level];
        if (popup.OpenFrameCount >= closed.frame &&
            std::find(closed.popups.begin(), closed.popups.end(), popup.PopupId) !=
                closed.popups.end()) {
            ImGui::ClosePopupToLevel(level, true);
            return;
        }
    }
}

void close_innermost_on_escape() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.OpenPopupStack.empty() || !ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
        return;
    const ImGuiPopupData& innermost = g.OpenPopupStack.back();
    if (innermost.Window == nullptr || is_modal(innermost) || left_to_its_widget(innermost))
        return;
    ImGui::ClosePopupToLevel(g.OpenPopupStack.Size - 1, true);
    consume_key_press(ImGuiKey_Escape);
}

void close_under_outside_click() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiIO& io = g.IO;
    if (!io.MouseClicked[0] && !io.MouseClicked[1] && !io.MouseClicked[2])
        return;
    // The popups up to the topmost modal or to the popup the click lands in stay.
    int kept = 0;
    for (int level = 0; level < g.OpenPopupStack.Size; ++level) {
        const ImGuiPopupData& popup = g.OpenPopupStack[level];
        if (popup.Window == nullptr)
            return;  // not drawn yet: the toolkit decides
        if (is_modal(popup) || (popup.Window->WasActive && popup.Window->Rect().Contains(io.MousePos)))
            kept = level + 1;
    }
    if (kept >= g.OpenPopupStack.Size)
        return;
    for (int level = kept; level < g.OpenPopupStack.Size; ++level)
        if (left_to_its_widget(g.OpenPopupStack[level]))
            return;
    PopupsOfAFrame& closed = closed_by_click();
    if (io.MouseClicked[0]) {
        closed.context = &g;
        closed.frame = g.FrameCount;
        closed.popups.clear();
        for (int level = kept; level < g.OpenPopupStack.Size; ++level)
            closed.popups.push_back(g.OpenPopupStack[level].PopupId);
    }
    ImGui::ClosePopupToLevel(kept, true);
}

}  // namespace

void settle_popups_before_drawing() {
    close_reopened_popups();
    const ImGuiIO& io = ImGui::GetIO();
    if (!io.MouseDown[0] && !io.MouseReleased[0])
        closed_by_click().popups.clear();
    close_innermost_on_escape();
    close_under_outside_click();
}

void leave_popup_to_its_widget(unsigned int id) {
    PopupsOfAFrame& noted = self_dismissed();
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (noted.context != &g || noted.frame != g.FrameCount) {
        noted.context = &g;
        noted.frame = g.FrameCount;
        noted.popups.clear();
    }
    noted.popups.push_back(id);
}

void settle_popups_after_drawing() {
    close_reopened_popups();
}

}  // namespace morvel::ui
