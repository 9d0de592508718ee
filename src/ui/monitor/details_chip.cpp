/*
 * Draws a one-row chip, a title with an icon, whose details show on hover or keyboard focus and
 * stay open after a click. Each frame show_details_chip measures the title, reads the pointer and
 * keys, lets step_chip_hold_back decide the new state, brings ImGui's popup stack into line, then
 * paints the chip and places the card. Three flags in the window's state storage carry over
 * between frames: whether the hover details are held back, whether a press began on the chip, and
 * whether that press closed the details. Placement and sizes come from the shared notice card
 * helpers.
 */
#include "ui/monitor/details_chip.hpp"

#include <algorithm>

#include <imgui_internal.h>

#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/icons.hpp"
#include "ui/widgets/popup_dismissal.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

float chip_title_limit(float available) {
    return std::max(std::max(available, 1.0f) - kChipIconRoom, 1.0f);
}

// A title cut to chip_title_limit fills the available width at most, icon included; a shorter one
// gives a narrower chip.
float chip_width(float available, float title_width) {
    return std::min(title_width + kChipIconRoom, std::max(available, 1.0f));
}

// held hides the hover details until the pointer and focus have left the chip. Clicking a closed
// chip opens it and clears held. Clicking it again closes it and sets held, as otherwise the hover
// details would appear at once under the pointer. Leaving clears held, so the next hover shows
// them again.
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
    // Escape comes last and overrides a click in the same frame.
    if (in.escape && (present || out.open)) {
        out.open = false;
        out.held = true;
        out.draw_details = false;
        return out;
    }
    // This is also true for an idle chip that is neither hovered nor focused, so the caller has to
    // test for that before it shows hover details.
    out.draw_details = out.open || !out.held;
    return out;
}

DetailsPlacement place_details(const DetailsPlacementInput& in) {
    NoticeCardPlacementInputs where;
    where.area = {in.window_min, in.window_max};
    where.line = {in.chip_min, in.chip_max};
    where.panel_edge = in.region_right;
    where.side_panel = in.compact;
    where.open = in.open;
    const NoticeCardPlacement card = place_notice_card(where, 0.0f);
    DetailsPlacement out;
    out.kind = card.kind == NoticeCardKind::Docked  ? DetailsPlacementKind::SideArea
               : card.kind == NoticeCardKind::Popup ? DetailsPlacementKind::Popup
                                                    : DetailsPlacementKind::Tooltip;
    out.requested_width = card.requested_width;
    out.compact_form = card.compact;
    out.position = card.position;
    // A pivot of 1 in y makes position the bottom left corner, so a popup that does not go below
    // grows upwards from it; the rest hang from their top left.
    out.pivot = ImVec2(0.0f, card.kind == NoticeCardKind::Popup && !card.below ? 1.0f : 0.0f);
    return out;
}

ImVec2 keep_side_area_inside(ImVec2 position, ImVec2 size, ImVec2 window_min, ImVec2 window_max) {
    return keep_docked_card_inside(position, size, {window_min, window_max});
}

// Both values are floats and change places in the call, so a mix-up would compile without notice.
float details_box_width(float requested, float window_width) {
    return notice_card_width(window_width, requested);
}

float details_box_max_height(float window_height) {
    return notice_card_max_height(window_height);
}

float details_scroll_max_height(float window_height) {
    return notice_scroll_max_height(window_height);
}

ImU32 notice_chip_colour(bool failure) {
    return failure ? palette::kRed : palette::kSecondaryText;
}

namespace {

// The stack level of the open popup `id`, if it is open at the base level or above.
int open_popup_level(ImGuiID id) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.OpenPopupStack.Size; ++i) {
        if (g.OpenPopupStack[i].PopupId == id)
            return i;
    }
    return -1;
}

// Popups opened on top of this one close with it, and focus goes back to the window underneath. An
// ID that is not open is ignored.
void close_popup(ImGuiID id) {
    const int level = open_popup_level(id);
    if (level >= 0)
        ImGui::ClosePopupToLevel(level, true);
}

}  // namespace

