#include "ui/widgets/notice_card.hpp"

#include <algorithm>

#include <imgui_internal.h>

#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/icons.hpp"
#include "ui/widgets/text_elide.hpp"

namespace morvel::ui {

float notice_card_width(float area_width, float requested_width) {
    const float w = std::max(area_width - 36.0f, 1.0f);
    return std::min(w, std::max(requested_width, 1.0f));
}

float notice_card_max_height(float area_height) {
    return std::max(area_height - 24.0f, 32.0f);
}

float notice_scroll_max_height(float area_height) {
    return std::min(0.54f * area_height, 420.0f);
}

NoticeCardPlacement place_notice_card(const NoticeCardPlacementInputs& in, float popup_margin_x) {
    NoticeCardPlacement p;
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
    p.below = line_middle <= area_middle;
    p.position = ImVec2(in.line.min.x, p.below ? in.line.max.y : in.line.min.y);
    p.min_width = std::max(in.line.width() - 2.0f * popup_margin_x, 0.0f);
    return p;
}

namespace {

// The scroll area's content height as the last frame measured it, kept in the card window's
// memory under a key derived from the card's id value.
ImGuiID scroll_height_key(std::uint64_t id_value) {
    return ImHashData(&id_value, sizeof id_value, 0x4E07C3u);
}

// Closes the popup with this id and those opened over it.
void close_popup(ImGuiID popup_id) {
    ImGuiContext& g = *GImGui;
    for (int i = 0; i < g.OpenPopupStack.Size; ++i) {
        if (g.OpenPopupStack[i].PopupId == popup_id) {
            ImGui::ClosePopupToLevel(i, true);
            return;
        }
    }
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
    const float measured = storage.GetFloat(key, limit);
    const float height = std::clamp(measured, 1.0f, std::max(limit, 1.0f));
    ImGui::PushID(static_cast<int>(id_value ^ (id_value >> 32)));
    ImGui::BeginChild("##notice_scroll", ImVec2(0.0f, height), false, ImGuiWindowFlags_NoNav);
    ImGui::PushTextWrapPos(0.0f);
    if (content.full)
        content.full();
    ImGui::PopTextWrapPos();
    const float used = ImGui::GetCursorPosY() - spacing;
    ImGui::EndChild();
    ImGui::PopID();
    storage.SetFloat(key, std::max(used, 1.0f));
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
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, max_height));
    const bool open = placement.kind != NoticeCardKind::Tooltip;

    if (placement.kind == NoticeCardKind::Tooltip) {
        ImGui::BeginTooltip();
    } else {
        if (placement.kind == NoticeCardKind::Popup)
            ImGui::SetNextWindowPos(placement.position, ImGuiCond_Always,
                                    ImVec2(0.0f, placement.below ? 0.0f : 1.0f));
        else
            ImGui::SetNextWindowPos(placement.position, ImGuiCond_Always);
        const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize |
                                       ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings;
        if (!ImGui::BeginPopupEx(popup_id, flags))
            return;
        if (placement.kind == NoticeCardKind::Docked) {
            // Kept inside the window area shrunk by 4 points on every side.
            const ImVec2 size = ImGui::GetWindowSize();
            ImVec2 pos = ImGui::GetWindowPos();
            pos.x = std::max(std::min(pos.x, area.max.x - 4.0f - size.x), area.min.x + 4.0f);
            pos.y = std::max(std::min(pos.y, area.max.y - 4.0f - size.y), area.min.y + 4.0f);
            if (pos.x != ImGui::GetWindowPos().x || pos.y != ImGui::GetWindowPos().y)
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
    const std::string copy(text);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(copy.c_str());
    ImGui::PopTextWrapPos();
}

float notice_chip_width(float text_width, float available) {
    return std::min(text_width + kNoticeChipExtra, available);
}

NoticeChipResponse show_notice_chip_line(const char* id, std::string_view text, ImU32 colour,
                                         bool open) {
    NoticeChipResponse r;
    ImFont* font = find_font(FontFamily::Proportional, kNoticeChipTextPoints);
    const float available = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const std::string shown = elide_to_width(font, kNoticeChipTextPoints, text,
                                             std::max(available - kNoticeChipExtra, 1.0f));
    const float text_width = font->CalcTextSizeA(kNoticeChipTextPoints, 1e9f, 0.0f, shown.data(),
                                                 shown.data() + shown.size())
                                 .x;
    const float width = notice_chip_width(text_width, available);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + kNoticeChipHeight);
    r.toggled = ImGui::InvisibleButton(id, ImVec2(width, kNoticeChipHeight));
    r.hovered = ImGui::IsItemHovered();
    r.focused = ImGui::IsItemFocused();
    r.rect = {min, max};
    if (r.hovered)
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (!ImGui::IsItemVisible())
        return r;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (r.hovered || open || r.focused)
        draw->AddRectFilled(min, max, palette::kHoverFill, 4.0f);
    if (r.focused)
        draw->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                      palette::kSecondaryText, 4.0f, 0, 1.0f);
    draw->AddText(font, kNoticeChipTextPoints,
                  ImVec2(min.x + 2.0f, (min.y + max.y - kNoticeChipTextPoints) / 2.0f), colour,
                  shown.data(), shown.data() + shown.size());
    const ImVec2 centre(max.x - 10.0f, (min.y + max.y) / 2.0f);
    paint_icon(ImVec2(centre.x - 7.5f, centre.y - 7.5f), ImVec2(centre.x + 7.5f, centre.y + 7.5f),
               IconKind::Notice, colour);
    return r;
}

void show_notice_chip_with_card(const char* id, std::string_view title, ImU32 colour,
                                std::uint64_t id_value, const NoticeCardContent& content,
                                bool side_panel) {
    ImGui::PushID(id);
    const ImGuiID popup_id = ImGui::GetID("##card");
    const ImGuiID open_at_press_key = ImGui::GetID("##open_at_press");
    ImGui::PopID();
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    const bool open = ImGui::IsPopupOpen(popup_id, 0);
    const NoticeChipResponse chip = show_notice_chip_line(id, title, colour, open);
    // A press outside an open popup closes it before the release reaches the chip, so the
    // click toggles by the state the press found.
    if (ImGui::IsItemActivated())
        storage.SetBool(open_at_press_key, open);
    if (chip.toggled) {
        const bool was_open = storage.GetBool(open_at_press_key, open);
        if (was_open) {
            close_popup(popup_id);
        } else {
            ImGui::OpenPopupEx(popup_id);
        }
    }
    const bool now_open = ImGui::IsPopupOpen(popup_id, 0);
    if (now_open && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
        close_popup(popup_id);

    NoticeCardPlacementInputs in;
    in.area = notice_window_area();
    in.line = chip.rect;
    in.panel_edge = ImGui::GetWindowPos().x + ImGui::GetWindowWidth();
    in.side_panel = side_panel;
    in.open = ImGui::IsPopupOpen(popup_id, 0);
    const NoticeCardPlacement placement = place_notice_card(in, ImGui::GetStyle().WindowPadding.x);
    if (in.open || chip.hovered || chip.focused)
        show_notice_frame(in.area, placement, title, side_panel, popup_id, id_value, content);
}

}  // namespace morvel::ui
