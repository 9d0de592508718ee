#include "ui/widgets/text_elide.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "ui/theme/theme.hpp"
#include "ui/widgets/layout_rows.hpp"

namespace morvel::ui {

namespace {

constexpr std::string_view kEllipsis = "…";

// Where a UTF-8 character that starts before `end` starts.
std::size_t character_start(std::string_view text, std::size_t end) {
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

}  // namespace

std::string elide_to_width(std::string_view text, float limit,
                           const std::function<float(std::string_view)>& measure) {
    if (measure(text) <= limit)
        return std::string(text);
    // The longest prefix that still fits with the ellipsis, by bisection over bytes, then
    // moved back to a character boundary.
    std::size_t low = 0;
    std::size_t high = text.size();
    while (low < high) {
        const std::size_t mid = (low + high + 1) / 2;
        const std::size_t cut = character_start(text, mid);
        std::string candidate(text.substr(0, cut));
        candidate += kEllipsis;
        if (measure(candidate) <= limit)
            low = mid;
        else
            high = mid - 1;
    }
    std::string out(text.substr(0, character_start(text, low)));
    out += kEllipsis;
    return out;
}

std::string elide_to_width(ImFont* font, float points, std::string_view text, float max_width) {
    // The toolkit's measure stops at the width, so only the part that can show is measured:
    // a line of the 64 KiB bound costs what its visible prefix costs.
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* stop = end;
    font->CalcTextSizeA(points, max_width, 0.0f, begin, end, &stop);
    if (stop == end)
        return std::string(text);
    const float ellipsis = font->CalcTextSizeA(points, 1.0e9f, 0.0f, kEllipsis.data(),
                                               kEllipsis.data() + kEllipsis.size())
                               .x;
    font->CalcTextSizeA(points, max_width - ellipsis, 0.0f, begin, end, &stop);
    std::string out(text.substr(0, character_start(text, static_cast<std::size_t>(stop - begin))));
    out += kEllipsis;
    return out;
}

void truncated_text(std::string_view text, float width, ImU32 colour, ImFont* font,
                    TruncatedHover hover) {
    if (font)
        ImGui::PushFont(font);
    const char* begin = text.data();
    const char* end = begin + text.size();
    const ImVec2 size = ImGui::CalcTextSize(begin, end);
    const float line = ImGui::GetTextLineHeight();
    const float used = std::max(1.0f, std::min(width, size.x));
    row_item(used);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(used, line));
    const ImVec2 max(pos.x + width, pos.y + line);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), pos, max, max.x, max.x, begin, end,
                              &size);
    ImGui::PopStyleColor();
    if (font)
        ImGui::PopFont();
    const bool cut = size.x > width;
    if ((cut || hover == TruncatedHover::Always) &&
        ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        show_tooltip(text);
}

}  // namespace morvel::ui
