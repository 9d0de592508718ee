#include "ui/monitor/details_chip.hpp"

#include <algorithm>

#include <imgui_internal.h>

#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/icons.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

namespace {

constexpr std::string_view kEllipsis = "…";
constexpr float kSideAreaGap = 16.0f;
constexpr float kSideAreaMargin = 28.0f;
constexpr float kSideAreaMinRoom = 220.0f;
constexpr float kSideAreaMaxWidth = 376.0f;
constexpr float kCompactTooltipWidth = 236.0f;
constexpr float kDetailsWidth = 420.0f;
constexpr float kWindowInset = 4.0f;

// Where a UTF-8 character that starts before `end` starts.
std::size_t character_start(std::string_view text, std::size_t end) {
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

}  // namespace

float chip_title_limit(float available) {
    return std::max(std::max(available, 1.0f) - kChipIconRoom, 1.0f);
}

float chip_width(float available, float title_width) {
    return std::min(title_width + kChipIconRoom, std::max(available, 1.0f));
}

std::string elide_to_width(std::string_view text, float limit,
                           const std::function<float(std::string_view)>& measure) {
    if (measure(text) <= limit)
        return std::string(text);
    // The longest prefix that still fits with the ellipsis, by bisection over bytes, then
    // moved back to a character boundary.
    std::size_t low = 0;
    std::size_t high = text.size();
    while (low < high) {
        const std::size_t mid = (low + high + 1) / 2;
        const std::size_t cut = character_start(text, mid);
        std::string candidate(text.substr(0, cut));
        candidate += kEllipsis;
        if (measure(candidate) <= limit)
            low = mid;
        else
            high = mid - 1;
    }
    std::string out(text.substr(0, character_start(text, low)));
    out += kEllipsis;
    return out;
}

ChipHoldBackOutcome step_chip_hold_back(const ChipHoldBackInput& in) {
    const bool present = in.hovered || in.focused;
    ChipHoldBackOutcome out;
    out.held = in.held;
    if (in.was_open) {
        if (in.clicked)
            out.held = true;
        else if (!present)
            out.held = false;
    } else if (in.clicked || !present) {
        out.held = false;
    }
    out.open = in.clicked ? !in.was_open : in.was_open;
    if (in.escape && (present || out.open)) {
        out.open = false;
        out.held = true;
        out.draw_details = false;
        return out;
    }
    out.draw_details = out.open || !out.held;
    return out;
}

DetailsPlacement place_details(const DetailsPlacementInput& in) {
    DetailsPlacement out;
    const float room = in.window_max.x - (in.region_right + kSideAreaGap) - kSideAreaMargin;
    if (in.compact && in.open && room >= kSideAreaMinRoom) {
        out.kind = DetailsPlacementKind::SideArea;
        out.requested_width = std::min(room, kSideAreaMaxWidth);
        out.position = ImVec2(in.region_right + kSideAreaGap, in.chip_min.y);
        return out;
    }
    if (in.compact && !in.open) {
        out.kind = DetailsPlacementKind::Tooltip;
        out.requested_width = kCompactTooltipWidth;
        out.compact_form = true;
        return out;
    }
    out.requested_width = kDetailsWidth;
    if (!in.open) {
        out.kind = DetailsPlacementKind::Tooltip;
        return out;
    }
    out.kind = DetailsPlacementKind::Popup;
    const float chip_centre = (in.chip_min.y + in.chip_max.y) / 2.0f;
    const float window_centre = (in.window_min.y + in.window_max.y) / 2.0f;
    if (chip_centre <= window_centre) {
        out.position = ImVec2(in.chip_min.x, in.chip_max.y);
        out.pivot = ImVec2(0.0f, 0.0f);
    } else {
        out.position = ImVec2(in.chip_min.x, in.chip_min.y);
        out.pivot = ImVec2(0.0f, 1.0f);
    }
    return out;
}

ImVec2 keep_side_area_inside(ImVec2 position, ImVec2 size, ImVec2 window_min, ImVec2 window_max) {
    auto keep = [](float value, float extent, float low, float high) {
        // Where the area does not fit at all, its start stays at the low edge.
        return std::max(std::min(value, high - extent), low);
    };
    return ImVec2(keep(position.x, size.x, window_min.x + kWindowInset, window_max.x - kWindowInset),
                  keep(position.y, size.y, window_min.y + kWindowInset, window_max.y - kWindowInset));
}

float details_box_width(float requested, float window_width) {
    return std::max(std::min(requested, window_width - 36.0f), 1.0f);
}

float details_box_max_height(float window_height) {
    return std::max(window_height - 24.0f, 32.0f);
}

float details_scroll_max_height(float window_height) {
    return std::min(0.54f * window_height, 420.0f);
}

ImU32 notice_chip_colour(bool failure) {
    return failure ? palette::kRed : palette::kSecondaryText;
}

namespace {

// The notice details box: the title, then either the compact form right below it, or a
// separator and a scroll area holding the full form.
void draw_details_box(std::string_view title, float requested_width, bool compact_form,
                      const ChipDetails& details, ImGuiID scroll_id) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float width = details_box_width(requested_width, viewport->Size.x);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushFont(find_font(FontFamily::InterMedium, 14.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kLightText);
    ImGui::TextUnformatted(title.data(), title.data() + title.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(width, 0.0f));
    if (compact_form) {
        if (details.compact)
            details.compact();
        ImGui::PopTextWrapPos();
        return;
    }
    ImGui::Separator();
    // The scroll area is as tall as its content was last time, up to its limit.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const float limit = details_scroll_max_height(viewport->Size.y);
    const float last = storage->GetFloat(scroll_id, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::BeginChild(scroll_id, ImVec2(width, std::clamp(last, 1.0f, limit)), false);
    ImGui::PushTextWrapPos(0.0f);
    if (details.full)
        details.full();
    ImGui::PopTextWrapPos();
    const float content = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
    ImGui::EndChild();
    ImGui::PopStyleColor();
    storage->SetFloat(scroll_id, std::max(content, 1.0f));
    ImGui::PopTextWrapPos();
}

// The stack level of the open popup `id`, if it is open at the base level or above.
int open_popup_level(ImGuiID id) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.OpenPopupStack.Size; ++i) {
        if (g.OpenPopupStack[i].PopupId == id)
            return i;
    }
    return -1;
}

void close_popup(ImGuiID id) {
    const int level = open_popup_level(id);
    if (level >= 0)
        ImGui::ClosePopupToLevel(level, true);
}

}  // namespace

