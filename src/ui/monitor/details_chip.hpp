// Details chips: a one-line clickable status label with the notice icon. Hovering shows its
// details as a tooltip; a click (or Enter or Space on the focused chip) opens them as a popup,
// or, for a compact chip with room right of the left panel, as an area beside the panel.
// After the operator closes the details with a click or Escape, the tooltip is held back
// until the pointer has left the chip and the chip has lost focus.
//
// A chip only reads: what it remembers between frames (its open details, its hold-back
// flag) lives in the toolkit's memory under ids derived from the caller's salt.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/session/monitors/session_refusal.hpp"
#include "ui/widgets/notice_card.hpp"
#include "ui/widgets/text_elide.hpp"

namespace morvel::ui {

inline constexpr float kChipHeight = 24.0f;
inline constexpr float kChipTextSize = 12.0f;
inline constexpr float kChipIconRoom = 27.0f;  // right of the title: the icon and margins

// The width the title may take in a region `available` points wide.
float chip_title_limit(float available);
// The chip's width for a title `title_width` points wide (after elision).
float chip_width(float available, float title_width);

// What happened to the chip in one frame, and its state before.
struct ChipHoldBackInput {
    bool held = false;      // tooltip_held as the last frame left it
    bool was_open = false;  // the details were open before this frame's click
    bool clicked = false;   // a primary click or the keyboard activation of the chip
    bool hovered = false;
    bool focused = false;
    bool escape = false;  // Escape was pressed in this frame
};

struct ChipHoldBackOutcome {
    bool open = false;          // the details are open after this frame
    bool held = false;          // tooltip_held after this frame
    bool draw_details = false;  // the details (popup, area or tooltip) are drawn this frame
};

// One frame of the chip: the click toggles the details; a click on open details, or Escape
// while the chip is hovered, focused or open, holds the tooltip back; leaving the chip (no
// hover, no focus) or a click on closed details lets it go again.
ChipHoldBackOutcome step_chip_hold_back(const ChipHoldBackInput& in);

enum class DetailsPlacementKind : std::uint8_t { SideArea, Popup, Tooltip };

struct DetailsPlacementInput {
    bool compact = false;
    bool open = false;
    ImVec2 window_min;  // the program window
    ImVec2 window_max;
    float region_right = 0;  // the right edge of the region the chip is laid out in
    ImVec2 chip_min;
    ImVec2 chip_max;
};

struct DetailsPlacement {
    DetailsPlacementKind kind = DetailsPlacementKind::Tooltip;
    float requested_width = 420.0f;
    bool compact_form = false;  // the tooltip of a compact chip: its compact form, no separator
    // Side area: its top-left corner. Popup: the anchor and the pivot (0,0 below the chip, 0,1
    // above it).
    ImVec2 position;
    ImVec2 pivot;
};

DetailsPlacement place_details(const DetailsPlacementInput& in);

// The side area's top-left corner kept inside the window inset by 4 points, for an area of
// `size`.
ImVec2 keep_side_area_inside(ImVec2 position, ImVec2 size, ImVec2 window_min, ImVec2 window_max);

// The notice details box: its width for a requested width, its greatest height and the
// greatest height of its scroll area, in a window of the given size.
float details_box_width(float requested, float window_width);
float details_box_max_height(float window_height);
float details_scroll_max_height(float window_height);

// The chip's details: the full form (popup, side area, and the tooltip of a chip whose compact
// flag is clear) and the compact form (the tooltip of a compact chip).
using ChipDetails = NoticeCardContent;

void show_details_chip(std::uint64_t salt, std::string_view title, ImU32 colour,
                       const ChipDetails& details, bool compact);

// The colour of a notice chip: red for a failure, grey otherwise.
ImU32 notice_chip_colour(bool failure);

// The chip of one stored notice: its title, its sentence as details and, in the tooltip,
// "Click or press Enter for details.".
void show_notice_chip(std::uint64_t salt, const SessionNotice& notice);

}  // namespace morvel::ui
