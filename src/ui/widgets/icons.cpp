/*
 * Turns an icon kind and a rectangle into a list of shapes in screen coordinates, then draws them
 * in order on the current window's ImGui draw list. The geometry step only computes; painting is
 * separate. The button first submits an invisible ImGui item, whose click, hover state and
 * rectangle are read back from ImGui's last item. That state then selects the fills and the icon
 * colour, and everything is painted over the same rectangle.
 */
#include "ui/widgets/icons.hpp"

#include <cmath>
#include <initializer_list>
#include <string_view>

#include <imgui_internal.h>

#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/accessibility.hpp"

namespace morvel::ui {

namespace {

using Shape = IconShape;
using K = IconShape::Kind;

struct Grid {
    float cx, cy, u, w;
    ImVec2 at(float gx, float gy) const { return ImVec2(cx + (gx - 8.0f) * u, cy + (gy - 8.0f) * u); }
};

// Collects shapes in painting order. Points are converted from grid to screen coordinates as they
// are added, but radii and roundings are stored as given, in screen points. A radius therefore
// scales with the icon only when the caller multiplies it by the width; a corner rounding of 2
// stays 2 points at any size.
struct Builder {
    Grid g;
    std::vector<Shape> out;

    void segment(float x0, float y0, float x1, float y1) {
        out.push_back({K::Polyline, {g.at(x0, y0), g.at(x1, y1)}, 0});
    }
    void polyline(std::initializer_list<std::pair<float, float>> pts, K kind = K::Polyline) {
        Shape s{kind, {}, 0};
        for (auto [x, y] : pts)
            s.points.push_back(g.at(x, y));
        out.push_back(std::move(s));
    }
    void rect(float x0, float y0, float x1, float y1, float rounding) {
        out.push_back({K::Rect, {g.at(x0, y0), g.at(x1, y1)}, rounding});
    }
    void circle(float gx, float gy, float radius) { out.push_back({K::Circle, {g.at(gx, gy)}, radius}); }
    void dot(float gx, float gy, float radius) { out.push_back({K::Dot, {g.at(gx, gy)}, radius}); }
    void bezier(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
        out.push_back({K::Bezier, {g.at(x0, y0), g.at(x1, y1), g.at(x2, y2), g.at(x3, y3)}, 0});
    }
    // Takes a radius in screen points and an angle in radians about the rectangle's centre, not a
    // grid position. Screen y grows downwards, so larger angles turn clockwise: 0 points right and
    // pi/2 points down.
    ImVec2 polar(float radius, float angle) const {
        return ImVec2(g.cx + radius * std::cos(angle), g.cy + radius * std::sin(angle));
    }
};

}  // namespace

std::vector<IconShape> icon_shapes(IconKind kind, ImVec2 min, ImVec2 max) {
    const float w = max.x - min.x;
    const float h = max.y - min.y;
    // The smaller side sets the scale so that the grid fits both ways: 32 by 16 gives side 16 and
    // a grid unit of 1 point. A NaN height leaves the scale to the width.
    const float side = std::isnan(h) ? w : std::min(w, h);
    Builder b{Grid{(min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f, side / 16.0f, w}, {}};
    switch (kind) {
    case IconKind::SidebarToggle:
        b.rect(2, 2, 14, 14, 2);
        b.segment(6, 2, 6, 14);
        break;
    case IconKind::Back:
        b.segment(12, 8, 4, 8);
        b.segment(8, 4, 4, 8);
        b.segment(8, 12, 4, 8);
        break;
    case IconKind::Forward:
        b.segment(4, 8, 12, 8);
        b.segment(8, 4, 12, 8);
        b.segment(8, 12, 12, 8);
        break;
    case IconKind::Close:
        b.segment(4, 4, 12, 12);
        b.segment(12, 4, 4, 12);
        break;
    case IconKind::MaximizeRestore:
        b.rect(3, 3, 13, 13, 0.5f);
        break;
    case IconKind::Minimize:
        b.segment(3, 8, 13, 8);
        break;
    case IconKind::Copy:
        b.rect(6, 6, 14, 14, 1.5f);
        b.segment(3, 11, 2, 11);
        b.segment(2, 11, 2, 2);
        b.segment(2, 2, 11, 2);
        b.segment(11, 2, 11, 3);
        break;
    case IconKind::Clear:
        b.rect(4, 5, 12, 14, 1);
        b.segment(2, 4, 14, 4);
        b.segment(6, 2, 10, 2);
        b.segment(7, 7, 7, 11);
        b.segment(9, 7, 9, 11);
        break;
    case IconKind::Follow: {
        Shape arc{K::Polyline, {}, 0};
        // Seventeen points in 16 steps of 0.33125 radians run clockwise from -0.6, at the upper
        // right, to 4.7, almost straight up. That is about 304 degrees; the gap at the upper right
        // holds the arrowhead drawn next.
        for (int k = 0; k <= 16; ++k)
            arc.points.push_back(b.polar(0.35f * w, -0.6f + static_cast<float>(k) * (5.3f / 16.0f)));
        b.out.push_back(std::move(arc));
        b.segment(13, 2, 13, 6);
        b.segment(13, 6, 9, 6);
        b.segment(8, 5, 8, 8);
        b.segment(8, 8, 10, 9);
        break;
    }
    case IconKind::Export:
        b.segment(8, 2, 8, 10);
        b.segment(4, 7, 8, 11);
        b.segment(12, 7, 8, 11);
        b.segment(3, 12, 3, 14);
        b.segment(3, 14, 13, 14);
        b.segment(13, 14, 13, 12);
        break;
    case IconKind::Cloud:
        // Each curve starts where the one before ended, and the segment closes the base from (12,
        // 12.5) back to (4.5, 12.5). A joint that moves must change in both neighbours, or the
        // outline opens.
        b.bezier(4.5f, 12.5f, 0.2f, 12.5f, 0, 6.6f, 4, 6.1f);
        b.bezier(4, 6.1f, 5.3f, 1.4f, 11.8f, 1.8f, 12.6f, 6.6f);
        b.bezier(12.6f, 6.6f, 16.4f, 7.5f, 15.7f, 12.5f, 12, 12.5f);
        b.segment(12, 12.5f, 4.5f, 12.5f);
        break;
    case IconKind::Search:
        b.circle(7, 7, 0.26f * w);
        // In a square rectangle the width is 16 grid units, so the lens radius is 4.16 units and
        // its rim crosses the diagonal near (9.94, 9.94), where the handle starts.
        b.segment(10, 10, 14, 14);
        break;
    case IconKind::Settings: {
        b.circle(8, 8, 0.30f * w);
        b.circle(8, 8, 0.12f * w);
        // Eight teeth, 45 degrees apart, begin just outside the outer ring: at a width of 14 they
        // run from 4.34 to 6.16 points from the centre, around a ring of radius 4.2.
        for (int k = 0; k < 8; ++k) {
            const float angle = static_cast<float>(k) * IM_PI / 4.0f;
            b.out.push_back({K::Polyline, {b.polar(0.31f * w, angle), b.polar(0.44f * w, angle)}, 0});
        }
        break;
    }
    case IconKind::Help:
        b.circle(8, 8, 0.40f * w);
        b.polyline({{5, 5}, {8, 4}, {11, 6}, {8, 9}});
        b.dot(8, 12, 0.8f);
        break;
    case IconKind::Notice:
        b.circle(8, 8, 0.41f * w);
        b.dot(8, 5, 0.055f * w);
        b.segment(8, 7.5f, 8, 11);
        break;
    case IconKind::Folder:
        b.polyline({{2, 4}, {6, 4}, {8, 6}, {14, 6}, {14, 13}, {2, 13}}, K::ClosedPolygon);
        break;
    case IconKind::Page:
        b.rect(3, 2, 13, 14, 1.6f);
        b.segment(5.5f, 5.5f, 10.5f, 5.5f);
        b.segment(5.5f, 8, 10.5f, 8);
        b.segment(5.5f, 10.5f, 8.5f, 10.5f);
        break;
    case IconKind::Profile:
        b.circle(8, 8, 0.43f * w);
        b.circle(8, 6, 0.13f * w);
        b.polyline({{4, 12}, {5, 10}, {11, 10}, {12, 12}});
        break;
    case IconKind::Add:
        b.segment(3, 8, 13, 8);
        b.segment(8, 3, 8, 13);
        break;
    }
    // A member of a local object is not moved implicitly on return, so without std::move the whole
    // vector would be copied. A kind that matches no case gives an empty list, and nothing is
    // painted.
    return std::move(b.out);
}

void paint_icon(ImVec2 min, ImVec2 max, IconKind kind, ImU32 colour) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (const IconShape& s : icon_shapes(kind, min, max)) {
        switch (s.kind) {
        case K::Polyline:
            draw->AddPolyline(s.points.data(), static_cast<int>(s.points.size()), colour, 0,
                              kIconStroke);
            break;
        case K::ClosedPolygon:
            draw->AddPolyline(s.points.data(), static_cast<int>(s.points.size()), colour,
                              ImDrawFlags_Closed, kIconStroke);
            break;
        case K::Rect:
            draw->AddRect(s.points[0], s.points[1], colour, s.radius, 0, kIconStroke);
            break;
        case K::Circle:
            draw->AddCircle(s.points[0], s.radius, colour, 0, kIconStroke);
            break;
        case K::Dot:
            draw->AddCircleFilled(s.points[0], s.radius, colour);
            break;
        case K::Bezier:
            draw->AddBezierCubic(s.points[0], s.points[1], s.points[2], s.points[3], colour,
                                 kIconStroke);
            break;
        }
    }
}

// Hover decides the icon colour first, then selection, then the kind, so `enabled` matters only
// for Back and Forward while neither hovered nor selected. The two fills are independent and may
// both be set.
IconButtonLook icon_button_look(IconKind kind, bool hovered, bool selected, bool enabled) {
    IconButtonLook look;
    look.selected_fill = selected;
    look.hover_fill = hovered;
    constexpr ImU32 kGreen = palette::rgb(83, 180, 126);
    if (hovered)
        look.icon = selected ? kGreen : palette::kLightText;
    else if (selected)
        look.icon = kGreen;
    else if (enabled && (kind == IconKind::Back || kind == IconKind::Forward))
        look.icon = palette::kLightText;
    else
        look.icon = palette::kSecondaryText;
    return look;
}

IconButtonResponse icon_button(IconKind kind, const char* text, float width, float height,
                               bool selected, bool show_hover_text) {
    IconButtonResponse response;
    const bool enabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
    // The constant "##icon" would give the buttons of one id scope the same id, so the text is
    // pushed around it. Buttons sharing a visible text there need different parts after "##".
    // InvisibleButton asserts that neither width nor height is zero.
    ImGui::PushID(text);
    response.clicked = ImGui::InvisibleButton("##icon", ImVec2(width, height));
    ImGui::PopID();
    label_last_button(std::string_view(text, ImGui::FindRenderedTextEnd(text) - text));
    response.hovered = ImGui::IsItemHovered();
    response.min = ImGui::GetItemRectMin();
    response.max = ImGui::GetItemRectMax();

    const IconButtonLook look = icon_button_look(kind, response.hovered, selected, enabled);
    // Painted by hand, the button fades as the toolkit's own widgets do: by the style's alpha
    // (GetColorU32), which a disabled scope lowers, so a disabled button looks disabled.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The draw list paints in call order: the selected fill, the hover fill over it, the focus
    // ring, and the icon last so that no fill covers it.
    if (look.selected_fill)
        draw->AddRectFilled(response.min, response.max, ImGui::GetColorU32(palette::kInactiveFill),
                            4.0f);
    if (look.hover_fill)
        draw->AddRectFilled(response.min, response.max, ImGui::GetColorU32(palette::kHoverFill),
                            4.0f);
    if (ImGui::IsItemFocused() && GImGui->NavDisableHighlight == false) {
        draw->AddRect(ImVec2(response.min.x + 1, response.min.y + 1),
                      ImVec2(response.max.x - 1, response.max.y - 1), palette::kLightText, 3.0f, 0,
                      1.0f);
    }
    const ImVec2 centre((response.min.x + response.max.x) / 2, (response.min.y + response.max.y) / 2);
    paint_icon(ImVec2(centre.x - 7, centre.y - 7), ImVec2(centre.x + 7, centre.y + 7), kind,
               ImGui::GetColorU32(look.icon));
    if (response.hovered && enabled && show_hover_text)
        show_tooltip(text);
    return response;
}

}  // namespace morvel::ui
