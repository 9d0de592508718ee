/*
 * Gives typed access to files linked into the executable, each bounded by a pair of symbols. A
 * font request selects its pair and returns a span over it, while the licence list pairs fixed
 * names with text views made the same way. Nothing is copied, so callers read the program's own
 * image.
 */
#include "ui/theme/embedded_fonts.hpp"

#include <array>

// Start and end of each embedded file, defined by the assembled embedded_files.S.
extern "C" {
// Declared as arrays, not pointers, so that a name yields the symbol's address; a pointer
// declaration would take the file's first bytes for an address. C linkage keeps the names
// unmangled, to match the assembler's.
extern const std::uint8_t morvel_embedded_inter_regular[];
extern const std::uint8_t morvel_embedded_inter_regular_end[];
extern const std::uint8_t morvel_embedded_inter_medium[];
extern const std::uint8_t morvel_embedded_inter_medium_end[];
extern const std::uint8_t morvel_embedded_inter_bold[];
extern const std::uint8_t morvel_embedded_inter_bold_end[];
extern const std::uint8_t morvel_embedded_liberation_mono[];
extern const std::uint8_t morvel_embedded_liberation_mono_end[];
extern const std::uint8_t morvel_embedded_liberation_sans[];
extern const std::uint8_t morvel_embedded_liberation_sans_end[];
extern const std::uint8_t morvel_embedded_inter_licence[];
extern const std::uint8_t morvel_embedded_inter_licence_end[];
extern const std::uint8_t morvel_embedded_liberation_licence[];
extern const std::uint8_t morvel_embedded_liberation_licence_end[];
}

namespace morvel::ui {

namespace {

std::span<const std::uint8_t> between(const std::uint8_t* begin, const std::uint8_t* end) {
    return {begin, end};
}

// The length comes from the two symbols, so the text needs no terminating null and the view must
// not be passed on as a C string.
std::string_view text_between(const std::uint8_t* begin, const std::uint8_t* end) {
    return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}

}  // namespace

std::span<const std::uint8_t> embedded_font(EmbeddedFont font) {
    switch (font) {
        case EmbeddedFont::InterRegular:
            return between(morvel_embedded_inter_regular, morvel_embedded_inter_regular_end);
        case EmbeddedFont::InterMedium:
            return between(morvel_embedded_inter_medium, morvel_embedded_inter_medium_end);
        case EmbeddedFont::InterBold:
            return between(morvel_embedded_inter_bold, morvel_embedded_inter_bold_end);
        case EmbeddedFont::LiberationMono:
            return between(morvel_embedded_liberation_mono, morvel_embedded_liberation_mono_end);
        case EmbeddedFont::LiberationSans:
            return between(morvel_embedded_liberation_sans, morvel_embedded_liberation_sans_end);
    }
    // Reached only by a value outside the enumerators, which gets an empty span.
    return {};
}

std::span<const FontLicence> embedded_font_licences() {
    // Static because the returned span refers to this array, which must outlive the call.
    static const std::array<FontLicence, 2> licences{{
        {"Inter", text_between(morvel_embedded_inter_licence, morvel_embedded_inter_licence_end)},
        {"Liberation Mono and Liberation Sans",
         text_between(morvel_embedded_liberation_licence, morvel_embedded_liberation_licence_end)},
    }};
    return licences;
}

}  // namespace morvel::ui
