// The teammate list of the "Share live logs" window, bounded by the recipient limit, and the
// window's button row (invite, stop, close). The list lays out only its visible rows.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/live/live_share_draft.hpp"
#include "app/collaboration/live/live_sharing_state.hpp"

namespace morvel::ui {

inline constexpr float kTeammateRowHeight = 25.0f;
inline constexpr float kTeammateListMaxHeight = 168.0f;

// The rows [first, last) of a list of `count` rows at `pitch` that intersect the visible part
// of a viewport `view_height` high scrolled by `scroll`.
struct VisibleRows {
    std::size_t first = 0;
    std::size_t last = 0;
    friend bool operator==(const VisibleRows&, const VisibleRows&) = default;
};
VisibleRows visible_teammate_rows(std::size_t count, float pitch, float scroll, float view_height);

// The list's full height: count × pitch less one spacing, and the viewport's (at most 168).
float teammate_list_height(std::size_t count, float spacing);
float teammate_viewport_height(std::size_t count, float spacing);

// The vertical frame padding of a row's checkbox: the style's `frame_padding`, made smaller
// where a box of font size `font_size` would not fit in the 25-point row.
float teammate_box_padding(float font_size, float frame_padding);

// The list's scroll area with all rows reserved and the visible ones drawn.
void teammate_rows_viewport(float row_height, const std::deque<StreamMember>& members,
                            std::vector<std::string>& selected, std::size_t limit);

// Draws rows [first, last) and applies their ticks to `selected`.
void teammate_picker(std::size_t first, std::size_t last, const std::deque<StreamMember>& members,
                     std::vector<std::string>& selected, std::size_t limit);

// One row's checkbox; true when it changed this frame (`ticked` then holds the new value).
bool teammate_checkbox(bool& ticked, std::size_t selected_count, std::size_t limit,
                       const StreamMember& member);

// The button row: "Stop sharing" (or "Stopping…") while a share is active, else the invite
// button when signed in, then "Close".
void invite_teammates_button(const LiveSharingState& live, LiveSharingWindowAction& slot,
                             const CollaborationReadState& reads, bool capture_matches,
                             LiveShareDraft& draft, bool& close_request);

}  // namespace morvel::ui
