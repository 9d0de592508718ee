/*
 * Works out where dialogs go and how wide they are, decides which window Escape reaches, and gives
 * keyboard focus back after a window closes. Panels report their areas while they draw, and the
 * rectangle functions read them from a store kept per frame, so a report counts only when it comes
 * before the question in the same frame. Without one, the whole screen is the free area. Handing
 * out a widget id also notes its window in a map for the current context, and return_focus looks
 * the window up there.
 */
#include "ui/widgets/secondary_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>

#include "app/collaboration/collaboration_view_state.hpp"
#include "ui/widgets/frame_memory.hpp"

namespace morvel::ui {

namespace {

// What the host keeps for one frame of one toolkit context: the free area of the panels and
// the host area a panel remembered.
struct FrameAreas {
    std::optional<ScreenRect> available;
    std::optional<float> remembered_top;
};

FrameAreas& frame_areas() {
    static FrameMemory<FrameAreas> areas;
    return areas.get();
}

// The window each noted widget was in, for the current context; a few hundred at most.
struct NotedWindows {
    ImGuiContext* context = nullptr;
    std::map<std::uint32_t, ImGuiID> window_of;
};
constexpr std::size_t kNotedWidgetLimit = 256;

std::map<std::uint32_t, ImGuiID>& noted_windows() {
    static NotedWindows noted;
    // Ids belong to the context they came from, so the map starts empty whenever another context
    // is current. Switching back does not restore the earlier notes.
    if (noted.context != ImGui::GetCurrentContext())
        noted = NotedWindows{ImGui::GetCurrentContext(), {}};
    return noted.window_of;
}

std::uint32_t note_widget(ImGuiID widget, const ImGuiWindow* window) {
    if (widget == 0 || window == nullptr)
        return kNoWidget;
    auto& noted = noted_windows();
    // At 256 entries a new widget empties the whole map, while one already in it is just updated.
    // Slots filled earlier keep their ids, but return_focus then finds no window for them and
    // leaves focus alone.
    if (noted.size() >= kNotedWidgetLimit && noted.count(widget) == 0)
        noted.clear();
    noted[widget] = window->ID;
    return widget;
}

}  // namespace

ScreenRect dialog_rect_in_host_area(const ScreenRect& screen, const ScreenRect& available,
                                    std::optional<float> remembered_top) {
    const ScreenRect inset{screen.min_x + kDialogScreenInset, screen.min_y + kDialogScreenInset,
                           screen.max_x - kDialogScreenInset, screen.max_y - kDialogScreenInset};
    ScreenRect r{std::max(available.min_x, inset.min_x), std::max(available.min_y, inset.min_y),
                 std::min(available.max_x, inset.max_x), std::min(available.max_y, inset.max_y)};
    // On a screen 1000 wide, a free area from 700 to 1000 leaves 292 points after the inset, so
    // the rectangle becomes 8 to 992. An area outside the inset gives a negative width and ends
    // here too.
    if (r.max_x - r.min_x < kDialogMinimumSide) {
        r.min_x = inset.min_x;
        r.max_x = inset.max_x;
    }
    // On a screen 800 high and wholly free, the range 8 to 792 starts at 72 after the gap. A
    // remembered top of 100 moves the start to 100, one of 40 changes nothing, and one of 650 is
    // ignored because only 142 points remain below it.
    if (r.max_y - r.min_y >= kDialogMinimumSide) {
        r.min_y += kDialogTopGap;
        if (remembered_top && r.max_y - *remembered_top > kRememberedAreaReach)
            r.min_y = std::max(r.min_y, *remembered_top);
    }
    // Decided on the height left after the moves above: an area that the top gap or a
    // remembered header cut below the minimum reaches down to the inset bottom too.
    if (r.max_y - r.min_y < kDialogMinimumSide)
        r.max_y = inset.max_y;
    return r;
}

ScreenRect dialog_rect_in_host_area() {
    const FrameAreas& areas = frame_areas();
    const ScreenRect screen = main_screen_rect();
    return dialog_rect_in_host_area(screen, areas.available.value_or(screen),
                                    areas.remembered_top);
}

ScreenRect dialog_rect_in_free_area() {
    const ScreenRect screen = main_screen_rect();
    return dialog_rect_in_host_area(screen, frame_areas().available.value_or(screen),
                                    std::nullopt);
}

void remember_dialog_host_area(const ScreenRect& area) {
    frame_areas().remembered_top = area.min_y;
}

void note_dialog_free_area(const ScreenRect& available) {
    frame_areas().available = available;
}

ScreenRect main_screen_rect() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    return ScreenRect{viewport->Pos.x, viewport->Pos.y, viewport->Pos.x + viewport->Size.x,
                      viewport->Pos.y + viewport->Size.y};
}

