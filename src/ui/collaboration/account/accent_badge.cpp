#include "ui/collaboration/account/accent_badge.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/text_elide.hpp"

namespace morvel::ui {

namespace {

constexpr ImU32 kBadgeFill = IM_COL32(72, 197, 170, 26);    // accent at 10 %
constexpr ImU32 kBadgeStroke = IM_COL32(72, 197, 170, 89);  // accent at 35 %
constexpr float kCaptionPoints = 11.0f;
constexpr float kMarginX = 6.0f;
constexpr float kMarginY = 3.0f;

}  // namespace

ImVec2 accent_badge_size(std::string_view text) {
    ImFont* font = find_font(FontFamily::RazorazAzur, kCaptionPoints);
    const std::string owned(text);
    const ImVec2 size = font->CalcTextSizeA(kCaptionPoints, FLT_MAX, 0.0f, owned.c_str());
    return ImVec2(size.x + 2.0f * kMarginX, size.y + 2.0f * kMarginY);
}

void accent_badge(std::string_view text, float max_width) {
    ImFont* font = find_font(FontFamily::RazorazAzur, kCaptionPoints);
    std::string shown(text);
    // Cut only when the whole badge does not fit: the cut measures unrounded widths.
    if (max_width > 0.0f && accent_badge_size(text).x > max_width)
        shown = elide_to_width(font, kCaptionPoints, text,
                               std::max(max_width - 2.0f * kMarginX, 1.0f));
    const ImVec2 size = font->CalcTextSizeA(kCaptionPoints, FLT_MAX, 0.0f, shown.c_str());
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + size.x + 2.0f * kMarginX, min.y + size.y + 2.0f * kMarginY);
    ImGui::Dummy(ImVec2(max.x - min.x, max.y - min.y));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, kBadgeFill, 5.0f);
    draw->AddRect(min, max, kBadgeStroke, 5.0f, 0, 1.0f);
    draw->AddText(font, kCaptionPoints, ImVec2(min.x + kMarginX, min.y + kMarginY),
                  palette::kAccent, shown.c_str());
    ImGui::LogRenderedText(nullptr, shown.c_str());
    if (shown != text && ImGui::IsItemHovered())
        show_tooltip(text);
}

}  // namespace morvel::ui
