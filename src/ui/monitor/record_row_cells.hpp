// The cells of one record row: row number, time, level chip and message, on one line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "domain/log/log_level.hpp"
#include "ui/widgets/text_elide.hpp"

namespace morvel::ui {

struct RecordLevelColours {
    ImU32 chip_text;
    ImU32 chip_border;  // straight alpha 140
    ImU32 message;
};
RecordLevelColours record_level_colours(LogLevel level);

inline constexpr float kRowNumberBoxWidth = 43.0f;
inline constexpr float kRowTimeBoxWidth = 92.0f;
// The UTC date and time ("2026-12-13 14:09:44.123Z") needs more room than the local time.
inline constexpr float kRowUtcTimeBoxWidth = 128.0f;
inline constexpr float kRowCellBoxHeight = 20.0f;
inline constexpr float kRowNumberPoints = 10.0f;
inline constexpr float kRowTimePoints = 10.0f;
inline constexpr float kRowChipPoints = 9.0f;
inline constexpr float kRowMessagePoints = 11.5f;

struct RecordRowCells {
    std::optional<std::uint64_t> row_number;  // 1-based; the box stays empty without one
    std::optional<std::string_view> time;
    LogLevel level = LogLevel::Log;
    std::string_view message;
    // When set, the chip stands in a column this wide (widest_level_chip_width), so that the
    // messages of rows of different levels start at one place.
    std::optional<float> level_column_width;
};

// The width of the box that holds a row's time: kRowTimeBoxWidth for the local time
// ("%H:%M:%S.%3f", 12 characters) and shorter texts, kRowUtcTimeBoxWidth for longer ones (the
// UTC date and time).
float record_time_box_width(std::string_view time);

// The width of the widest level chip.
float widest_level_chip_width();

// Paints the cells into [min, max] (the row frame's inner rectangle), centred vertically.
void show_record_row_cells(const RecordRowCells& cells, ImVec2 min, ImVec2 max);

}  // namespace morvel::ui
