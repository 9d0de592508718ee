// The notice card: the full explanation behind a one-line notice ("Search failed", "Raw storage
// failed", "12 rows outside preview" …), shown as the line's hover tooltip, as a popup once the
// operator opens it from the line, or docked beside a narrow side panel. One routine draws
// every card; the uses differ only in their title and content.
//
// A card is at most R.width − 36 points wide (at least 1) and R.height − 24 points high (at
// least 32), where R is the window area it may use. Its full form is the title, a separator
// and a scroll area of at most min(0.54 · R.height, 420) points; the compact form (a side-panel
// line's tooltip) is the title and a short content only.
//
// The line that opens a card (its text, icon, hover and focus, and when its tooltip is held
// back) is the details chip (ui/monitor/details_chip.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <imgui.h>

namespace morvel::ui {

// A rectangle in points.
struct NoticeArea {
    ImVec2 min;
    ImVec2 max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};

// The requested widths of the uses.
inline constexpr float kNoticeCardWidth = 420.0f;
inline constexpr float kCompactNoticeCardWidth = 236.0f;
inline constexpr float kDockedNoticeCardMaxWidth = 376.0f;
// A docked card needs this much room right of the panel.
inline constexpr float kNoticeDockMinRoom = 220.0f;

// The card's width for a requested width in the area: min(max(R.width − 36, 1), W).
float notice_card_width(float area_width, float requested_width);
// The card's height limit: max(R.height − 24, 32).
float notice_card_max_height(float area_height);
// The height limit of the full form's scroll area: min(0.54 · R.height, 420).
float notice_scroll_max_height(float area_height);

enum class NoticeCardKind : std::uint8_t {
    Docked,   // a floating area beside the side panel
    Popup,    // attached to the line, below or above it
    Tooltip,  // the line's hover tooltip
};

struct NoticeCardPlacementInputs {
    NoticeArea area;       // R
    NoticeArea line;       // the notice line's rectangle
    float panel_edge = 0;  // the right edge of the area the line is drawn in
    bool side_panel = false;
    bool open = false;
};

struct NoticeCardPlacement {
    NoticeCardKind kind = NoticeCardKind::Tooltip;
    float requested_width = kNoticeCardWidth;  // W
    bool compact = false;                      // a side-panel line's closed card
    ImVec2 position;      // the docked card's top-left corner; the popup's anchor
    bool below = true;    // a popup opens below the line (else above it)
    float min_width = 0;  // a popup is at least this wide
};

// Where and how wide the card of a line is shown.
NoticeCardPlacement place_notice_card(const NoticeCardPlacementInputs& in, float popup_margin_x);

// A docked card of `size` at `position`, moved to stay inside the area shrunk by 4 points on
// every side; where it cannot fit, its start stays at the low edge.
ImVec2 keep_docked_card_inside(ImVec2 position, ImVec2 size, const NoticeArea& area);

// What a card shows. `full` draws the full form's content, `compact` the compact form's; a use
// without a compact form leaves it empty.
struct NoticeCardContent {
    std::function<void()> full;
    std::function<void()> compact;
};

// Draws the inside of the card into the current window: the title in "Inter Medium" 14 points,
// then the compact content, or a separator and the full content in a scroll area whose id is
// salted with `id_value`. Text wraps at the card's width.
void notice_card_body(std::string_view title, bool side_panel, bool open, std::uint64_t id_value,
                      const NoticeArea& area, const NoticeCardContent& content);

// Opens the card's container as `placement` says (the docked area or popup named `popup_id`,
// or the tooltip), sized by the rules above, and draws the body in it. A popup is drawn only
// while the toolkit holds it open.
void show_notice_frame(const NoticeArea& area, const NoticeCardPlacement& placement,
                       std::string_view title, bool side_panel, ImGuiID popup_id,
                       std::uint64_t id_value, const NoticeCardContent& content);

// A text shown as a plain wrapping label.
void show_text_label(std::string_view text);

// The window area a card may use: the main viewport's work area.
NoticeArea notice_window_area();

}  // namespace morvel::ui
