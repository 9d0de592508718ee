/*
 * Draws small immediate-mode widgets and prepares the text and sizes they need. The functions that
 * cut or wrap text take a measuring callback, which the drawing functions supply from the font and
 * size they draw with, so the measured and drawn widths agree. Names, paths and commands have
 * invalid UTF-8 replaced before they are cut, which keeps each cut on a whole character. Clicks
 * and edits come back as return values, except that the autosave row appends an action for its
 * caller to carry out.
 */
#include "ui/widgets/small_widgets.hpp"

#include "ui/widgets/path_lines.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include <algorithm>

#include "support/text_rules.hpp"
#include "support/utf8.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/journal_sidebar.hpp"

namespace morvel::ui {

void show_notice_hover_body(std::string_view text, bool without_hint) {
    // A wrap position of 0 wraps at the window's content edge. The text is passed with its end
    // because a string_view need not be null-terminated, and unformatted so that a percent sign in
    // it stays plain text.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (!without_hint)
        ImGui::TextUnformatted("Click or press Enter for details.");
    ImGui::PopTextWrapPos();
}

bool draw_manage_profiles_button() {
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kAccent);
    const bool clicked = ImGui::Button("Manage profiles");
    ImGui::PopStyleColor();
    return clicked;
}

bool draw_access_edit_toggle(bool editing) {
    // One id for both labels, so a click is not lost when the label changes.
    return ImGui::Button(editing ? "Done editing###access_edit_toggle"
                                 : "Edit access###access_edit_toggle");
}

void show_spinner() {
    const float size = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The space is taken before the visibility test, so the layout is the same whether or not the
    // arc is drawn.
    ImGui::Dummy(ImVec2(size, size));
    if (!ImGui::IsItemVisible())
        return;
    constexpr float kTurnsPerSecond = 1.0f;
    constexpr float kTwoPi = 6.2831853f;
    constexpr int kSegments = 24;
    const float radius = size * 0.5f - 2.0f;
    const ImVec2 centre(at.x + size * 0.5f, at.y + size * 0.5f);
    // The whole turns are dropped while the time is still a double, so the angle stays smooth
    // however long the program runs. At 12.25 seconds the arc starts a quarter turn in.
    const float start =
        static_cast<float>(std::fmod(ImGui::GetTime() * kTurnsPerSecond, 1.0)) * kTwoPi;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathClear();
    draw->PathArcTo(centre, radius, start, start + kTwoPi * 0.75f, kSegments);
    draw->PathStroke(palette::kSecondaryText, 0, 2.0f);
}

namespace {

// The first character of a word, as UTF-8.
std::string_view first_character(std::string_view word) {
    // The word must not be empty. decode_utf8_at moves `end` past the character, which gives its
    // length in bytes.
    std::size_t end = 0;
    decode_utf8_at(word, end);
    return word.substr(0, end);
}

// At most `count` characters from the start of `text`.
std::string_view leading_characters(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < count && end < text.size(); ++i)
        decode_utf8_at(text, end);
    return text.substr(0, end);
}

}  // namespace

// "anna maria berg" gives "AB": the middle word is split off but not used. The words are views
// into the local `name`, so they are valid only inside this function.
std::string avatar_initials(std::string_view display_name) {
    const std::string name = replace_invalid_utf8(display_name);
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    std::size_t word_start = std::string::npos;
    while (pos < name.size()) {
        const std::size_t at = pos;
        const char32_t c = decode_utf8_at(name, pos);
        // `word_start` is npos between words, so leading or repeated white space adds no empty
        // word. The word ends at `at`, the position before the white space was decoded, since
        // `pos` is already past it.
        if (is_unicode_white_space(c)) {
            if (word_start != std::string::npos)
                words.emplace_back(std::string_view(name).substr(word_start, at - word_start));
            word_start = std::string::npos;
        } else if (word_start == std::string::npos) {
            word_start = at;
        }
    }
    // A name that does not end in white space still has its last word open here.
    if (word_start != std::string::npos)
        words.emplace_back(std::string_view(name).substr(word_start));
    if (words.empty())
        return {};
    std::string initials = unicode_upper_case(first_character(words.front()));
    if (words.size() >= 2)
        initials += unicode_upper_case(first_character(words.back()));
    // Cut after upper-casing, since that can lengthen the text: if the first letter becomes two
    // characters, they fill both places and the last word's initial drops out.
    return std::string(leading_characters(initials, 2));
}

