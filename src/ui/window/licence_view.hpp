// The "Third-party font licenses" view: the licence texts of the fonts built into the program,
// as their font packages ship them.
#pragma once

#include <string>
#include <string_view>

namespace morvel::ui {

// A package's copyright file as plain text: the one-space indent of continuation lines is
// dropped and a line holding only " ." becomes an empty line.
std::string licence_display_text(std::string_view copyright_file);

// The body of the "Third-party font licenses" submenu: 480 points wide, a scroll area at most
// 360 points tall holding show_font_licenses_text.
void show_font_licenses_menu();

// "Inter 4.1" and the Inter licence, then "Liberation Fonts 2.1.5" and the Liberation licence.
void show_font_licenses_text();

}  // namespace morvel::ui
