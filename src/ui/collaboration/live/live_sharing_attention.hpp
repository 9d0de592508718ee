// The live-sharing windows' way of reporting a problem: the amber one-line header "Live
// sharing needs attention" with the warning icon, whose full text shows in the notice box as
// a tooltip while the header is hovered or focused, or as a popup after a click.
#pragma once

#include <string_view>

namespace morvel::ui {

inline constexpr char kLiveAttentionTitle[] = "Live sharing needs attention";

// Draws the header and, when open, its popup; queues nothing.
void live_sharing_attention_section(std::string_view text);

}  // namespace morvel::ui
