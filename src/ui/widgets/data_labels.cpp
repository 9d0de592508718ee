/*
 * Shows arbitrary text on ImGui widgets without letting the toolkit parse it as a label. Each
 * widget measures the text, adds an item under a separate id and then paints the text over it
 * through draw_text_over, which also tells whether it was cut. Painting adds no item, so the hover
 * test for the tooltip still speaks of the widget just added. text_selectable and text_button
 * derive their id from the text, while the others take it from the caller. text_checkbox is
 * assembled from ImGui's internal item calls, so that box and text form one click area.
 */
#include "ui/widgets/data_labels.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/theme/theme.hpp"
#include "ui/widgets/accessibility.hpp"

namespace morvel::ui {

namespace {

// Draws `text` from `min` on one line, cut with "…" at `max_x` (clipped to `max`); true when
// it was cut. Drawn as data: "##" in it is text like any other.
bool draw_text_over(ImDrawList* draw, ImVec2 min, ImVec2 max, std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // The false keeps "##" and what follows in the measured width, to match what is drawn.
    const ImVec2 size = ImGui::CalcTextSize(begin, end, false);
    ImGui::RenderTextEllipsis(draw, min, max, max.x, max.x, begin, end, &size);
    // A text 95 wide starting at 10 ends at 105 and is cut at a limit of 100; one that ends
    // exactly at the limit fits.
    return min.x + size.x > max.x;
}

void whole_text_on_hover(bool cut, std::string_view text) {
    if (cut && ImGui::IsItemHovered())
        show_tooltip(text);
}

}  // namespace

bool text_selectable(std::string_view text, bool selected, float width) {
    // The leading "##" leaves the toolkit nothing to draw. Equal texts in one id scope get equal
    // ids, so a list with duplicates needs an id pushed per row.
    const std::string id = "##" + std::string(text);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Read before the Selectable moves the cursor. The baseline offset keeps the text level with
    // framed items on the same line.
    ImVec2 at = window->DC.CursorPos;
    at.y += window->DC.CurrLineTextBaseOffset;
    const float text_width = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false).x;
    // Without a given width the row is never narrower than its text, so only an explicit `width`
    // can cut it. A text of 120 with 300 available gives a row of 300.
    const float row =
        width > 0.0f ? width : std::max({text_width, ImGui::GetContentRegionAvail().x, 1.0f});
    const bool clicked = ImGui::Selectable(id.c_str(), selected, 0, ImVec2(row, 0.0f));
    const bool cut = draw_text_over(window->DrawList, at,
                                    ImVec2(at.x + row, at.y + ImGui::GetTextLineHeight()), text);
    whole_text_on_hover(cut, text);
    return clicked;
}

bool text_button(std::string_view text, float least_width) {
    const std::string id = "##" + std::string(text);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false);
    const bool clicked = themed_button(
        id.c_str(),
        ImVec2(std::max(size.x + 2.0f * padding.x, least_width), size.y + 2.0f * padding.y));
    label_last_button(text);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // One extra point of room keeps a rounding difference from counting as overflow and cutting a
    // text the button was sized to fit.
    draw_text_over(ImGui::GetWindowDrawList(), ImVec2(min.x + padding.x, min.y + padding.y),
                   ImVec2(max.x - padding.x + 1.0f, max.y), text);
    return clicked;
}

