// The program's fonts: four font files, five families and five text styles.
//
// The toolkit bakes each font at fixed sizes, so every family is baked at each text style's
// size and a family is an ImFont per size: its first font draws what it has, the fonts
// merged after it (the toolkit's own default font) fill in the rest, and what no font has
// is drawn as the toolkit's fallback character. Screens ask for a family by name and size or
// for a text style by role, never for a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <imgui.h>

namespace morvel::ui {

enum class FontFamily : std::uint8_t {
    Proportional,  // "Inter Regular", then the toolkit's default font
    Monospace,     // the toolkit's own monospace font, unchanged
    InterMedium,   // "Inter Medium", then the proportional family
    InterBold,     // "Inter Bold", then the proportional family
    RazorazAzur,   // "Liberation Mono", then the toolkit's monospace font
};
inline constexpr int kFontFamilyCount = 5;

enum class TextStyle : std::uint8_t { Small, Body, Button, Heading, Monospace };

struct TextStyleFont {
    float points;
    FontFamily family;
};

// small 11 and body 14 and button 13 and heading 22 proportional; monospace 12.
TextStyleFont text_style_font(TextStyle style);

// The sizes every family is baked at: the sizes of the five text styles, ascending.
inline constexpr float kBakedSizes[] = {11.0f, 12.0f, 13.0f, 14.0f, 22.0f};
inline constexpr int kBakedSizeCount = 5;

// Where the four font files are read from.
struct FontFiles {
    std::filesystem::path inter_regular;
    std::filesystem::path inter_medium;
    std::filesystem::path inter_bold;
    std::filesystem::path liberation_mono;
};

// The installed Inter and Liberation Mono files of this system.
FontFiles system_font_files();

// Replaces the current context's fonts by the program's families at every baked size and
// makes body text the default font. A font file that cannot be read leaves its families with
// the toolkit's default font; the result lists such files. Call before the atlas is built.
std::vector<std::filesystem::path> install_fonts(const FontFiles& files);

// The font of a family at the baked size nearest to `points`, from the current context.
// Falls back to the context's default font when the program's fonts are not installed.
ImFont* find_font(FontFamily family, float points);
ImFont* find_font(TextStyle style);

// The glyph ranges asked of the fonts: Latin, Greek, punctuation (· … – — ’), arrows
// (↑ ↓ →), mathematical signs (× − ≤ ≥ ≈), shapes, symbols and the replacement character.
const ImWchar* proportional_glyph_ranges();
// The same plus box drawing and block elements, for device output.
const ImWchar* monospace_glyph_ranges();

}  // namespace morvel::ui
