// The "Third-party font licenses" view: the licence texts of the fonts built into the program,
// as the font families distribute them.
#pragma once

namespace morvel::ui {

// The body of the "Third-party font licenses" submenu: 480 points wide, a scroll area at most
// 360 points tall holding show_font_licenses_text.
void show_font_licenses_menu();

// "Inter 4.1" and the Inter licence, then "Liberation Fonts 2.1.5" and the Liberation licence.
void show_font_licenses_text();

}  // namespace morvel::ui