SecondaryWindowPlacement secondary_window_placement(const ScreenRect& rect, float max_width,
                                                    float min_width) {
    SecondaryWindowPlacement p;
    p.centre_x = (rect.min_x + rect.max_x) * 0.5f;
    p.top = rect.min_y + kDialogScreenInset;
    const float wanted = std::min(rect.max_x - rect.min_x - 32.0f, max_width);
    // The minimum is applied last and wins over the rectangle: 300 points wide with min_width 400
    // gives 400.
    p.width = std::max({wanted, min_width, 1.0f});
    return p;
}

float place_next_secondary_window(const ScreenRect& rect, float max_width, float min_width) {
    const SecondaryWindowPlacement p = secondary_window_placement(rect, max_width, min_width);
    // The pivot (0.5, 0) makes the point the middle of the window's top edge. Both settings are
    // used up by the next Begin, so no other window may begin in between.
    ImGui::SetNextWindowPos(ImVec2(p.centre_x, p.top), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(p.width, 0.0f), ImGuiCond_Always);
    return p.width;
}

bool escape_pressed_for_layer(const ImGuiWindow* window) {
    // Key repeat is off, so holding Escape down does not go on to close the layer below.
    if (window == nullptr || !ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
        return false;
    ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
    ImGuiWindow* self = const_cast<ImGuiWindow*>(window);
    // The last argument of IsWindowChildOf follows popup parents, so a popup opened from the modal
    // still receives Escape.
    return modal == nullptr || modal == self || ImGui::IsWindowChildOf(self, modal, true) ||
           ImGui::IsWindowAbove(self, modal);
}

std::uint32_t focused_widget() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return note_widget(g.NavId, g.NavWindow);
}

std::uint32_t last_item_widget() {
    return note_widget(ImGui::GetItemID(), ImGui::GetCurrentWindow());
}

void remember_focus(std::uint32_t& slot) {
    // A slot left empty because nothing had focus can still be filled by a later call.
    if (slot == kNoWidget)
        slot = focused_widget();
}

void focus_widget(std::uint32_t id, ImGuiWindow* window) {
    ImGui::SetFocusID(id, window != nullptr ? window : ImGui::GetCurrentWindow());
    // SetFocusID can turn the highlight off, so this has to come after it.
    ImGui::GetCurrentContext()->NavDisableHighlight = false;
}

void return_focus(std::uint32_t& slot) {
    const std::uint32_t widget = slot;
    // Emptied before the checks, so the slot is clear even when focus cannot be returned.
    slot = kNoWidget;
    if (widget == kNoWidget || widget == 0)
        return;
    const auto& noted = noted_windows();
    const auto it = noted.find(widget);
    if (it == noted.end())
        return;
    if (ImGuiWindow* window = ImGui::FindWindowByID(it->second)) {
        // FocusWindow brings back the window's own last focused item, so the wanted widget is set
        // after it.
        ImGui::FocusWindow(window);
        ImGui::SetFocusID(widget, window);
    }
}

}  // namespace morvel::ui
