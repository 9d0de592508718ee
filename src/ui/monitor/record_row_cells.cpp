/*
 * Paints the cells of one record row from left to right: number, time, level chip and message.
 * Everything goes straight to the window's draw list, so no ImGui items are created and the layout
 * cursor stays put. A running x carries the position from cell to cell, and the message gets
 * whatever width is left.
 */
#include "ui/monitor/record_row_cells.hpp"

#include <algorithm>
#include <string>

#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"

namespace morvel::ui {

namespace {

using palette::rgb;

constexpr float kChipMarginX = 5.0f;

// The huge maximum width and the wrap width of 0 make this the width of one unbroken line.
float text_width(ImFont* font, float points, std::string_view text) {
    return font->CalcTextSizeA(points, 1.0e9f, 0.0f, text.data(), text.data() + text.size()).x;
}

// Draws `text` centred in the box [x, x + width] of the row.
void centred_text(ImDrawList* draw, ImFont* font, float points, ImU32 colour, float x, float width,
                  float middle_y, std::string_view text) {
    // Text wider than its box gives a negative offset and sticks out equally on both sides.
    const float w = text_width(font, points, text);
    draw->AddText(font, points, ImVec2(x + (width - w) / 2.0f, middle_y - points / 2.0f), colour,
                  text.data(), text.data() + text.size());
}

float chip_width(ImFont* font, LogLevel level) {
    return text_width(font, kRowChipPoints, log_level_tag(level)) + 2.0f * kChipMarginX;
}

}  // namespace

// A time such as "12:34:56.789" has exactly 12 characters and gets the narrower box; 13 or more
// get the wide one.
float record_time_box_width(std::string_view time) {
    constexpr std::size_t kLocalTimeCharacters = 12;
    return time.size() > kLocalTimeCharacters ? kRowUtcTimeBoxWidth : kRowTimeBoxWidth;
}

// Uses the same font and chip_width as the row drawing, so the result matches the chips as drawn.
float widest_level_chip_width() {
    ImFont* font = find_font(FontFamily::Proportional, kRowMessagePoints);
    float widest = 0.0f;
    for (const LogLevel level : kLogLevels)
        widest = std::max(widest, chip_width(font, level));
    return widest;
}

RecordLevelColours record_level_colours(LogLevel level) {
    switch (level) {
    case LogLevel::Error:
        return {rgb(218, 85, 99), IM_COL32(218, 85, 99, 140), rgb(218, 85, 99)};
    case LogLevel::Warn:
        return {rgb(218, 174, 72), IM_COL32(218, 174, 72, 140), rgb(218, 174, 72)};
    case LogLevel::Info:
        return {rgb(56, 161, 105), IM_COL32(56, 161, 105, 140), rgb(231, 231, 231)};
    case LogLevel::Debug:
        return {rgb(129, 161, 183), IM_COL32(129, 161, 183, 140), rgb(83, 180, 126)};
    case LogLevel::Verbose:
        return {rgb(127, 140, 141), IM_COL32(127, 140, 141, 140), rgb(231, 231, 231)};
    case LogLevel::Log:
        break;
    }
    // Reached by Log and by any value outside the enumeration.
    return {rgb(183, 183, 183), IM_COL32(183, 183, 183, 140), rgb(231, 231, 231)};
}

void show_record_row_cells(const RecordRowCells& cells, ImVec2 min, ImVec2 max) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = find_font(FontFamily::Proportional, kRowMessagePoints);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float middle = (min.y + max.y) / 2.0f;
    float x = min.x;

    if (cells.row_number)
        centred_text(draw, font, kRowNumberPoints, palette::kSecondaryText, x, kRowNumberBoxWidth,
                     middle, std::to_string(*cells.row_number));
    // The number's box is skipped over even when there is no number, so later cells keep their
    // place. A missing time, by contrast, takes no room.
    x += kRowNumberBoxWidth + spacing;
    if (cells.time) {
        const float box = record_time_box_width(*cells.time);
        centred_text(draw, font, kRowTimePoints, palette::kSecondaryText, x, box, middle,
                     *cells.time);
        x += box + spacing;
    }

    const RecordLevelColours colours = record_level_colours(cells.level);
    const std::string_view tag = log_level_tag(cells.level);
    // The chip reaches 2 points above and below its text, centred on the row's middle.
    const ImVec2 chip_min(x, middle - kRowChipPoints / 2.0f - 1.0f - 1.0f);
    const ImVec2 chip_max(x + chip_width(font, cells.level),
                          middle + kRowChipPoints / 2.0f + 1.0f + 1.0f);
    draw->AddRectFilled(chip_min, chip_max, palette::kCentralFill, 3.0f);
    draw->AddRect(chip_min, chip_max, colours.chip_border, 3.0f, 0, 1.0f);
    draw->AddText(font, kRowChipPoints, ImVec2(x + kChipMarginX, middle - kRowChipPoints / 2.0f),
                  colours.chip_text, tag.data(), tag.data() + tag.size());
    // With a column width set, messages line up whatever the tag: a chip 30 wide in a column of 50
    // still moves x by 50, plus the spacing and 7. Without one, the message follows its own chip.
    x = (cells.level_column_width ? x + *cells.level_column_width : chip_max.x) + spacing + 7.0f;

    // The message is shortened to the room between x and the row's right edge, so x must be final
    // by now.
    const std::string shown = elide_to_width(font, kRowMessagePoints, cells.message, max.x - x);
    draw->AddText(font, kRowMessagePoints, ImVec2(x, middle - kRowMessagePoints / 2.0f),
                  colours.message, shown.data(), shown.data() + shown.size());
}

}  // namespace morvel::ui
