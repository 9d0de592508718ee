// The settings screens' layout thresholds as pure functions of the width (in points) that an
// area offers at the moment it is laid out. Thresholds are inclusive: "at least".
#pragma once

#include <cstddef>

namespace morvel::ui {

// The page's left and right inner margin: 14 below 740 points, else max((W − 1080) / 2, 32),
// so wide pages centre at most 1080 points of content.
float settings_page_side_margin(float central_width);

// The header and the actions share one row from 790 points; the header column then takes
// max(width − 308, 250).
bool settings_header_shares_row(float width);
float settings_header_column_width(float width);
// The title is 25 points with a subtitle from 360 points of header width, 19 without below.
bool settings_header_has_subtitle(float header_width);
float settings_header_title_points(float header_width);
// The action row's spacing across: 14, or 7 below 270 points.
float settings_action_spacing(float row_width);

// Space before a card's title (26, or 14 below 600) and the tab cards' inner margin (20, or
// 12 below 600).
float settings_card_title_space(float width);
float settings_tab_card_margin(float width);

// Grid columns: general tiles 2 from 550; serial fields 3 from 720, 2 from 440, else 1.
std::size_t general_grid_columns(float width);
std::size_t serial_grid_columns(float width);
// The logging card's size and encoding fields stand side by side from 420.
bool logging_fields_side_by_side(float width);
// The profile editor's name and type fields stand side by side from 480.
bool profile_fields_side_by_side(float width);

// The profile picker: width − 130, kept between 96 and 420.
float profile_picker_width(float width);
// The detected-port chooser: at most 360; the USB device chooser: at most 420.
float detected_port_chooser_width(float width);
float usb_device_chooser_width(float width);
// The row-limit slider's rail: max(width − 78, 40).
float row_limit_rail_width(float width);
// The autosave folder box: the row's width less 99 for the button; the text inside it
// max(box − 16, 24).
float autosave_path_box_width(float row_width);
float autosave_path_text_width(float box_width);

// The shared cards' inner margins: the notice card 24 from 380 (else 16), the section card
// 20 from 350 (else 16).
float settings_notice_card_margin(float width);
float settings_section_card_margin(float width);

// The USB discovery chip: its title is cut to max(width − 27, 1); the chip is the title's
// width plus 27, never more than the width available.
float usb_chip_title_limit(float width);
float usb_chip_width(float title_width, float available_width);

}  // namespace morvel::ui
