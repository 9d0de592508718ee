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
// The notice chip is the line itself as most uses draw it: a text cut to fit with "…", and the
// warning icon at the right end, 24 points high, with a hover fill and a focus ring.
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

// ---- The notice chip -------------------------------------------------------------------

inline constexpr float kNoticeChipHeight = 24.0f;
inline constexpr float kNoticeChipTextPoints = 12.0f;
// The icon and margins beside the chip's text.
inline constexpr float kNoticeChipExtra = 27.0f;

// The chip's width for a text of `text_width` in `available` points: min(text + 27, available).
float notice_chip_width(float text_width, float available);

struct NoticeChipResponse {
    bool toggled = false;  // clicked (or activated by keyboard) this frame
    bool hovered = false;
    bool focused = false;
    NoticeArea rect;
};

// Draws the chip at the cursor: `text` at 12 points in `colour`, cut with "…" to the
// available width less 27, the warning icon in the same colour in a 15-point square centred 10
// points left of the right edge; the hover fill while hovered or `open`, a focus ring while
// focused; the pointing hand over it. `id` names the button.
NoticeChipResponse show_notice_chip_line(const char* id, std::string_view text, ImU32 colour,
                                         bool open);

// A chip with its card: the chip toggles the card open (a second click, Escape or a click
// elsewhere closes it), and while closed the card is the chip's tooltip. A side-panel chip's
// card docks beside the panel (the current window) when there is room, and its tooltip is the
// compact form; any other card opens as a popup below or above the chip. `title` is the chip's
// text and the card's title; the popup and its open state are keyed by `id` under the current
// id stack.
void show_notice_chip_with_card(const char* id, std::string_view title, ImU32 colour,
                                std::uint64_t id_value, const NoticeCardContent& content,
                                bool side_panel = false);

}  // namespace morvel::ui