void show_details_chip(std::uint64_t salt, std::string_view title, ImU32 colour,
                       const ChipDetails& details, bool compact) {
    ImGui::PushID(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(salt)));
    const ImGuiID popup_id = ImGui::GetID("##chip_details");
    const ImGuiID held_key = ImGui::GetID("##chip_tooltip_held");
    const ImGuiID pressed_key = ImGui::GetID("##chip_pressed");
    const ImGuiID press_closed_key = ImGui::GetID("##chip_press_closed");
    const ImGuiID scroll_id = ImGui::GetID("##chip_scroll");
    ImGuiStorage* storage = ImGui::GetStateStorage();

    // The title, cut to one row.
    ImFont* font = find_font(FontFamily::Proportional, kChipTextSize);
    const float available = ImGui::GetContentRegionAvail().x;
    const float region_right = ImGui::GetCursorScreenPos().x + available;
    auto measure = [font](std::string_view text) {
        return font->CalcTextSizeA(kChipTextSize, 1e9f, 0.0f, text.data(), text.data() + text.size())
            .x;
    };
    const std::string shown = elide_to_width(title, chip_title_limit(available), measure);
    const float width = chip_width(available, measure(shown));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + kChipHeight);

    // The accessible label is the title followed by " details".
    const std::string label = std::string(title) + " details";
    const bool activated = ImGui::InvisibleButton(label.c_str(), ImVec2(width, kChipHeight));
    const bool visible = ImGui::IsItemVisible();
    // Clicks are seen on the rectangle even while this chip's own popup blocks the window.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
    // Keyboard focus only: the toolkit also moves its focus to a widget clicked with the mouse,
    // but then shows no focus highlight.
    const bool focused = ImGui::IsItemFocused() && !ImGui::GetCurrentContext()->NavDisableHighlight;
    const bool keyboard_activation = activated && !ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    if (hovered)
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    // A press on open details closes them at once (the toolkit would close the popup anyway,
    // the press landing outside it); a press on closed details opens them on release.
    const bool open_before = ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None);
    bool clicked = false;
    bool click_was_open = open_before;
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        storage->SetBool(pressed_key, true);
        storage->SetBool(press_closed_key, open_before);
        clicked = open_before;
    }
    if (storage->GetBool(pressed_key) && ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
        if (hovered && !storage->GetBool(press_closed_key))
            clicked = true;
        storage->SetBool(pressed_key, false);
        storage->SetBool(press_closed_key, false);
    }
    if (keyboard_activation)
        clicked = true;

    ChipHoldBackInput step;
    step.held = storage->GetBool(held_key);
    step.was_open = click_was_open;
    step.clicked = clicked;
    step.hovered = hovered;
    step.focused = focused;
    step.escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    const ChipHoldBackOutcome outcome = step_chip_hold_back(step);
    storage->SetBool(held_key, outcome.held);
    if (outcome.open && !ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None))
        ImGui::OpenPopupEx(popup_id, ImGuiPopupFlags_None);
    else if (!outcome.open)
        close_popup(popup_id);
    const bool open = outcome.open;

    if (visible) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        if (hovered || focused || open)
            draw->AddRectFilled(min, max, palette::kHoverFill, 4.0f);
        if (focused)
            draw->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                          palette::kSecondaryText, 4.0f, 0, 1.0f);
        draw->AddText(font, kChipTextSize,
                      ImVec2(min.x + 2.0f, (min.y + max.y - kChipTextSize) / 2.0f),
                      colour, shown.c_str());
        const ImVec2 icon_centre(max.x - 10.0f, (min.y + max.y) / 2.0f);
        paint_icon(ImVec2(icon_centre.x - 7.5f, icon_centre.y - 7.5f),
                   ImVec2(icon_centre.x + 7.5f, icon_centre.y + 7.5f), IconKind::Notice, colour);
    }

    if (outcome.draw_details) {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        DetailsPlacementInput where;
        where.compact = compact;
        where.open = open;
        where.window_min = viewport->Pos;
        where.window_max = ImVec2(viewport->Pos.x + viewport->Size.x,
                                  viewport->Pos.y + viewport->Size.y);
        where.region_right = region_right;
        where.chip_min = min;
        where.chip_max = max;
        const DetailsPlacement placement = place_details(where);
        const float max_height = details_box_max_height(viewport->Size.y);
        const ImGuiStyle& style = ImGui::GetStyle();
        switch (placement.kind) {
        case DetailsPlacementKind::Tooltip:
            if (ImGui::IsItemHovered() || focused) {
                ImGui::SetNextWindowSizeConstraints(
                    ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, max_height + 2 * style.WindowPadding.y));
                ImGui::BeginTooltip();
                draw_details_box(title, placement.requested_width, placement.compact_form,
                                 details, scroll_id);
                ImGui::EndTooltip();
            }
            break;
        case DetailsPlacementKind::SideArea: {
            // Kept inside the window with the size the area had last time.
            const ImGuiID size_key = ImGui::GetID("##chip_area_size");
            const ImVec2 last(storage->GetFloat(size_key, 0.0f),
                              storage->GetFloat(size_key + 1, 0.0f));
            ImGui::SetNextWindowPos(
                keep_side_area_inside(placement.position, last, where.window_min, where.window_max));
            ImGui::SetNextWindowSizeConstraints(
                ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, max_height + 2 * style.WindowPadding.y));
            if (ImGui::BeginPopupEx(popup_id, ImGuiWindowFlags_AlwaysAutoResize |
                                                  ImGuiWindowFlags_NoTitleBar |
                                                  ImGuiWindowFlags_NoSavedSettings)) {
                draw_details_box(title, placement.requested_width, false, details, scroll_id);
                const ImVec2 size = ImGui::GetWindowSize();
                storage->SetFloat(size_key, size.x);
                storage->SetFloat(size_key + 1, size.y);
                ImGui::EndPopup();
            }
            break;
        }
        case DetailsPlacementKind::Popup:
            ImGui::SetNextWindowPos(placement.position, ImGuiCond_Always, placement.pivot);
            ImGui::SetNextWindowSizeConstraints(
                ImVec2(std::max(width - 2 * style.WindowPadding.x, 0.0f), 0.0f),
                ImVec2(FLT_MAX, max_height + 2 * style.WindowPadding.y));
            if (ImGui::BeginPopupEx(popup_id, ImGuiWindowFlags_AlwaysAutoResize |
                                                  ImGuiWindowFlags_NoTitleBar |
                                                  ImGuiWindowFlags_NoSavedSettings)) {
                draw_details_box(title, placement.requested_width, false, details, scroll_id);
                ImGui::EndPopup();
            }
            break;
        }
    }
    ImGui::PopID();
}

void show_notice_chip(std::uint64_t salt, const SessionNotice& notice) {
    ChipDetails details;
    details.full = [&notice] { show_notice_hover_body(notice.text, true); };
    details.compact = [&notice] { show_notice_hover_body(notice.text, false); };
    show_details_chip(salt, notice.title, notice_chip_colour(notice.is_error), details, true);
}

}  // namespace morvel::ui
