#include "ui/collaboration/live/live_sharing_attention.hpp"

#include <imgui.h>

#include "ui/monitor/details_chip.hpp"
#include "ui/theme/palette.hpp"

namespace morvel::ui {

void live_sharing_attention_section(std::string_view text) {
    // The header is a details chip in amber: its popup and tooltip are the notice box, 420
    // points wide, whose text scrolls when long. Its identity follows the current region's.
    ChipDetails details;
    details.full = [text] { show_text_label(text); };
    const std::uint64_t salt = ImGui::GetID("##live_sharing_attention");
    show_details_chip(salt, kLiveAttentionTitle, palette::kAmber, details, false);
}

}  // namespace morvel::ui