float fixed_width_field_height(float margin_y) {
    // A margin of 4 and a font size of 14 give 24. show_fixed_width_child_ui reserves this height,
    // so its padding and this sum must use the same margin.
    return 2.0f * margin_y + find_font(TextStyle::Body)->FontSize + 2.0f;
}

bool show_fixed_width_child_ui(float width, float margin_x, float margin_y,
                               const std::function<bool(float width)>& edit) {
    const ImVec2 area = ImGui::GetCursorScreenPos();
    ImGui::PushFont(find_font(TextStyle::Body));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(margin_x, margin_y));
    // The body font and padding are in force only during this call, so `edit` must leave both
    // stacks as it found them.
    const bool changed = edit(width);
    ImGui::PopStyleVar();
    ImGui::PopFont();
    // The layout goes on below the whole area, whatever the edit took, with the edit's text
    // line for a label placed beside it. Laying out without an item keeps the edit as the last
    // item.
    ImGui::SetCursorScreenPos(area);
    ImGui::ItemSize(ImVec2(width, fixed_width_field_height(margin_y)), margin_y);
    return changed;
}

bool add_sized_label(std::string_view text, FontFamily family, float points, ImU32 colour) {
    ImFont* font = find_font(family, points);
    // Measured at the same size as it is drawn, without wrapping, so the space reserved below
    // matches the text.
    const ImVec2 size =
        font->CalcTextSizeA(points, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddText(font, points, at, colour, text.data(),
                                        text.data() + text.size());
    // The dummy item has no id, so the label can be hovered but never takes a click or focus. The
    // hover question at the end refers to this item, so no other item may be added in between.
    ImGui::Dummy(size);
    // The toolkit's text log (and the screens' tests) see the label too.
    ImGui::LogRenderedText(nullptr, text.data(), text.data() + text.size());
    return ImGui::IsItemHovered();
}

bool add_colored_label(std::string_view text, float points, ImU32 colour) {
    return add_sized_label(text, FontFamily::Proportional, points, colour);
}

// For an anchor from (0, 0) to (200, 100) and text of 50 by 11, the badge runs from (124, 8) to
// (190, 27). Text wider than the anchor pushes the left edge out past it.
DragBadgeRect drag_badge_rect(ImVec2 anchor_min, ImVec2 anchor_max, ImVec2 text_size) {
    const float width = text_size.x + 16.0f;
    const float height = text_size.y + 8.0f;
    const float right = anchor_max.x - 10.0f;
    const float top = anchor_min.y + 8.0f;
    return {ImVec2(right - width, top), ImVec2(right, top + height)};
}

void show_monitor_drag_label(ImVec2 anchor_min, ImVec2 anchor_max, std::string_view text) {
    constexpr float kPoints = 11.0f;
    ImFont* font = find_font(FontFamily::Proportional, kPoints);
    const ImVec2 text_size =
        font->CalcTextSizeA(kPoints, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    const DragBadgeRect badge = drag_badge_rect(anchor_min, anchor_max, text_size);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Clips a badge wider than its anchor, within whatever clipping already applies. The label
    // goes straight to the draw list and adds no item, so the layout does not move.
    draw->PushClipRect(anchor_min, anchor_max, true);
    draw->AddRectFilled(badge.min, badge.max, palette::rgb(20, 20, 20), 4.0f);
    draw->AddRect(badge.min, badge.max, palette::kStroke, 4.0f, 0, 1.0f);
    // Half of the 16 and 8 points that drag_badge_rect adds, which centres the text in the badge.
    draw->AddText(font, kPoints, ImVec2(badge.min.x + 8.0f, badge.min.y + 4.0f),
                  palette::kLightText, text.data(), text.data() + text.size());
    draw->PopClipRect();
}

std::string path_label_text(const std::filesystem::path& path) {
    return replace_invalid_utf8(path.native());
}

// The lines joined together give back the text exactly, since no character is dropped or added at
// a break. Each line takes at least one character, even one wider than `width`, so the loop ends.
// Empty text gives no lines.
std::vector<std::string> break_path_lines(std::string_view text, float width,
                                          const std::function<float(std::string_view)>& measure) {
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    const auto name_break = [](char c) { return c == '-' || c == '_' || c == '.'; };
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        decode_utf8_at(text, end);  // at least one character per line
        while (end < text.size()) {
            std::size_t next = end;
            decode_utf8_at(text, next);
            // The whole line so far is measured again for each character, so the callback sees the
            // text as it would be drawn.
            if (measure(text.substr(start, next - start)) > width)
                break;
            end = next;
        }
        // Back to the last separator within the line, unless the next line starts with one;
        // a name wider than the line is cut after its last "-", "_" or "." within it.
        if (end < text.size() && !separator(text[end])) {
            // At one unit per character and a width of 8, "/home/anna/report" gives "/home",
            // "/anna" and "/report": the first line reaches "/home/an" and goes back to the second
            // slash. The search stops short of `start`, because a cut there would give an empty
            // line and never advance. Searching by byte works because these ASCII characters
            // cannot occur inside a longer UTF-8 character.
            std::size_t cut = end;
            for (std::size_t at = end - 1; at > start && cut == end; --at)
                if (separator(text[at]))
                    cut = at;
            for (std::size_t at = end - 1; at > start && cut == end; --at)
                if (name_break(text[at]))
                    cut = at + 1;
            end = cut;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

void show_path_label(const std::filesystem::path& path) {
    constexpr float kPoints = 12.0f;
    ImFont* font = find_font(FontFamily::Monospace, kPoints);
    const std::string text = path_label_text(path);
    // The space left can be zero or negative in a narrow window.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    auto measure = [font](std::string_view part) {
        return font->CalcTextSizeA(kPoints, FLT_MAX, 0.0f, part.data(), part.data() + part.size())
            .x;
    };
    // The group makes the lines one item, so a caller can ask about hover over the whole path or
    // place something beside it.
    ImGui::BeginGroup();
    for (const std::string& line : break_path_lines(text, width, measure))
        add_sized_label(line, FontFamily::Monospace, kPoints, palette::kLightText);
    ImGui::EndGroup();
}

void show_labeled_path_row(const std::filesystem::path& path, const char* caption,
                           const char* copy_text, std::optional<std::string>& clipboard) {
    // The caption is the id scope, so rows in the same parent scope need different captions.
    ImGui::PushID(caption);
    labeled_path_row_body(caption, copy_text, path, clipboard);
    show_path_label(path);
    ImGui::PopID();
}

// With one unit per character and a width of 5, "build all" becomes "buil…". The search stops at
// the first beginning that does not fit, so it relies on longer text never measuring narrower.
// When not even one character fits, the result is "…" alone, whatever its width.
std::string fit_chip_text(std::string_view text, float max_width,
                          const std::function<float(std::string_view)>& measure) {
    if (measure(text) <= max_width)
        return std::string(text);
    std::size_t fits = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        decode_utf8_at(text, next);
        if (measure(std::string(text.substr(0, next)) + "…") > max_width)
            break;
        pos = next;
        fits = pos;
    }
    return std::string(text.substr(0, fits)) + "…";
}

bool show_command_history_row(std::string_view command, ImU32 colour, bool enabled) {
    constexpr float kPoints = 10.0f;
    ImFont* font = find_font(FontFamily::Proportional, kPoints);
    auto measure = [font](std::string_view part) {
        return font->CalcTextSizeA(kPoints, FLT_MAX, 0.0f, part.data(), part.data() + part.size())
            .x;
    };
    const std::string shown =
        fit_chip_text(replace_invalid_utf8(command), kCommandChipWidth, measure);
    const float padding = ImGui::GetStyle().FramePadding.x;
    // The limit of 120 points is for the text alone; with a padding of 4 the chip can be 128 wide.
    const ImVec2 size(measure(shown) + 2.0f * padding, kCommandChipHeight);

    ImGui::BeginDisabled(!enabled);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(kCommandChipId, size);
    // These questions refer to the last item, so they must follow the button before any other item
    // is added.
    const WidgetState state =
        ImGui::IsItemActive()
            ? WidgetState::Active
            : (ImGui::IsItemHovered() ? WidgetState::Hovered : WidgetState::Inactive);
    const WidgetVisuals look = widget_visuals(state);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    // Through the style's colour, so that a disabled chip is drawn faded like other widgets.
    draw->AddRectFilled(min, max, ImGui::GetColorU32(palette::to_vec4(look.fill)), 4.0f);
    draw->AddRect(min, max, ImGui::GetColorU32(palette::to_vec4(look.border)), 4.0f);
    // Centres the line: (22 - 10) / 2 puts it 6 points below the chip's top.
    const ImVec2 text_at(min.x + padding, min.y + (size.y - kPoints) / 2.0f);
    draw->AddText(font, kPoints, text_at, ImGui::GetColorU32(palette::to_vec4(colour)),
                  shown.data(), shown.data() + shown.size());
    // The toolkit's text log (and the screens' tests) see the chip's text too.
    ImGui::LogRenderedText(&text_at, shown.data(), shown.data() + shown.size());
    ImGui::EndDisabled();
    return clicked && enabled;
}

bool set_megabytes_suffix(const char* id, std::uint64_t& megabytes, float width) {
    const std::uint64_t min = 1;
    const std::uint64_t max = 4096;
    ImGui::SetNextItemWidth(width);
    // The speed of 0.25 means four pixels of dragging for each megabyte. AlwaysClamp holds a typed
    // value to the limits as well as a dragged one. The data type must match the 64-bit value and
    // both limits, which are read through untyped pointers.
    return ImGui::DragScalar(id, ImGuiDataType_U64, &megabytes, 0.25f, &min, &max, "%llu MB",
                             ImGuiSliderFlags_AlwaysClamp);
}

void show_autosave_limit_row(std::uint64_t limit_mb, std::uint64_t monitor_id,
                             std::vector<SessionAction>& actions) {
    ImGui::PushID("autosave_limit");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("File limit");
    ImGui::SameLine();
    // Clamped for the field only: a limit of 5000 shows as 4096, but no action is recorded until
    // the user changes it.
    std::uint64_t value = std::clamp<std::uint64_t>(limit_mb, 1, 4096);
    const bool changed = set_megabytes_suffix("##file_limit", value, 96.0f);
    // The caller's limit is not modified here. A drag can report a change in several frames, and
    // each one that differs from the current limit adds its own action.
    if (changed && value != limit_mb)
        actions.push_back(session_action::SetAutosaveLimit{monitor_id, value});
    ImGui::PopID();
}

void keep_child_content_height(ImGuiStorage& storage, ImGuiID key, float content) {
    // Storing the height of a skipped frame would give the child a wrong size in the next one.
    if (!ImGui::GetCurrentWindow()->SkipItems)
        storage.SetFloat(key, content);
}

bool closing_menu_item(const char* text, bool enabled) {
    // A selectable in a popup closes it when clicked.
    return ImGui::Selectable(text, false, enabled ? 0 : ImGuiSelectableFlags_Disabled);
}

void menu_separator() {
    // A band 6 points high with the line across its middle; the item spacing stays around the
    // band as around any item, but not inside it.
    constexpr float kHalfBand = 3.0f;
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing.x, 0.0f));
    ImGui::Dummy(ImVec2(0.0f, kHalfBand));
    ImGui::Separator();
    // Spacing is added as each item is laid out, so it is restored before the last half band. That
    // item then gets the normal gap below it, while the two before it got none.
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0.0f, kHalfBand));
}

}  // namespace morvel::ui
