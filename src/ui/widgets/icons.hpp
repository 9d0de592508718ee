// The window's vector icons: 19 small drawings of segments, circles, rounded-rectangle
// outlines, polylines and cubic Bézier curves on a 16-unit grid, painted in one colour into a
// caller's rectangle, and the square icon-only button made from them.
//
// A grid point (gx, gy) stands for (cx + (gx − 8)·u, cy + (gy − 8)·u) with u = min(w, h) / 16,
// so the drawing is centred and scaled to the rectangle's smaller side; circle and arc radii
// are fractions of the rectangle's width instead. Strokes are 1.3 points wide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

namespace morvel::ui {

enum class IconKind : std::uint8_t {
    SidebarToggle = 0,
    Back = 1,
    Forward = 2,
    Close = 3,
    MaximizeRestore = 4,
    Minimize = 5,
    Copy = 6,
    Clear = 7,
    Follow = 8,
    Export = 9,
    Cloud = 10,
    Search = 11,
    Settings = 12,
    Help = 13,
    Notice = 14,
    Folder = 15,
    Page = 16,
    Profile = 17,
    Add = 18,
};
inline constexpr int kIconKindCount = 19;

inline constexpr float kIconStroke = 1.3f;

// One shape of an icon in screen coordinates.
struct IconShape {
    enum class Kind : std::uint8_t { Polyline, ClosedPolygon, Rect, Circle, Dot, Bezier };
    Kind kind = Kind::Polyline;
    std::vector<ImVec2> points;  // polyline/polygon points, rect corners, circle/dot centre,
                                 // Bézier control points
    float radius = 0;            // circles, dots; the corner radius of rectangles
};

// The shapes of `kind` in the rectangle [min, max], in painting order.
std::vector<IconShape> icon_shapes(IconKind kind, ImVec2 min, ImVec2 max);

// Paints the icon into [min, max] on the current window's draw list; takes no space.
void paint_icon(ImVec2 min, ImVec2 max, IconKind kind, ImU32 colour);

struct IconButtonLook {
    bool selected_fill = false;
    bool hover_fill = false;
    ImU32 icon = 0;
};
// The fills and icon colour of an icon button in a given state.
IconButtonLook icon_button_look(IconKind kind, bool hovered, bool selected, bool enabled);

struct IconButtonResponse {
    bool clicked = false;
    bool hovered = false;
    ImVec2 min;
    ImVec2 max;
};

// A clickable icon-only button of exactly `width` × `height` points, its 14 × 14 icon
// centred, `text` (its part before "##") as its accessible label (a button's) and, unless
// the caller shows its own, its hover tip. Disabled buttons follow the toolkit's disabled
// state: no hover, and faded by its disabled alpha.
IconButtonResponse icon_button(IconKind kind, const char* text, float width, float height,
                               bool selected, bool show_hover_text = true);

}  // namespace morvel::ui
