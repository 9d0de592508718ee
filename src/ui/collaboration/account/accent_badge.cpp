/*
 * Measures and paints a small framed caption at the cursor. Both public functions measure through
 * badge_size with the same font, so the size a caller asks for beforehand matches what is drawn
 * when nothing is cut. The shapes go straight to the draw list, and one Dummy item stands for them
 * in layout and hover tests.
 */
#include "ui/collaboration/account/accent_badge.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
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

ImFont* caption_font() { return find_font(FontFamily::RazorazAzur, kCaptionPoints); }

// The badge around `text` in the caption font.
ImVec2 badge_size(ImFont* font, std::string_view text) {
    const ImVec2 size =
        font->CalcTextSizeA(kCaptionPoints, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    return ImVec2(size.x + 2.0f * kMarginX, size.y + 2.0f * kMarginY);
}

}  // namespace

ImVec2 accent_badge_size(std::string_view text) { return badge_size(caption_font(), text); }

void accent_badge(std::string_view text, float max_width) {
    ImFont* font = caption_font();
    ImVec2 size = badge_size(font, text);
    // Cut only when the whole badge does not fit: the cut measures unrounded widths. The text
    // is copied only then.
    std::string cut;
    std::string_view shown = text;
    bool was_cut = false;
    // A limit of 0 means none. With a limit of 60 the text gets 60 - 12 = 48; the floor of 1 keeps
    // that width positive for limits of 12 or less.
    if (max_width > 0.0f && size.x > max_width) {
        cut = elide_to_width(font, kCaptionPoints, text,
                             std::max(max_width - 2.0f * kMarginX, 1.0f));
        shown = cut;
        was_cut = shown != text;
        size = badge_size(font, shown);
    }
    const char* begin = shown.data();
    const char* end = begin + shown.size();
    // Read before Dummy, which moves the cursor on.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    ImGui::Dummy(size);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, kBadgeFill, 5.0f);
    draw->AddRect(min, max, kBadgeStroke, 5.0f, 0, 1.0f);
    draw->AddText(font, kCaptionPoints, ImVec2(min.x + kMarginX, min.y + kMarginY),
                  palette::kAccent, begin, end);
    // Draw list text bypasses the toolkit's text logging, so it is passed on by hand.
    ImGui::LogRenderedText(nullptr, begin, end);
    if (was_cut && ImGui::IsItemHovered())
        show_tooltip(text);
}

}  // namespace morvel::ui
