// The search bar of a local monitor: the search box with its Include/Exclude choice, the three
// level toggles (chips, or a "Levels" menu when narrow), the monitor toolbar and, after a failed
// background search, the "Search failed" chip. The bar never searches itself: it edits the
// monitor's search fields and asks the background search to catch up, at most once per changed
// input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/session/command_destination.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "app/session/session_action.hpp"
#include "app/shell/frame_state.hpp"
#include "domain/log/log_level.hpp"

namespace morvel::ui {

inline constexpr char kSearchFailedTitle[] = "Search failed";
inline constexpr char kIncludeExcludeHover[] =
    "Show rows in Search results that contain or omit the search text.";

// ---- Layout ------------------------------------------------------------------------------

// Below this bar width the search field has a row of its own.
inline constexpr float kSearchBarOneRowMinWidth = 460.0f;
// Below this width left for the level controls the chips give way to the "Levels" menu.
inline constexpr float kLevelChipsMinWidth = 410.0f;
inline constexpr float kIncludeExcludeWidth = 84.0f;
inline constexpr float kSearchBoxHeight = 34.0f;

struct SearchBarRows {
    bool two_rows = false;
    float first = 0;   // the first row's height: the search field alone, or the whole bar
    float second = 0;  // the second row's height (two rows only)
};
SearchBarRows search_bar_rows(float bar_width);

// The search field's width in the one-row layout: clamp(W2 − 370, 208, 344).
float one_row_search_field_width(float row_width);
// The search box's width in a field `field_width` wide: field − 84 − spacing, at least 44.
float search_box_width(float field_width, float item_spacing);
bool level_chips_fit(float available);

// Whether the results panel is open after the text was edited to `text`.
bool search_panel_open_after_edit(std::string_view text);
// After Include or Exclude was picked: opens for a non-empty text, never closes.
bool search_panel_open_after_mode_pick(bool open, std::string_view text);

// The search box shows the updating mark while a search job runs for a non-empty text or for
// a level set with a hidden level.
bool search_updating(bool search_in_flight, bool submitted_query_present,
                     bool submitted_query_narrows);

// ---- Level chips -------------------------------------------------------------------------

struct LevelChipLook {
    const char* label;
    ImU32 level_colour;  // the marker of a shown level
    ImU32 fill;
    ImU32 border;
    ImU32 marker;
    ImU32 text;
    float width;
};
// Info, Warn and Error only.
LevelChipLook level_chip_look(LogLevel level, bool shown);
// A fill's border: each channel × 1.4 + 0.5, truncated and held within 0..255.
ImU32 brightened_border(ImU32 fill);
// "Hide INFO records" while shown, "Show INFO records" while hidden.
std::string level_chip_hover(bool shown, std::string_view label);

// ---- Drawing -----------------------------------------------------------------------------

struct SearchBarInputs {
    MonitorSession* monitor = nullptr;
    const CommandDestination* destination = nullptr;
    bool search_updating = false;
    std::vector<SessionAction>* actions = nullptr;
    WindowRequests* window = nullptr;
    // Brings the monitor's background search in step with its search fields.
    std::function<void(MonitorSession&)> submit_search;
};

// The whole bar across the available width.
void show_search_bar(const SearchBarInputs& in);

// One level toggle at the cursor; true when it was clicked or activated.
bool show_level_chip(LogLevel level, bool& shown);

}  // namespace morvel::ui