void show_details_chip(std::uint64_t salt, std::string_view title, ImU32 colour,
                       const ChipDetails& details, bool compact) {
    // The popup ID and the storage keys depend on the salt and not on the title, so a title that
    // changes while the details are open leaves the popup and the stored flags in place.
    ImGui::PushID(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(salt)));
    const ImGuiID popup_id = ImGui::GetID("##chip_details");
    const ImGuiID held_key = ImGui::GetID("##chip_tooltip_held");
    const ImGuiID pressed_key = ImGui::GetID("##chip_pressed");
    const ImGuiID press_closed_key = ImGui::GetID("##chip_press_closed");
    ImGuiStorage* storage = ImGui::GetStateStorage();

    // The title, cut to one row.
    ImFont* font = find_font(FontFamily::Proportional, kChipTextSize);
    const float available = ImGui::GetContentRegionAvail().x;
    const float region_right = ImGui::GetCursorScreenPos().x + available;
    auto measure = [font](std::string_view text) {
        return font
            ->CalcTextSizeA(kChipTextSize, 1e9f, 0.0f, text.data(), text.data() + text.size())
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
    // Mouse clicks are worked out from press and release below. InvisibleButton also reports them,
    // on release, so that frame is left out here; otherwise a press that closed the details would
    // open them again.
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
    // A release anywhere ends the press, but it counts as a click just when the pointer is still
    // on the chip; dragging off cancels.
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
    // Opens just on the change, and close_popup does nothing for a popup already closed, so this
    // can run in every frame.
    if (outcome.open && !ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None))
        ImGui::OpenPopupEx(popup_id, ImGuiPopupFlags_None);
    else if (!outcome.open)
        close_popup(popup_id);
    const bool open = outcome.open;
    // The chip answers presses and Escape for its details itself.
    if (open)
        leave_popup_to_its_widget(popup_id);

    if (visible) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        if (hovered || focused || open)
            draw->AddRectFilled(min, max, palette::kHoverFill, 4.0f);
        if (focused)
            draw->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                          palette::kSecondaryText, 4.0f, 0, 1.0f);
        draw->AddText(font, kChipTextSize,
                      ImVec2(min.x + 2.0f, (min.y + max.y - kChipTextSize) / 2.0f), colour,
                      shown.c_str());
        const ImVec2 icon_centre(max.x - 10.0f, (min.y + max.y) / 2.0f);
        paint_icon(ImVec2(icon_centre.x - 7.5f, icon_centre.y - 7.5f),
                   ImVec2(icon_centre.x + 7.5f, icon_centre.y + 7.5f), IconKind::Notice, colour);
    }

    if (outcome.draw_details) {
        NoticeCardPlacementInputs where;
        where.area = notice_window_area();
        where.line = {min, max};
        where.panel_edge = region_right;
        where.side_panel = compact;
        where.open = open;
        const NoticeCardPlacement placement =
            place_notice_card(where, ImGui::GetStyle().WindowPadding.x);
        // The idle chip is sorted out here: hover details need the pointer or keyboard focus, the
        // other kinds do not.
        if (placement.kind != NoticeCardKind::Tooltip || ImGui::IsItemHovered() || focused)
            show_notice_frame(where.area, placement, title, compact, popup_id, salt, details);
    }
    ImGui::PopID();
}

// Both bodies hold notice by reference, so they are valid no longer than the caller keeps it.
void show_notice_chip(std::uint64_t salt, const SessionNotice& notice) {
    ChipDetails details;
    details.full = [&notice] { show_notice_hover_body(notice.text, true); };
    details.compact = [&notice] { show_notice_hover_body(notice.text, false); };
    show_details_chip(salt, notice.title, notice_chip_colour(notice.is_error), details, true);
}

}  // namespace morvel::ui
