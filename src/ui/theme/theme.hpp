// The program's look: fonts, text styles, a near-black dark theme with flat grey widgets,
// and generous spacing. Installed once before the first frame; screens never change it.
#pragma once

#include <imgui.h>

#include <filesystem>
#include <vector>

#include "ui/theme/fonts.hpp"

namespace morvel::ui {

// Margin inside menus and popups, on every side. The toolkit pads popups like windows, so
// menus push this as their window padding.
inline constexpr float kMenuMargin = 7.0f;

// The toolkit's dark style with the program's colours, spacing and corner radii.
ImGuiStyle morvel_style();

// Installs the fonts and the style in the current context. Gives the font files that could
// not be read (their families fall back to the toolkit's font).
std::vector<std::filesystem::path> install_fonts_and_theme(const FontFiles& files);

}  // namespace morvel::ui
