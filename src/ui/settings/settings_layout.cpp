/*
 * Turns available widths into margins, column counts and control widths, with no state and no
 * ImGui calls, so each answer depends on the arguments alone.
 */
#include "ui/settings/settings_layout.hpp"

#include <algorithm>

namespace morvel::ui {

float settings_page_side_margin(float central_width) {
    if (central_width < 740.0f)
        return 14.0f;
    // At 740 the centring term is −170, so 32 applies; the term takes over above 1144, and a width
    // of 1200 gives 60 on each side.
    return std::max((central_width - 1080.0f) / 2.0f, 32.0f);
}

bool settings_header_shares_row(float width) {
    return width >= 790.0f;
}

float settings_header_column_width(float width) {
    // At 790, where the row starts to be shared, this gives 482 and leaves 308 for the actions.
    return std::max(width - 308.0f, 250.0f);
}

bool settings_header_has_subtitle(float header_width) {
    return header_width >= 360.0f;
}

float settings_header_title_points(float header_width) {
    return settings_header_has_subtitle(header_width) ? 25.0f : 19.0f;
}

float settings_action_spacing(float row_width) {
    return row_width < 270.0f ? 7.0f : 14.0f;
}

float settings_card_title_space(float width) {
    return width >= 600.0f ? 26.0f : 14.0f;
}

float settings_tab_card_margin(float width) {
    return width >= 600.0f ? 20.0f : 12.0f;
}

std::size_t general_grid_columns(float width) {
    return width >= 550.0f ? 2 : 1;
}

std::size_t serial_grid_columns(float width) {
    if (width >= 720.0f)
        return 3;
    return width >= 440.0f ? 2 : 1;
}

bool logging_fields_side_by_side(float width) {
    return width >= 420.0f;
}

bool profile_fields_side_by_side(float width) {
    return width >= 480.0f;
}

float profile_picker_width(float width) {
    return std::clamp(width - 130.0f, 96.0f, 420.0f);
}

float detected_port_chooser_width(float width) {
    return std::min(width, 360.0f);
}

float usb_device_chooser_width(float width) {
    return std::min(width, 420.0f);
}

float row_limit_rail_width(float width) {
    return std::max(width - 78.0f, 40.0f);
}

float autosave_path_box_width(float row_width) {
    // Goes negative below 99; autosave_path_text_width still gives 24 for such a box.
    return row_width - 99.0f;
}

float autosave_path_text_width(float box_width) {
    return std::max(box_width - 16.0f, 24.0f);
}

float settings_notice_card_margin(float width) {
    return width >= 380.0f ? 24.0f : 16.0f;
}

float settings_section_card_margin(float width) {
    return width >= 350.0f ? 20.0f : 16.0f;
}

float usb_chip_title_limit(float width) {
    // Paired with usb_chip_width through the 27: with 100 available the title may take 73, and 73
    // + 27 fills the chip. With 20 available the title gets 1 and the chip is held to 20.
    return std::max(width - 27.0f, 1.0f);
}

float usb_chip_width(float title_width, float available_width) {
    return std::min(title_width + 27.0f, available_width);
}

}  // namespace morvel::ui
