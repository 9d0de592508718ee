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

namespace {

// Cuts the edit buffer back to `max_chars` characters after every edit.
int limit_characters(ImGuiInputTextCallbackData* data) {
    const std::size_t max_chars = *static_cast<const std::size_t*>(data->UserData);
    std::size_t chars = 0;
    int offset = 0;
    while (offset < data->BufTextLen) {
        const auto byte = static_cast<unsigned char>(data->Buf[offset]);
        if ((byte & 0xC0) != 0x80) {
            if (chars == max_chars)
                break;
            ++chars;
        }
        ++offset;
    }
    if (offset < data->BufTextLen)
        data->DeleteChars(offset, data->BufTextLen - offset);
    return 0;
}

}  // namespace

void framed_area(const char* id, const FrameLook& look, const std::function<void()>& body,
                 float width) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID height_key = ImGui::GetID(id) + 1;
    const float last_height = storage->GetFloat(height_key, 0.0f);
    const float frame_width = width > 0.0f ? width : ImGui::GetContentRegionAvail().x;
    const float height = std::max({last_height, look.min_height, 2.0f * look.margin.y + 1.0f});

    ImGui::PushStyleColor(ImGuiCol_ChildBg, look.fill);
    ImGui::PushStyleColor(ImGuiCol_Border, look.stroke);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, look.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, look.stroke != 0 ? 1.0f : 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, look.margin);
    ImGui::BeginChild(id, ImVec2(frame_width, height), look.stroke != 0,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    body();
    // Measured only while the frame is laid out: a frame scrolled out of view would otherwise
    // shrink there and grow back in view, and a scrolled page would jump between two lengths.
    keep_child_content_height(
        *storage, height_key,
        ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + look.margin.y);
    ImGui::EndChild();
}

FrameLook settings_tab_card_look(float margin) {
    return FrameLook{palette::kCardFill, palette::kStroke, 10.0f, ImVec2(margin, margin), 0.0f};
}

void settings_field_caption(std::string_view text) {
    styled_text(text, find_font(FontFamily::InterMedium, 13.0f), palette::kSecondaryText);
}

bool limited_text_input(const char* id, const char* hint, std::string& text, std::size_t max_chars,
                        float width) {
    ImGui::SetNextItemWidth(width);
    std::size_t limit = max_chars;
    return ImGui::InputTextWithHint(id, hint, &text, ImGuiInputTextFlags_CallbackEdit,
                                    limit_characters, &limit);
}

bool settings_text_field(std::string_view caption, const std::function<bool()>& edit) {
    settings_field_caption(caption);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, palette::kInactiveFill);
    const float font = ImGui::GetFontSize();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10.0f, std::max(7.0f, (34.0f - font) / 2.0f)));
    const bool changed = edit();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    return changed;
}

bool preferences_text_field(std::string_view caption, const char* field_name, std::string& text,
                            std::size_t max_chars, const char* hint, float width) {
    styled_text(caption, find_font(FontFamily::InterMedium, 12.0f), palette::kSecondaryText);
    ImGui::PushID("application_preferences");
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(9.0f, 8.0f));
    const std::string id = std::string("##") + field_name;
    const bool changed = limited_text_input(
        id.c_str(), hint, text, max_chars, width > 0.0f ? width : ImGui::GetContentRegionAvail().x);
    ImGui::PopStyleVar();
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
        case 0: return "Organization";
        case 1: return "Team members";
        default: return "Your invitations";
    }
}

int settings_section_code(int index) {
    switch (index) {
        case 0: return 1;
        case 1: return 3;
        default: return 2;
    }
}

void settings_section_card(int index, const std::function<void(int index, const char* title)>& body) {
    const float margin = settings_section_card_margin(ImGui::GetContentRegionAvail().x);
    ImGui::PushID(index);
    framed_area("##settings_section_card",
                FrameLook{palette::kCardFill, palette::kStroke, 12.0f, ImVec2(margin, margin), 0.0f},
                [&] { body(index, settings_section_title(index)); });
    ImGui::PopID();
}

void truncated_text(std::string_view text, float width, ImU32 colour, ImFont* font) {
    if (font)
        ImGui::PushFont(font);
    const char* begin = text.data();
    const char* end = begin + text.size();
    const ImVec2 size = ImGui::CalcTextSize(begin, end);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float line = ImGui::GetTextLineHeight();
    const float used = std::max(1.0f, std::min(width, size.x));
    ImGui::Dummy(ImVec2(used, line));
    const ImVec2 max(pos.x + width, pos.y + line);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), pos, max, max.x, max.x, begin, end, &size);
    ImGui::PopStyleColor();
    if (font)
        ImGui::PopFont();
    if (size.x > width && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
        ImGui::TextUnformatted(begin, end);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

void styled_text(std::string_view text, ImFont* font, ImU32 colour) {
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
    ImFont* font = find_font(family, points);
    const char* begin = text.data();
    const char* end = begin + text.size();
    // Fonts are baked at the interface scale times their nominal size.
    float nominal = kBakedSizes[0];
    for (const float baked : kBakedSizes) {
        if (std::abs(baked - points) < std::abs(nominal - points))
            nominal = baked;
    }
    const float size = points * font->FontSize / nominal;
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(extent);
    ImGui::GetWindowDrawList()->AddText(font, size, pos, colour, begin, end);
}

}  // namespace morvel::ui
