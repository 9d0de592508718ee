/*
 * Chooses where a notice card appears and draws it there. place_notice_card turns the line's
 * geometry and state into a kind, an anchor and a requested width; show_notice_frame limits that
 * to the area, opens the matching container and has notice_card_body fill it. The scroll area is
 * sized from a height stored in the window's storage, so a change in content shows in the card's
 * height a frame later.
 */
#include "ui/widgets/notice_card.hpp"

#include <algorithm>

#include <imgui_internal.h>

#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

// An area 400 wide leaves 364, so a request of 420 becomes 364 and one of 236 stays. The lower
// bound of 1 keeps the result positive in a tiny area.
float notice_card_width(float area_width, float requested_width) {
    const float w = std::max(area_width - 36.0f, 1.0f);
    return std::min(w, std::max(requested_width, 1.0f));
}

float notice_card_max_height(float area_height) {
    return std::max(area_height - 24.0f, 32.0f);
}

// An area 600 high gives 324; the cap of 420 takes over from a height of about 778.
float notice_scroll_max_height(float area_height) {
    return std::min(0.54f * area_height, 420.0f);
}

NoticeCardPlacement place_notice_card(const NoticeCardPlacementInputs& in, float popup_margin_x) {
    NoticeCardPlacement p;
    // The gap of 16 separates card and panel, and 28 stays free at the right. With the area ending
    // at 800, a panel edge at 300 leaves 456, cut to 376 below; an edge at 540 leaves 216, too
    // little to dock, and an open card becomes a popup instead.
    const float room = in.area.max.x - (in.panel_edge + 16.0f) - 28.0f;
    if (in.side_panel && in.open && room >= kNoticeDockMinRoom) {
        p.kind = NoticeCardKind::Docked;
        p.requested_width = std::min(room, kDockedNoticeCardMaxWidth);
        p.position = ImVec2(in.panel_edge + 16.0f, in.line.min.y);
        return p;
    }
    if (in.side_panel && !in.open) {
        p.kind = NoticeCardKind::Tooltip;
        p.requested_width = kCompactNoticeCardWidth;
        p.compact = true;
        return p;
    }
    p.requested_width = kNoticeCardWidth;
    if (!in.open) {
        p.kind = NoticeCardKind::Tooltip;
        return p;
    }
    p.kind = NoticeCardKind::Popup;
    const float line_middle = (in.line.min.y + in.line.max.y) / 2.0f;
    const float area_middle = (in.area.min.y + in.area.max.y) / 2.0f;
    // The popup opens towards the larger half of the area: a line at or above the middle gets it
    // below, anchored at the line's bottom, and a lower line gets it above, anchored at its top.
    p.below = line_middle <= area_middle;
    p.position = ImVec2(in.line.min.x, p.below ? in.line.max.y : in.line.min.y);
    p.min_width = std::max(in.line.width() - 2.0f * popup_margin_x, 0.0f);
    return p;
}

ImVec2 keep_docked_card_inside(ImVec2 position, ImVec2 size, const NoticeArea& area) {
    auto keep = [](float value, float extent, float low, float high) {
        // The low bound is applied last and so wins: a card 500 wide in an area from 0 to 400
        // would start at 396 - 500 = -104, and is put at 4.
        return std::max(std::min(value, high - extent), low);
    };
    return ImVec2(keep(position.x, size.x, area.min.x + 4.0f, area.max.x - 4.0f),
                  keep(position.y, size.y, area.min.y + 4.0f, area.max.y - 4.0f));
}

namespace {

// The scroll area's content height as the last frame measured it, kept in the card window's
// memory under a key derived from the card's id value.
ImGuiID scroll_height_key(std::uint64_t id_value) {
    return ImHashData(&id_value, sizeof id_value, 0x4E07C3u);
}

}  // namespace

