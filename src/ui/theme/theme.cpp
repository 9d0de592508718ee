#include "ui/theme/theme.hpp"

#include "ui/theme/palette.hpp"

namespace morvel::ui {

namespace {

ImVec4 col(ImU32 c) {
    return palette::to_vec4(c);
}

}  // namespace

ImGuiStyle morvel_style() {
    ImGuiStyle style;  // the toolkit's default sizes
    ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;

    // Text: the toolkit draws all text in one colour; labels and widgets at rest use the
    // secondary grey.
    c[ImGuiCol_Text] = col(palette::kSecondaryText);

    // Windows, popups and menus.
    c[ImGuiCol_WindowBg] = col(palette::kBarFill);
    c[ImGuiCol_PopupBg] = col(palette::kBarFill);
    c[ImGuiCol_MenuBarBg] = col(palette::kBarFill);
    c[ImGuiCol_TitleBg] = col(palette::kBarFill);
    c[ImGuiCol_TitleBgActive] = col(palette::kBarFill);
    c[ImGuiCol_TitleBgCollapsed] = col(palette::kBarFill);
    c[ImGuiCol_Border] = col(palette::kStroke);

    // Text edits and scroll areas sit on the extreme background.
    c[ImGuiCol_FrameBg] = col(palette::kCentralFill);
    c[ImGuiCol_FrameBgHovered] = col(palette::kHoverFill);
    c[ImGuiCol_FrameBgActive] = col(palette::kHoverFill);
    c[ImGuiCol_ScrollbarBg] = col(palette::kCentralFill);
    c[ImGuiCol_ScrollbarGrab] = col(palette::kStroke);
    c[ImGuiCol_ScrollbarGrabHovered] = col(palette::kDimText);
    c[ImGuiCol_ScrollbarGrabActive] = col(palette::kSecondaryText);

    // Buttons: flat grey at rest, lighter when hovered or pressed.
    c[ImGuiCol_Button] = col(palette::kInactiveFill);
    c[ImGuiCol_ButtonHovered] = col(palette::kHoverFill);
    c[ImGuiCol_ButtonActive] = col(palette::kHoverFill);

    // Open and selected items (menus, combo boxes, headers, tabs).
    c[ImGuiCol_Header] = col(palette::kHoverFill);
    c[ImGuiCol_HeaderHovered] = col(palette::kHoverFill);
    c[ImGuiCol_HeaderActive] = col(palette::kHoverFill);
    c[ImGuiCol_Tab] = col(palette::kInactiveFill);
    c[ImGuiCol_TabHovered] = col(palette::kHoverFill);
    c[ImGuiCol_TabActive] = col(palette::kHoverFill);
    c[ImGuiCol_TabUnfocused] = col(palette::kBarFill);
    c[ImGuiCol_TabUnfocusedActive] = col(palette::kInactiveFill);

    // Rules and grips.
    c[ImGuiCol_Separator] = col(palette::kStroke);
    c[ImGuiCol_SeparatorHovered] = col(palette::kDimText);
    c[ImGuiCol_SeparatorActive] = col(palette::kSecondaryText);
    c[ImGuiCol_ResizeGrip] = col(palette::kStroke);
    c[ImGuiCol_ResizeGripHovered] = col(palette::kDimText);
    c[ImGuiCol_ResizeGripActive] = col(palette::kSecondaryText);

    // Marks and grabs in the light greys instead of the toolkit's blue.
    c[ImGuiCol_CheckMark] = col(palette::kLightText);
    c[ImGuiCol_SliderGrab] = col(palette::kDimText);
    c[ImGuiCol_SliderGrabActive] = col(palette::kSecondaryText);
    c[ImGuiCol_NavHighlight] = col(palette::kSelectionStroke);

    // Selection: a grey lift of 91 over the fill (premultiplied 91,91,91 at alpha 51). The
    // toolkit blends straight alpha, so white at 91/255 gives the same lift on our dark
    // fills.
    c[ImGuiCol_TextSelectedBg] = ImVec4(1.0f, 1.0f, 1.0f, 91.0f / 255.0f);

    // Spacing.
    style.ItemSpacing = ImVec2(8.0f, 6.0f);
    style.FramePadding = ImVec2(10.0f, 6.0f);  // button padding
    style.WindowPadding = ImVec2(14.0f, 12.0f);

    // Strokes: every widget state has a 1-point border; windows too.
    style.FrameBorderSize = 1.0f;
    style.WindowBorderSize = 1.0f;

    // Corner radii: widgets 4, windows 12; everything else keeps the toolkit's values.
    style.FrameRounding = 4.0f;
    style.GrabRounding = 4.0f;
    style.TabRounding = 4.0f;
    style.WindowRounding = 12.0f;
    return style;
}

std::vector<std::filesystem::path> install_fonts_and_theme(const FontFiles& files) {
    std::vector<std::filesystem::path> missing = install_fonts(files);
    ImGui::GetStyle() = morvel_style();
    return missing;
}

}  // namespace morvel::ui
