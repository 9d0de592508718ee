/*
 * Builds settings forms from immediate-mode ImGui calls: captions, text edits and rounded frames
 * whose contents the caller supplies as a callback. The cards go through framed_area, which must
 * open its child window before the body's height is known and so reuses a height measured in an
 * earlier frame. That number lives in the parent window's ImGui storage, keyed by the frame's id,
 * so frames drawn in one ID scope need different ids. Styles pushed here are popped before return,
 * leaving the caller's as they were.
 */
#include "ui/settings/settings_form_rows.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "ui/settings/settings_layout.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

void framed_area(const char* id, const FrameLook& look, const std::function<void()>& body,
                 float width) {
    // Storage and key are read before BeginChild, while the parent is the current window; inside
    // the child both calls would answer for the child.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID height_key = ImGui::GetID(id) + 1;
    const float last_height = storage->GetFloat(height_key, 0.0f);
    const float frame_width = width > 0.0f ? width : ImGui::GetContentRegionAvail().x;
    // With a margin of 20 and no minimum, the first frame opens 41 tall; a body of 100 then
    // measures 140 for a later frame to open at. The extra point keeps the height above 0, which
    // ImGui would take as all the remaining room.
    const float height = std::max({last_height, look.min_height, 2.0f * look.margin.y + 1.0f});

    ImGui::PushStyleColor(ImGuiCol_ChildBg, look.fill);
    ImGui::PushStyleColor(ImGuiCol_Border, look.stroke);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, look.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, look.stroke != 0 ? 1.0f : 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, look.margin);
    // The frame never scrolls: the mouse wheel over it moves what holds it.
    ImGui::BeginChild(id, ImVec2(frame_width, height), look.stroke != 0,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoScrollWithMouse);
    // Popped before the body runs: the child has taken these values, and child windows opened by
    // the body would otherwise inherit them.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    body();
    // The body's extent, whatever item spacing it ended with, and the margins above and below.
    // Measured only while the frame is laid out: a frame scrolled out of view would otherwise
    // shrink there and grow back in view, and a scrolled page would jump between two lengths.
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    keep_child_content_height(
        *storage, height_key,
        window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y + 2.0f * look.margin.y);
    ImGui::EndChild();
}

FrameLook settings_tab_card_look(float margin) {
    return FrameLook{palette::kCardFill, palette::kStroke, 10.0f, ImVec2(margin, margin), 0.0f};
}

void settings_field_caption(std::string_view text) {
    styled_text(text, find_font(FontFamily::InterMedium, 13.0f), palette::kSecondaryText);
}

bool settings_text_field(std::string_view caption, const std::function<bool()>& edit) {
    settings_field_caption(caption);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, palette::kInactiveFill);
    const float font = ImGui::GetFontSize();
    // Padding makes up the difference to 34: a 13-point font gets 10.5 above and below. Above 20
    // points the minimum of 7 takes over, so a 22-point font gives a field 36 tall. The font
    // current on entry counts, not one that `edit` pushes.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(10.0f, std::max(7.0f, (34.0f - font) / 2.0f)));
    const bool changed = edit();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    return changed;
}

bool preferences_text_field(std::string_view caption, const char* field_name, std::string& text,
                            std::size_t max_chars, const char* hint, float width) {
    styled_text(caption, find_font(FontFamily::InterMedium, 12.0f), palette::kSecondaryText);
    // Only the edit's id is built in this scope, so `field_name` has to differ between fields
    // drawn under the same parent scope.
    ImGui::PushID("application_preferences");
    const std::string id = std::string("##") + field_name;
    const bool changed = show_fixed_width_child_ui(
        width > 0.0f ? width : ImGui::GetContentRegionAvail().x, kPreferencesFieldMarginX,
        kPreferencesFieldMarginY, [&](float field_width) {
            return limited_text_input(id.c_str(), hint, text, max_chars, field_width);
        });
    ImGui::PopID();
    return changed;
}

void settings_notice_card(const std::function<void()>& body) {
    const float margin = settings_notice_card_margin(ImGui::GetContentRegionAvail().x);
    framed_area("##settings_notice_card",
                FrameLook{palette::rgb(24, 32, 30), palette::rgb(49, 76, 68), 12.0f,
                          ImVec2(margin, margin), 0.0f},
                body);
}

const char* settings_section_title(int index) {
    switch (index) {
        case 0:
            return "Organization";
        case 1:
            return "Team members";
        // Any index other than 0 and 1 ends here, so an index out of range gets this title too.
        default:
            return "Your invitations";
    }
}

// The codes do not follow the card order: index 1 gives 3 and index 2 gives 2, so an index cannot
// stand in for its code.
int settings_section_code(int index) {
    switch (index) {
        case 0:
            return 1;
        case 1:
            return 3;
        default:
            return 2;
    }
}

void settings_section_card(int index,
                           const std::function<void(int index, const char* title)>& body) {
    const float margin = settings_section_card_margin(ImGui::GetContentRegionAvail().x);
    // The frame id is the same for each section card; the pushed index is what gives each its own
    // child window and stored height.
    ImGui::PushID(index);
    framed_area(
        "##settings_section_card",
        FrameLook{palette::kCardFill, palette::kStroke, 12.0f, ImVec2(margin, margin), 0.0f},
        [&] { body(index, settings_section_title(index)); });
    ImGui::PopID();
}

void styled_text(std::string_view text, ImFont* font, ImU32 colour) {
    // A null font keeps the current one; the same test guards the pop, so the font stack stays
    // balanced.
    if (font)
        ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    if (font)
        ImGui::PopFont();
}

}  // namespace morvel::ui

namespace morvel::ui {

void sized_text(std::string_view text, FontFamily family, float points, ImU32 colour) {
    // A row height of 0 loses to the text's own height, so the line takes just its own room.
    sized_text_in_row(text, family, points, colour, 0.0f);
}

void sized_text_in_row(std::string_view text, FontFamily family, float points, ImU32 colour,
                       float row_height) {
    ImFont* font = find_font(family, points);
    const char* begin = text.data();
    const char* end = begin + text.size();
    // The nearest baked font drawn at exactly `points`.
    const float size = points;
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end);
    const float height = std::max(row_height, extent.y);
    // Read before Dummy moves the cursor. Dummy reserves the room, because text added to the draw
    // list takes no part in layout. In a row of 30, text 13 tall starts floor(17 / 2) = 8 points
    // down.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(extent.x, height));
    ImGui::GetWindowDrawList()->AddText(
        font, size, ImVec2(pos.x, pos.y + std::floor((height - extent.y) / 2.0f)), colour, begin,
        end);
}

}  // namespace morvel::ui
