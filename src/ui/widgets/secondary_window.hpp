// What the main window's secondary windows and prompts share: the rectangle dialogs are
// placed in, the placement of a secondary window in it, whether Escape reaches a window, and
// the focus memory that gives keyboard focus back to the widget that opened a window.
#pragma once

#include <cstdint>
#include <optional>

#include "app/session/records/row_hit_test.hpp"

struct ImGuiWindow;

namespace morvel::ui {

// Dialogs keep this far from the screen's edges.
inline constexpr float kDialogScreenInset = 8.0f;
// A free area narrower or shorter than this is too small to hold a dialog.
inline constexpr float kDialogMinimumSide = 320.0f;
// A tall enough area leaves this gap above its dialogs.
inline constexpr float kDialogTopGap = 64.0f;
// A host area remembered this frame counts only when the rectangle reaches this far below
// its top.
inline constexpr float kRememberedAreaReach = 180.0f;

// The rectangle dialogs are placed in: the free area `available` within the screen inset by
// 8 points, spanning the inset screen's width when the free area is too narrow and reaching
// its bottom when too short, with 64 points left above a tall one. `remembered_top` is the
// top of the host area remembered in this same frame, if any.
ScreenRect dialog_rect_in_host_area(const ScreenRect& screen, const ScreenRect& available,
                                    std::optional<float> remembered_top);

// The same for the current frame: the screen, the free area the panels left (noted by the
// dialog host) and the host area remembered in this frame, from the toolkit context.
ScreenRect dialog_rect_in_host_area();
// The same without the host area: the dialog rectangle of the whole free area.
ScreenRect dialog_rect_in_free_area();

// Called by a panel that hosts dialogs while it draws: its area counts for the placement of
// dialogs in this frame only.
void remember_dialog_host_area(const ScreenRect& area);
// Called by the dialog host: the part of the screen the panels left free in this frame.
void note_dialog_free_area(const ScreenRect& available);
// The main viewport's rectangle.
ScreenRect main_screen_rect();

// A secondary window of the collaboration screens: its top centre 8 points below the dialog
// rectangle's top centre, as wide as the rectangle less 32 points, within
// [min_width, max_width] and never below 1.
struct SecondaryWindowPlacement {
    float centre_x = 0;
    float top = 0;
    float width = 1;
    friend bool operator==(const SecondaryWindowPlacement&,
                           const SecondaryWindowPlacement&) = default;
};
SecondaryWindowPlacement secondary_window_placement(const ScreenRect& rect, float max_width,
                                                    float min_width = 1.0f);
// Places and sizes the next window so (its height follows its content); gives the width.
float place_next_secondary_window(const ScreenRect& rect, float max_width,
                                  float min_width = 1.0f);

// Escape was pressed in this frame and `window` may take input: no modal layer of the
// viewport stands above it.
bool escape_pressed_for_layer(const ImGuiWindow* window);

// Focus memory. A slot holds a widget identity (kNoWidget of the collaboration view state
// when empty), noted together with its window so that focus can go back to it.
// The widget that holds keyboard focus now; kNoWidget when none does.
std::uint32_t focused_widget();
// The last item added, e.g. the button that opens a window, right after it.
std::uint32_t last_item_widget();
// Records the focused widget into an empty slot (a slot already set keeps its widget).
void remember_focus(std::uint32_t& slot);
// Gives keyboard focus back to the widget in the slot, if its window still exists, and
// empties the slot.
void return_focus(std::uint32_t& slot);
// Gives keyboard focus to the widget `id` of `window` (the current window when null) and
// shows its focus ring.
void focus_widget(std::uint32_t id, ImGuiWindow* window = nullptr);

}  // namespace morvel::ui
