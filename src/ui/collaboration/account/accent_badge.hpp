// The small framed badge of the Account & Team window ("Admin", "Member", "Organization
// admin"): the accent at 10 % as its fill, the accent at 35 % as its 1-point outline, corner
// radius 5, margins 6 × 3, and its text as a monospace caption in the accent colour.
#pragma once

#include <string_view>

#include <imgui.h>

namespace morvel::ui {

// Adds the badge as one item at the cursor. With `max_width` above 0 the badge is at most that
// wide: its text is cut with "…" and carries the full text as hover text.
void accent_badge(std::string_view text, float max_width = 0.0f);
// The size of the badge for `text`, uncut.
ImVec2 accent_badge_size(std::string_view text);

}  // namespace morvel::ui
