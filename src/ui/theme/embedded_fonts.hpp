// The font files and licence texts built into the program. The bytes are read-only data of
// the executable, assembled in at build time (Inter 4.1 as scripts/setup unpacks it, the
// Liberation fonts of the fonts-liberation2 package), so the program never reads a font from
// the disk.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace morvel::ui {

enum class EmbeddedFont : std::uint8_t {
    InterRegular,    // Inter, Regular
    InterMedium,     // Inter, Medium
    InterBold,       // Inter, Bold
    LiberationMono,  // Liberation Mono, Regular
    LiberationSans,  // Liberation Sans, Regular: draws what Inter and the toolkit's font lack
};
inline constexpr int kEmbeddedFontCount = 5;

// The font file's bytes (OpenType or TrueType), for as long as the program runs.
std::span<const std::uint8_t> embedded_font(EmbeddedFont font);

// The licence of a group of embedded fonts: the fonts it covers and the licence text as the
// font family distributes it: its notice lines, then the SIL Open Font License.
struct FontLicence {
    std::string_view fonts;
    std::string_view text;
};

// Inter's licence, then Liberation's.
std::span<const FontLicence> embedded_font_licences();

}  // namespace morvel::ui
