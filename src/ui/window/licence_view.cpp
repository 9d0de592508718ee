/*
 * Draws the font licence texts for a submenu: a scroll area of fixed size holds two sections, each
 * a heading above its wrapped text.
 */
#include "ui/window/licence_view.hpp"

#include <imgui.h>

#include <cfloat>
#include <span>

#include "ui/theme/embedded_fonts.hpp"
#include "ui/theme/fonts.hpp"

namespace morvel::ui {

namespace {

void licence_section(const char* heading, std::string_view text) {
    ImGui::PushFont(find_font(TextStyle::Heading));
    ImGui::TextUnformatted(heading);
    ImGui::PopFont();
    // Zero wraps at the window's right edge.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
}

}  // namespace

void show_font_licenses_text() {
    const std::span<const FontLicence> licences = embedded_font_licences();
    // The headings are fixed, so the span must hold at least two entries, Inter first and
    // Liberation second.
    licence_section("Inter 4.1", licences[0].text);
    licence_section("Liberation Fonts 2.1.5", licences[1].text);
}

void show_font_licenses_menu() {
    constexpr float kWidth = 480.0f;
    ImGui::Dummy(ImVec2(kWidth, 0.0f));
    ImGui::BeginChild("##font_licences", ImVec2(kWidth, 360.0f), false);
    show_font_licenses_text();
    ImGui::EndChild();
}

}  // namespace morvel::ui
