// The program's fonts: four font files, five families and five text styles.
//
// The toolkit bakes each font at fixed sizes, so every family is baked at each text style's
// size and a family is an ImFont per size: its first font draws what it has, the fonts
// merged after it (Liberation Sans for what Inter lacks, and the toolkit's own default font)
// fill in the rest, and what no font has is drawn as the toolkit's fallback character. The
// monospace family takes only ASCII from the toolkit's font and everything else from the
// proportional family's fonts, so both draw the same characters.
// Screens ask for a family by name and size or for a text style by role. The font files are
// part of the program (embedded_fonts.hpp); nothing is read from the disk.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <imgui.h>

namespace morvel::ui {

enum class FontFamily : std::uint8_t {
    Proportional,  // "Inter Regular", then the fallbacks: Liberation Sans, the toolkit's font
    Monospace,     // the toolkit's own monospace font for ASCII, then the proportional fonts
    InterMedium,   // "Inter Medium", then the proportional family
    InterBold,     // "Inter Bold", then the proportional family
    RazorazAzur,   // "Liberation Mono", then the toolkit's monospace font and the fallbacks
};
inline constexpr int kFontFamilyCount = 5;

enum class TextStyle : std::uint8_t { Small, Body, Button, Heading, Monospace };

struct TextStyleFont {
    float points;
    FontFamily family;
};

// small 11 and body 14 and button 13 and heading 22 proportional; monospace 12.
TextStyleFont text_style_font(TextStyle style);

// The sizes every family is baked at, ascending: the sizes of the five text styles and those
// the account and sign-in screens name (12.5 and 24).
inline constexpr float kBakedSizes[] = {11.0f, 12.0f, 12.5f, 13.0f, 14.0f, 22.0f, 24.0f};
inline constexpr int kBakedSizeCount = 7;

// Further sizes baked for one family only: those the collaboration screens name.
struct FamilySize {
    FontFamily family;
    float points;
};
inline constexpr FamilySize kFamilyOnlySizes[] = {
    {FontFamily::Proportional, 11.5f}, {FontFamily::InterMedium, 15.0f},
    {FontFamily::InterMedium, 16.0f},  {FontFamily::InterMedium, 20.0f},
    {FontFamily::InterBold, 16.0f},    {FontFamily::InterBold, 17.0f},
    {FontFamily::InterBold, 18.0f},    {FontFamily::InterBold, 19.0f},
    {FontFamily::InterBold, 20.0f},
};

// Every (family, size) the atlas holds, in the order the fonts are added: each family at
// every size of kBakedSizes, then kFamilyOnlySizes.
std::span<const FamilySize> baked_fonts();

// Replaces the current context's fonts by the program's families at every size of
// baked_fonts(), from the fonts built into the program, and makes body text the default
// font. Each font's glyphs are rasterized at `scale` times its size (the interface scale:
// that many window pixels to a point) while its sizes and metrics stay in points. An atlas
// that already holds exactly these fonts at this scale is kept as it is.
void install_fonts(float scale = 1.0f);

// Builds `atlas` with the program's families at the given (family, size) pairs, rasterized at
// `scale`, as install_fonts does with baked_fonts(). find_font knows only that order; this is
// for measuring other sets.
void build_font_atlas(ImFontAtlas& atlas, float scale, std::span<const FamilySize> fonts);

// The interface scale the current context's fonts were installed for; 1 without them.
float installed_interface_scale();

// Every character that the program's fixed texts use: printable ASCII and the punctuation,
// arrows and signs beyond it (· … – — ’ “ ” ‹ › ↑ ↓ → × µ).
std::span<const ImWchar> fixed_text_characters();

// The start-up check: the fixed-text characters that some font of the current context's
// built atlas cannot draw with a glyph of its own. Empty when every text is covered.
std::vector<ImWchar> uncovered_fixed_text_characters();

// The font of a family at the size baked for it nearest to `points`, from the current
// context.
// Falls back to the context's default font when the program's fonts are not installed.
ImFont* find_font(FontFamily family, float points);
ImFont* find_font(TextStyle style);

// The glyph ranges asked of the fonts: Latin, Greek, punctuation (· … – — ’), arrows
// (↑ ↓ →), mathematical signs (× − ≤ ≥ ≈), shapes, symbols and the replacement character.
const ImWchar* proportional_glyph_ranges();
// The same plus box drawing and block elements, for device output.
const ImWchar* monospace_glyph_ranges();

}  // namespace morvel::ui
