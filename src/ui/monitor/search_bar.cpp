/*
 * Lays out and draws the search bar in immediate mode: each call of show_search_bar measures the
 * free width, chooses one or two rows and draws the search field, then the level controls with the
 * toolbar. The small functions ahead of the drawing code hold the layout and colour rules and
 * touch no ImGui state. The drawing functions pass their place along through ImGui's cursor, so
 * the field must leave it at its right end before the level controls start. Edits go straight into
 * the monitor's search text and flags, and the submit callback runs after the fields have changed,
 * so it reads the new values.
 */
#include "ui/monitor/search_bar.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "support/text_rules.hpp"
#include "ui/monitor/details_chip.hpp"
#include "ui/monitor/monitor_toolbar.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/icons.hpp"
#include "ui/widgets/notice_card.hpp"

namespace morvel::ui {

using palette::rgb;

// A bar 459 wide gets two rows, 76 points in total; at exactly 460 it gets one row of 52. The
// single-row case leaves the second height at 0.
SearchBarRows search_bar_rows(float bar_width) {
    if (bar_width < kSearchBarOneRowMinWidth)
        return {true, 42.0f, 34.0f};
    return {false, 52.0f, 0.0f};
}

// Rows up to 578 wide give the minimum of 208 and rows from 714 give the maximum of 344. Between
// them the field takes what 370 points for the other controls leave: a row of 640 gives 270.
float one_row_search_field_width(float row_width) {
    return std::clamp(row_width - 370.0f, 208.0f, 344.0f);
}

// A field of 208 with a spacing of 8 leaves 208 − 84 − 8 = 116 for the box. The floor of 44 keeps
// room for the 40 points of insets that show_search_field takes off for the icon and margins.
float search_box_width(float field_width, float item_spacing) {
    return std::max(field_width - kIncludeExcludeWidth - item_spacing, 44.0f);
}

// The chips alone take 70 + 70 + 78 = 218 points before spacing. The rest of the limit is left to
// the toolbar, which is drawn after them in the same row.
bool level_chips_fit(float available) {
    return available >= kLevelChipsMinWidth;
}

// Text made of white space alone counts as empty, so typing a single space leaves the panel closed
// and deleting the last word closes it.
bool search_panel_open_after_edit(std::string_view text) {
    return !trim_unicode_white_space(text).empty();
}

bool search_panel_open_after_mode_pick(bool open, std::string_view text) {
    return open || !trim_unicode_white_space(text).empty();
}

// With no submitted query on record, a running search shows the mark. With one, the query must
// narrow the rows; a run for a query that lets everything through stays unmarked.
bool search_updating(bool search_in_flight, bool submitted_query_present,
                     bool submitted_query_narrows) {
    return search_in_flight && (!submitted_query_present || submitted_query_narrows);
}

// The shifts come from ImGui's own channel order, so the result is right for either packing. A
// channel of 48 becomes 67 (67.2 + 0.5, truncated), while 200 would reach 280 and is held at 255.
// The fill's alpha is ignored and the border is opaque.
ImU32 brightened_border(ImU32 fill) {
    auto channel = [fill](int shift) {
        const int c = static_cast<int>((fill >> shift) & 0xFF);
        return std::clamp(static_cast<int>(c * 1.4 + 0.5), 0, 255);
    };
    return IM_COL32(channel(IM_COL32_R_SHIFT), channel(IM_COL32_G_SHIFT), channel(IM_COL32_B_SHIFT),
                    255);
}

LevelChipLook level_chip_look(LogLevel level, bool shown) {
    LevelChipLook look{};
    switch (level) {
        case LogLevel::Error:
            look = {"ERROR",       palette::kRed, rgb(48, 26, 29), 0, palette::kRed,
                    palette::kRed, 78.0f};
            // The border is 0 in the initialiser and filled in here because it is derived from the
            // fill just assigned. The INFO case does the same.
            look.border = brightened_border(look.fill);
            break;
        case LogLevel::Warn:
            look = {"WARN",
                    palette::kAmber,
                    rgb(35, 35, 35),
                    palette::kStroke,
                    palette::kAmber,
                    palette::kSecondaryText,
                    70.0f};
            break;
        // A level other than Error or Warn lands here and would be drawn as INFO, so callers must
        // pass one of the three chip levels.
        default:
            look = {"INFO", rgb(56, 161, 105), rgb(25, 49, 36),
                    0,      rgb(56, 161, 105), rgb(56, 161, 105),
                    70.0f};
            look.border = brightened_border(look.fill);
            break;
    }
    // Hiding a level replaces the four drawn colours but keeps label, width and level_colour, so a
    // toggled chip neither moves its neighbours nor loses its identity.
    if (!shown) {
        look.fill = palette::kInactiveFill;
        look.border = palette::kStroke;
        look.marker = palette::kDimText;
        look.text = palette::kDimText;
    }
    return look;
}

std::string level_chip_hover(bool shown, std::string_view label) {
    return std::string(shown ? "Hide" : "Show") + " " + std::string(label) + " records";
}

bool show_level_chip(LogLevel level, bool& shown) {
    // This first look supplies the width and label, which do not depend on the shown state. The
    // label is also the button's ImGui id, so two chips of one level in the same id scope would
    // clash.
    const LevelChipLook look = level_chip_look(level, shown);
    const ImVec2 size(look.width, 26.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const bool clicked = ImGui::InvisibleButton(look.label, size);
    const bool hovered = ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    if (clicked)
        shown = !shown;
    // The look is taken again after the flip, so the chip is painted in its new colours in the
    // frame of the click and not one frame later.
    const LevelChipLook now = level_chip_look(level, shown);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, now.fill, 12.0f);
    draw->AddRect(min, max, now.border, 12.0f, 0, 1.0f);
    const ImVec2 centre(min.x + 16.0f, (min.y + max.y) / 2.0f);
    // The warning marker differs in shape as well as colour, and keeps its triangle when the chip
    // is greyed out.
    if (level == LogLevel::Warn)
        draw->AddTriangleFilled(ImVec2(centre.x, centre.y - 4.0f),
                                ImVec2(centre.x + 4.0f, centre.y + 3.0f),
                                ImVec2(centre.x - 4.0f, centre.y + 3.0f), now.marker);
    else
        draw->AddCircleFilled(centre, 3.5f, now.marker, 12);
    ImFont* font = find_font(FontFamily::InterMedium, 12.0f);
    draw->AddText(font, 12.0f, ImVec2(min.x + 26.0f, centre.y - 6.0f), now.text, look.label);
    // The focus ring is drawn last, over the border, so keyboard focus stays visible in either
    // state.
    if (focused)
        draw->AddRect(min, max, palette::kLightText, 12.0f, 0, 1.0f);
    if (hovered)
        ImGui::SetTooltip("%s", level_chip_hover(shown, look.label).c_str());
    return clicked;
}

namespace {

// The chip's ids derive from this value under the bar's own ids.
constexpr std::uint64_t kSearchFailedChipSalt = 0x5EA4C4F1;

// Puts the cursor where an item `height` high sits vertically centred in the row.
void centre_in_row(float x, float row_top, float row_height, float height) {
    ImGui::SetCursorScreenPos(ImVec2(x, row_top + (row_height - height) / 2.0f));
}

// The text edit writes into the monitor's string, which grows as the text does.
int resize_search_text(ImGuiInputTextCallbackData* data) {
    // ImGui asks for more room through this event. Resizing may move the string's storage, so Buf
    // must be pointed at the new address or ImGui would go on writing to the old one.
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

void show_search_field(const SearchBarInputs& in, float width, float row_top, float row_height) {
    MonitorSession& m = *in.monitor;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float x = ImGui::GetCursorScreenPos().x;
    // The box is centred in the row: 34 points in a row of 42 start 4 below its top, and in a row
    // of 52 they start 9 below.
    const ImVec2 box_min(x, row_top + (row_height - kSearchBoxHeight) / 2.0f);
    const ImVec2 box_max(box_min.x + search_box_width(width, spacing),
                         box_min.y + kSearchBoxHeight);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(box_min, box_max, palette::kInactiveFill, 4.0f);
    draw->AddRect(box_min, box_max, palette::kStroke, 4.0f, 0, 1.0f);

    // The icon area, or the updating mark while a search runs.
    const ImVec2 icon_centre(box_min.x + 16.0f, (box_min.y + box_max.y) / 2.0f);
    if (in.search_updating) {
        ImFont* font = find_font(FontFamily::Proportional, 16.0f);
        const ImVec2 size = font->CalcTextSizeA(16.0f, 1e9f, 0.0f, "…");
        draw->AddText(font, 16.0f,
                      ImVec2(icon_centre.x - size.x / 2.0f, icon_centre.y - size.y / 2.0f),
                      palette::kSelectionStroke, "…");
        // The mark is painted text and not an ImGui item, so hovering is tested by hand on a
        // 14-point square. The window test keeps the tooltip away when another window covers the
        // mark.
        if (ImGui::IsMouseHoveringRect(ImVec2(icon_centre.x - 7.0f, icon_centre.y - 7.0f),
                                       ImVec2(icon_centre.x + 7.0f, icon_centre.y + 7.0f)) &&
            ImGui::IsWindowHovered())
            ImGui::SetTooltip("%s", kUpdatingSearchResults);
    } else {
        paint_icon(ImVec2(icon_centre.x - 7.0f, icon_centre.y - 7.0f),
                   ImVec2(icon_centre.x + 7.0f, icon_centre.y + 7.0f), IconKind::Search,
                   palette::kDimText);
    }

    // The text edit: the box less 32 points left, 8 right, 7 above and below.
    const float edit_height = kSearchBoxHeight - 14.0f;
    const float font_size = ImGui::GetFontSize();
    ImGui::SetCursorScreenPos(ImVec2(box_min.x + 32.0f, box_min.y + 7.0f));
    ImGui::SetNextItemWidth(std::max(box_max.x - box_min.x - 40.0f, 1.0f));
    // The padding centres one text line in the edit's 20 points: a 13-point font gets 3.5 above
    // and below. A font taller than 20 gets 0, as a negative padding would be wrong.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(0.0f, std::max((edit_height - font_size) / 2.0f, 0.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    // The frame is made transparent in its three states so that the box painted above shows
    // through as the field's background.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
    // The monitor's id is part of the widget id, so the edit state ImGui keeps, such as the caret
    // and undo, is not shared between monitors.
    const std::string id = "##search_" + std::to_string(m.id);
    // ImGui writes into the string's own storage. The size passed is the capacity plus one for the
    // terminator, and the resize callback is what lets the text grow beyond it.
    const bool edited = ImGui::InputTextWithHint(
        id.c_str(), "Search", m.search_text.data(), m.search_text.capacity() + 1,
        ImGuiInputTextFlags_CallbackResize, resize_search_text, &m.search_text);
    // These queries describe the last item submitted, so they must be read before the combo below
    // takes that place.
    const bool active = ImGui::IsItemActive();
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(2);
    // The panel flag is set before the submit, so the callback sees a monitor whose text and panel
    // state agree. The callback is optional, and calling an empty std::function would throw.
    if (edited) {
        m.search_panel_open = search_panel_open_after_edit(m.search_text);
        if (in.submit_search)
            in.submit_search(m);
    }
    // The highlight is painted over the plain border. Being active wins over being hovered, and
    // the rectangle test extends the hover to the icon and margins outside the edit itself.
    if (active)
        draw->AddRect(box_min, box_max, palette::kAccent, 4.0f, 0, 1.0f);
    else if (hovered || ImGui::IsMouseHoveringRect(box_min, box_max))
        draw->AddRect(box_min, box_max, palette::kDimText, 4.0f, 0, 1.0f);

    // Include / Exclude.
    const float combo_height = ImGui::GetFrameHeight();
    centre_in_row(box_max.x + spacing, row_top, row_height, combo_height);
    ImGui::SetNextItemWidth(kIncludeExcludeWidth);
    const char* mode = m.filter_excludes ? "Exclude" : "Include";
    // Picking a mode does not submit a search: the results carry both the matching and the
    // non-matching rows, and the panel switches between the two lists by this flag.
    if (themed_begin_combo("##include_exclude", mode)) {
        if (ImGui::Selectable("Include", !m.filter_excludes)) {
            m.filter_excludes = false;
            m.search_panel_open =
                search_panel_open_after_mode_pick(m.search_panel_open, m.search_text);
        }
        if (ImGui::Selectable("Exclude", m.filter_excludes)) {
            m.filter_excludes = true;
            m.search_panel_open =
                search_panel_open_after_mode_pick(m.search_panel_open, m.search_text);
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", kIncludeExcludeHover);
    // The cursor is left at the field's right end and the row's top, which is where the one-row
    // layout measures its separator from.
    ImGui::SetCursorScreenPos(ImVec2(box_min.x + width, row_top));
}

// The level chips or the "Levels" menu, then the toolbar, from the cursor to the row's end.
void show_search_filter_row(const SearchBarInputs& in, float row_top, float row_height) {
    MonitorSession& m = *in.monitor;
    // The flags are remembered so that chips and menu share one comparison below. However many
    // switches change in a frame, the search is submitted once, after the last of them.
    const bool before[3] = {m.show_info, m.show_warn, m.show_error};
    const float x = ImGui::GetCursorScreenPos().x;
    const float available = ImGui::GetContentRegionAvail().x;
    if (level_chips_fit(available)) {
        float at = x;
        struct Chip {
            LogLevel level;
            bool* flag;
        };
        for (const Chip chip :
             {Chip{LogLevel::Info, &m.show_info}, Chip{LogLevel::Warn, &m.show_warn},
              Chip{LogLevel::Error, &m.show_error}}) {
            centre_in_row(at, row_top, row_height, 26.0f);
            show_level_chip(chip.level, *chip.flag);
            at = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
        }
        ImGui::SetCursorScreenPos(ImVec2(at, row_top));
    } else {
        centre_in_row(x, row_top, row_height, ImGui::GetFrameHeight());
        if (themed_button("Levels"))
            ImGui::OpenPopup("##levels_menu");
        // The button's right edge is read before the popup is built, since the checkboxes in it
        // would replace the button as the last item.
        const float after = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
        // The popup must be begun in each frame while it is open, not just in the frame of the
        // click, so this stands outside the button's branch.
        if (begin_popup_with_margin("##levels_menu")) {
            themed_checkbox("INFO", &m.show_info);
            themed_checkbox("WARN", &m.show_warn);
            themed_checkbox("ERROR", &m.show_error);
            ImGui::EndPopup();
        }
        ImGui::SetCursorScreenPos(ImVec2(after, row_top));
    }
    if ((before[0] != m.show_info || before[1] != m.show_warn || before[2] != m.show_error) &&
        in.submit_search)
        in.submit_search(m);

    MonitorToolbarInputs toolbar;
    toolbar.monitor = in.monitor;
    toolbar.destination = in.destination;
    toolbar.search_updating = in.search_updating;
    toolbar.actions = in.actions;
    toolbar.window = in.window;
    toolbar.row_top = row_top;
    toolbar.row_height = row_height;
    show_monitor_toolbar(toolbar);
}

void show_search_failed_chip(const MonitorSession& m) {
    if (!m.search_notice)
        return;
    // The lambda below refers to this local copy, so the details must be used up within this call
    // and not stored.
    const std::string error = *m.search_notice;
    ChipDetails details;
    details.full = [&error] { show_text_label(error); };
    show_details_chip(kSearchFailedChipSalt, kSearchFailedTitle, palette::kRed, details, false);
}

}  // namespace

void show_search_bar(const SearchBarInputs& in) {
    const float width = ImGui::GetContentRegionAvail().x;
    const float left = ImGui::GetCursorScreenPos().x;
    const SearchBarRows rows = search_bar_rows(width);
    // The row top is tracked by hand from the fixed row heights, so a control taller or shorter
    // than expected cannot shift what follows.
    float top = ImGui::GetCursorScreenPos().y;
    if (rows.two_rows) {
        show_search_field(in, width, top, rows.first);
        top += rows.first;
        ImGui::SetCursorScreenPos(ImVec2(left, top));
        show_search_filter_row(in, top, rows.second);
        top += rows.second;
    } else {
        show_search_field(in, one_row_search_field_width(width), top, rows.first);
        // 6 points, a separator line, 6 points.
        const float x = ImGui::GetCursorScreenPos().x + 6.0f;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(x + 6.0f, top + 12.0f),
                                            ImVec2(x + 6.0f, top + rows.first - 12.0f),
                                            palette::kStroke, 1.0f);
        ImGui::SetCursorScreenPos(ImVec2(x + 12.0f + 1.0f + 6.0f, top));
        // In one row the filter controls share the field's top and height, so both halves are
        // centred on the same line.
        show_search_filter_row(in, top, rows.first);
        top += rows.first;
    }
    ImGui::SetCursorScreenPos(ImVec2(left, top));
    // Moving the cursor does not by itself enlarge the parent's content area. This empty item
    // registers the bar's full width and height with it.
    ImGui::Dummy(ImVec2(width, 0.0f));
    if (in.monitor->search_notice) {
        // The empty item moved the cursor down by the item spacing; it is set back so the chip
        // starts right at the bar's lower edge.
        ImGui::SetCursorScreenPos(ImVec2(left, top));
        show_search_failed_chip(*in.monitor);
    }
}

}  // namespace morvel::ui