// The toolkit's checkbox, laid out with `text` as its label.
bool text_checkbox(const char* id, std::string_view text, bool& ticked, float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // ImGui sets this when nothing in the window would show; `ticked` stays as it was.
    if (window->SkipItems)
        return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiID item = window->GetID(id);
    const float square = ImGui::GetFrameHeight();
    const float text_width = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false).x;
    const float whole = square + (text.empty() ? 0.0f : style.ItemInnerSpacing.x + text_width);
    // With a box of 20, spacing 4 and text 80 the whole is 104, so a `width` of 60 stays 60, 10
    // becomes 20 and 200 becomes 104. The inner max keeps the upper bound from falling below the
    // lower one, which std::clamp does not allow.
    const float row = width > 0.0f ? std::clamp(width, square, std::max(whole, square)) : whole;
    const ImVec2 at = window->DC.CursorPos;
    const ImRect bb(at, ImVec2(at.x + row, at.y + square));
    // Advances the layout before the clipping test, so a checkbox scrolled out of view still takes
    // its room.
    ImGui::ItemSize(bb, style.FramePadding.y);
    if (!ImGui::ItemAdd(bb, item))
        return false;
    bool hovered = false;
    bool held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, item, &hovered, &held);
    if (pressed) {
        ticked = !ticked;
        // Lets the caller's IsItemEdited and similar queries see the change, as with the toolkit's
        // own checkbox.
        ImGui::MarkItemEdited(item);
    }
    const ImRect box(at, ImVec2(at.x + square, at.y + square));
    ImGui::RenderNavHighlight(bb, item);
    const ImGuiCol fill = held && hovered ? ImGuiCol_FrameBgActive
                          : hovered       ? ImGuiCol_FrameBgHovered
                                          : ImGuiCol_FrameBg;
    ImGui::RenderFrame(box.Min, box.Max, ImGui::GetColorU32(fill), true, style.FrameRounding);
    if (ticked) {
        // A box of 20 gives a margin of 3 and a check mark of 14.
        const float pad = std::max(1.0f, std::floor(square / 6.0f));
        ImGui::RenderCheckMark(window->DrawList, ImVec2(box.Min.x + pad, box.Min.y + pad),
                               ImGui::GetColorU32(ImGuiCol_CheckMark), square - pad * 2.0f);
    }
    const ImVec2 text_at(box.Max.x + style.ItemInnerSpacing.x, at.y + style.FramePadding.y);
    // An item cut down to little more than the box has no room for text, so none is painted.
    if (!text.empty() && text_at.x < bb.Max.x)
        draw_text_over(window->DrawList, text_at, bb.Max, text);
    return pressed;
}

bool text_combo(const char* id, std::string_view preview, ImGuiComboFlags flags) {
    // Window, cursor and width are all taken before BeginCombo. An open list makes its popup the
    // current window, and the call uses up a width set for the next item.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 at = window->DC.CursorPos;
    const float frame = ImGui::GetFrameHeight();
    const float width = (flags & ImGuiComboFlags_NoPreview) ? frame : ImGui::CalcItemWidth();
    const float arrow = (flags & ImGuiComboFlags_NoArrowButton) ? 0.0f : frame;
    const bool open = ImGui::BeginCombo(id, "", flags);
    if (flags & ImGuiComboFlags_NoPreview)
        return open;
    // The closed box as the toolkit lays it out: the preview from the frame padding to the
    // arrow button.
    const ImVec2 min(at.x + style.FramePadding.x, at.y + style.FramePadding.y);
    // A box 200 wide with a 20-point arrow and padding 4 shows text from 4 to 180. The max keeps
    // the right end from falling left of the start in a very narrow box.
    const ImVec2 max(at.x + std::max(width - arrow, style.FramePadding.x), at.y + frame);
    const bool cut = draw_text_over(window->DrawList, min, max, preview);
    // While the list is open the last item belongs to the popup, so a hover test would no longer
    // speak of the box.
    if (!open)
        whole_text_on_hover(cut, preview);
    return open;
}

bool text_collapsing_header(const char* id, std::string_view text) {
    const bool open = ImGui::CollapsingHeader(id);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 item_min = ImGui::GetItemRectMin();
    const ImVec2 item_max = ImGui::GetItemRectMax();
    // The header's text starts after its arrow, as the toolkit places a label there.
    const ImVec2 min(item_min.x + ImGui::GetFontSize() + style.FramePadding.x * 3.0f,
                     item_min.y + style.FramePadding.y);
    // With font size 13 and padding 4 the text starts 25 points in and ends 4 before the right
    // edge. In a narrower header the end is raised to the start, which leaves an empty span.
    const ImVec2 max(std::max(item_max.x - style.FramePadding.x, min.x), item_max.y);
    const bool cut = draw_text_over(ImGui::GetWindowDrawList(), min, max, text);
    whole_text_on_hover(cut, text);
    return open;
}

}  // namespace morvel::ui