void notice_card_body(std::string_view title, bool side_panel, bool open, std::uint64_t id_value,
                      const NoticeArea& area, const NoticeCardContent& content) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::PushFont(find_font(FontFamily::InterMedium, 14.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kLightText);
    ImGui::TextUnformatted(title.data(), title.data() + title.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (side_panel && !open) {
        if (content.compact)
            content.compact();
        ImGui::PopTextWrapPos();
        return;
    }
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    ImGui::Dummy(ImVec2(0.0f, std::max(6.0f - spacing, 0.0f)));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, std::max(6.0f - spacing, 0.0f)));

    ImGuiStorage& storage = *ImGui::GetStateStorage();
    const ImGuiID key = scroll_height_key(id_value);
    const float limit = notice_scroll_max_height(area.height());
    // Nothing is stored before the first measurement, so the card starts at the full limit.
    const float measured = storage.GetFloat(key, limit);
    // The upper bound is raised to at least 1 because clamp needs ordered bounds. A height of 0
    // would make the child take all the remaining room.
    const float height = std::clamp(measured, 1.0f, std::max(limit, 1.0f));
    // Folds the upper half into the lower one, so that ids differing only in their upper 32 bits
    // still get different scroll areas.
    ImGui::PushID(static_cast<int>(id_value ^ (id_value >> 32)));
    ImGui::BeginChild("##notice_scroll", ImVec2(0.0f, height), false, ImGuiWindowFlags_NoNav);
    // The wrap position belongs to a window, so the child needs its own, popped before EndChild.
    ImGui::PushTextWrapPos(0.0f);
    if (content.full)
        content.full();
    ImGui::PopTextWrapPos();
    // Must run inside the child, whose cursor then stands after the last item. The cursor position
    // includes the scroll offset, so the whole content is measured; the spacing after the last
    // item is taken off.
    keep_child_content_height(storage, key, std::max(ImGui::GetCursorPosY() - spacing, 1.0f));
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopTextWrapPos();
}

NoticeArea notice_window_area() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    return {viewport->WorkPos, ImVec2(viewport->WorkPos.x + viewport->WorkSize.x,
                                      viewport->WorkPos.y + viewport->WorkSize.y)};
}

void show_notice_frame(const NoticeArea& area, const NoticeCardPlacement& placement,
                       std::string_view title, bool side_panel, ImGuiID popup_id,
                       std::uint64_t id_value, const NoticeCardContent& content) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float pad = 2.0f * style.WindowPadding.x;
    const float card = notice_card_width(area.width(), placement.requested_width);
    const float width = std::max(card, placement.min_width) + pad;
    const float max_height = notice_card_max_height(area.height());
    // Equal minimum and maximum fix the width, while the height follows the content up to its
    // limit.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, max_height));
    const bool open = placement.kind != NoticeCardKind::Tooltip;

    if (placement.kind == NoticeCardKind::Tooltip) {
        ImGui::BeginTooltip();
    } else {
        // The pivot of 1 puts the popup's bottom edge on the anchor, so it grows upwards from the
        // line.
        if (placement.kind == NoticeCardKind::Popup)
            ImGui::SetNextWindowPos(placement.position, ImGuiCond_Always,
                                    ImVec2(0.0f, placement.below ? 0.0f : 1.0f));
        else
            ImGui::SetNextWindowPos(placement.position, ImGuiCond_Always);
        const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize |
                                       ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings;
        // A popup that did not begin must not be ended, so this leaves before anything is pushed.
        if (!ImGui::BeginPopupEx(popup_id, flags))
            return;
        if (placement.kind == NoticeCardKind::Docked) {
            // The automatic size is known only once the window has begun, so the docked card is
            // moved inside the area here.
            const ImVec2 at = ImGui::GetWindowPos();
            const ImVec2 pos = keep_docked_card_inside(at, ImGui::GetWindowSize(), area);
            if (pos.x != at.x || pos.y != at.y)
                ImGui::SetWindowPos(pos);
        }
    }
    ImGui::PushID("##notice_card");
    notice_card_body(title, side_panel, open, id_value, area, content);
    ImGui::PopID();
    if (placement.kind == NoticeCardKind::Tooltip)
        ImGui::EndTooltip();
    else
        ImGui::EndPopup();
}

void show_text_label(std::string_view text) {
    // A view need not end in a null character, which the call below relies on to find the end.
    const std::string copy(text);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(copy.c_str());
    ImGui::PopTextWrapPos();
}

}  // namespace morvel::ui
