/*
 * Keeps a modal in step with a caller's `wanted` flag, with the toolkit's stack of open popups as
 * the only record of what is open. host_modal looks its id up in that stack, closes or opens the
 * popup to match, then draws the body and reports Escape. Because each call starts from the stack,
 * it has to be repeated every frame, from the same id scope. The two helpers at the end work on
 * the toolkit's key timing and draw commands directly, so they rely on its internal layout.
 */
#include "ui/widgets/modal_frame.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "ui/theme/palette.hpp"

namespace morvel::ui {

namespace {

constexpr float kModalScreenInset = 16.0f;

}  // namespace

std::optional<int> open_popup_level(ImGuiID id) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int level = 0; level < g.OpenPopupStack.Size; ++level) {
        if (g.OpenPopupStack[level].PopupId == id)
            return level;
    }
    return std::nullopt;
}

// Levels count from the outermost popup, and closing to a level keeps that many entries: with
// three open, closing the one at level 1 leaves one. An id that is not open changes nothing.
void close_popup(ImGuiID id) {
    if (const std::optional<int> level = open_popup_level(id))
        ImGui::ClosePopupToLevel(*level, true);
}

bool other_modal_open(ImGuiID id) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (const ImGuiPopupData& popup : g.OpenPopupStack) {
        // An entry has no window until its popup is first begun, so one that was merely requested
        // does not count as a modal yet.
        if (popup.PopupId != id && popup.Window != nullptr &&
            (popup.Window->Flags & ImGuiWindowFlags_Modal) != 0)
            return true;
    }
    return false;
}

ModalFrame host_modal(const char* name, bool wanted, const ScreenRect& screen,
                      const std::function<void()>& body, const ModalOptions& options) {
    const ImGuiID id = ImGui::GetID(name);
    if (!wanted) {
        close_popup(id);
        return ModalFrame::NotShown;
    }
    if (!open_popup_level(id)) {
        if (other_modal_open(id))
            return ModalFrame::NotShown;
        // Reached only while the popup is absent from the stack, so the call runs once per
        // opening, not once per frame. If the popup is closed elsewhere while `wanted` still
        // holds, the next call opens it and runs this again.
        if (options.on_open)
            options.on_open();
        ImGui::OpenPopup(name);
    }
    const ImVec2 centre((screen.min_x + screen.max_x) * 0.5f, (screen.min_y + screen.max_y) * 0.5f);
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // A screen 800 wide allows 800 - 32 = 768; one 20 wide would give -12, so the limit stops at
    // 1.
    ImGui::SetNextWindowSizeConstraints(
        ImVec2(0.0f, 0.0f),
        ImVec2(std::max(1.0f, screen.max_x - screen.min_x - 2.0f * kModalScreenInset),
               std::max(1.0f, screen.max_y - screen.min_y - 2.0f * kModalScreenInset)));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar |
                                        ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
    if (options.content_width)
        ImGui::SetNextWindowContentSize(ImVec2(*options.content_width, 0.0f));
    int pushed_colours = 0;
    int pushed_vars = 0;
    if (options.login_card) {
        ImGui::PushStyleColor(ImGuiCol_PopupBg, palette::rgb(20, 20, 20));
        ImGui::PushStyleColor(ImGuiCol_Border, palette::kStroke);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20.0f, 20.0f));
        pushed_colours = 2;
        pushed_vars = 3;
    }
    const bool open = ImGui::BeginPopupModal(name, nullptr, kFlags);
    // The window has taken these styles over by now. Popping them here keeps them off the body's
    // own widgets and balances the stacks before the early return.
    ImGui::PopStyleVar(pushed_vars);
    ImGui::PopStyleColor(pushed_colours);
    if (!open)
        return ModalFrame::NotShown;
    // Read before body() runs: otherwise an inner popup that closes on this same Escape would
    // already be gone, and the modal would report the key as well.
    const bool topmost = ImGui::GetTopMostPopupModal() == ImGui::GetCurrentWindow() &&
                         !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    const bool escaped =
        topmost && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    body();
    ImGui::EndPopup();
    return escaped ? ModalFrame::Escaped : ModalFrame::Shown;
}

void consume_key_press(ImGuiKey key) {
    ImGuiIO& io = ImGui::GetIO();
    const int index = ImGui::GetKeyIndex(key);
    // A key without a mapping has a negative index, which must not reach the arrays.
    if (index < 0 || !io.KeysDown[index])
        return;
    // Held for a moment already: not pressed in this frame, and far from its first repeat.
    io.KeysDownDuration[index] = std::max(io.KeysDownDuration[index], FLT_MIN);
}

// Dims the whole screen behind the current window with `colour`: a full-screen rectangle
// moved to the front of the window's draw list, so it lies under the window's own drawing.
void dim_screen_behind_window(ImU32 colour) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 min = viewport->Pos;
    const ImVec2 max(min.x + viewport->Size.x, min.y + viewport->Size.y);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PushClipRect(ImVec2(min.x - 1.0f, min.y - 1.0f), ImVec2(max.x + 1.0f, max.y + 1.0f),
                       false);
    // Starts a fresh command so that the rectangle is alone in it and can be moved without taking
    // other drawing along.
    draw->AddDrawCmd();
    draw->AddRectFilled(min, max, colour);
    const ImDrawCmd rect = draw->CmdBuffer.back();
    // Six indices are the two triangles of one rectangle. A fully transparent colour adds none,
    // and then nothing is moved.
    if (rect.ElemCount == 6) {
        draw->CmdBuffer.pop_back();
        draw->CmdBuffer.push_front(rect);
        // The last command is now an older one, whose indices do not run on to the buffer's end.
        // Later drawing needs a new command of its own.
        draw->AddDrawCmd();
    }
    draw->PopClipRect();
}

}  // namespace morvel::ui
