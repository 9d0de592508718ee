#include "ui/theme/fonts.hpp"

#include <imgui.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "ui/theme/embedded_fonts.hpp"

namespace morvel::ui {

namespace {

const ImWchar kProportionalRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 (· × ÷ ° µ é)
    0x0100, 0x017F,  // Latin Extended-A
    0x0370, 0x03FF,  // Greek (Σ)
    0x2000, 0x206F,  // General Punctuation (– — ’ “ ” … ‹ ›)
    0x2070, 0x209F,  // Superscripts and Subscripts (₁ ₂)
    0x20A0, 0x20CF,  // Currency Symbols
    0x2100, 0x214F,  // Letterlike Symbols
    0x2190, 0x21FF,  // Arrows (↑ ↓ → ↔)
    0x2200, 0x22FF,  // Mathematical Operators (− ≈ ≠ ≤ ≥)
    0x2300, 0x23FF,  // Miscellaneous Technical
    0x25A0, 0x25FF,  // Geometric Shapes
    0x2600, 0x26FF,  // Miscellaneous Symbols
    0x2700, 0x27BF,  // Dingbats
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

const ImWchar kMonospaceRanges[] =
    {
        0x0020, 0x00FF, 0x0100, 0x017F, 0x0370, 0x03FF, 0x2000, 0x206F, 0x2070,
        0x209F, 0x20A0, 0x20CF, 0x2100, 0x214F, 0x2190, 0x21FF, 0x2200, 0x22FF,
        0x2300, 0x23FF, 0x2500, 0x259F,  // Box Drawing, Block Elements
        0x25A0, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0xFFFD, 0xFFFD, 0,
};

// What the toolkit's own font draws in the monospace family: printable ASCII. Its glyphs
// beyond are boxes and stand-ins, so the rest comes from the proportional family's fonts.
const ImWchar kToolkitMonospaceRanges[] = {0x0020, 0x007E, 0};

// The characters of the fixed texts beyond printable ASCII.
constexpr ImWchar kFixedTextExtras[] = {
    0x00B5 /* µ */, 0x00B7 /* · */, 0x00D7 /* × */, 0x2013 /* – */, 0x2014 /* — */,
    0x2019 /* ’ */, 0x201C /* “ */, 0x201D /* ” */, 0x2026 /* … */, 0x2039 /* ‹ */,
    0x203A /* › */, 0x2191 /* ↑ */, 0x2192 /* → */, 0x2193 /* ↓ */,
};

constexpr std::array<ImWchar, 0x7F - 0x20 + std::size(kFixedTextExtras)>
make_fixed_text_characters() {
    std::array<ImWchar, 0x7F - 0x20 + std::size(kFixedTextExtras)> out{};
    std::size_t n = 0;
    for (ImWchar c = 0x20; c < 0x7F; ++c)
        out[n++] = c;
    for (ImWchar c : kFixedTextExtras)
        out[n++] = c;
    return out;
}
constexpr auto kFixedTextCharacters = make_fixed_text_characters();

void copy_name(ImFontConfig& config, const char* face, float points) {
    std::snprintf(config.Name, sizeof config.Name, "%s, %gpt", face, static_cast<double>(points));
}

// The toolkit's own font at `points`, as a family's first font or merged after another;
// `ranges` none: every character it has.
void add_toolkit_font(ImFontAtlas& atlas, float points, bool merge,
                      const ImWchar* ranges = nullptr) {
    ImFontConfig config;
    config.SizePixels = points;
    config.MergeMode = merge;
    config.GlyphRanges = ranges;
    copy_name(config, "Toolkit default", points);
    atlas.AddFontDefault(&config);
}

// Adds an embedded font at `points`: a family's first font, or merged after it. The bytes
// belong to the program, not to the atlas.
void add_embedded_font(ImFontAtlas& atlas, EmbeddedFont font, const char* face, float points,
                       const ImWchar* ranges, bool merge) {
    const std::span<const std::uint8_t> bytes = embedded_font(font);
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    config.MergeMode = merge;
    config.OversampleH = 2;
    config.OversampleV = 1;
    config.EllipsisChar = 0x2026;
    copy_name(config, face, points);
    // The toolkit only reads font data; it takes it as mutable for the fonts it owns.
    atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(bytes.data()),
                               static_cast<int>(bytes.size()), points, &config, ranges);
}

// Liberation Sans, merged after a family's own fonts: draws what they lack.
void add_fallback_font(ImFontAtlas& atlas, float points) {
    add_embedded_font(atlas, EmbeddedFont::LiberationSans, "Liberation Sans", points,
                      kProportionalRanges, true);
}

// The proportional family after its first font: Liberation Sans, then the toolkit's font.
void add_proportional_fallbacks(ImFontAtlas& atlas, float points) {
    add_fallback_font(atlas, points);
    add_toolkit_font(atlas, points, true);
}

// A font rasterized at `scale` pixels to the point, with its metrics divided back to points.
void express_metrics_in_points(ImFont& font, float scale) {
    const float to_points = 1.0f / scale;
    font.FontSize *= to_points;
    font.Ascent *= to_points;
    font.Descent *= to_points;
    font.FallbackAdvanceX *= to_points;
    for (float& advance : font.IndexAdvanceX)
        advance *= to_points;
    for (ImFontGlyph& glyph : font.Glyphs) {
        glyph.AdvanceX *= to_points;
        glyph.X0 *= to_points;
        glyph.Y0 *= to_points;
        glyph.X1 *= to_points;
        glyph.Y1 *= to_points;
    }
}

constexpr std::size_t kBakedFontCount =
    kFontFamilyCount * kBakedSizeCount + std::size(kFamilyOnlySizes);

constexpr std::array<FamilySize, kBakedFontCount> make_baked_fonts() {
    std::array<FamilySize, kBakedFontCount> out{};
    std::size_t n = 0;
    for (int f = 0; f < kFontFamilyCount; ++f) {
        for (float points : kBakedSizes)
            out[n++] = FamilySize{static_cast<FontFamily>(f), points};
    }
    for (FamilySize extra : kFamilyOnlySizes)
        out[n++] = extra;
    return out;
}
constexpr auto kBakedFonts = make_baked_fonts();

// The atlas index of the font of `family` whose size is nearest to `points`; the smaller
// size on a tie.
int nearest_font_index(FontFamily family, float points) {
    int best = -1;
    for (std::size_t i = 0; i < kBakedFonts.size(); ++i) {
        if (kBakedFonts[i].family != family)
            continue;
        const float distance = std::fabs(kBakedFonts[i].points - points);
        if (best < 0 || distance < std::fabs(kBakedFonts[best].points - points) ||
            (distance == std::fabs(kBakedFonts[best].points - points) &&
             kBakedFonts[i].points < kBakedFonts[best].points))
            best = static_cast<int>(i);
    }
    return best;
}

// Adds the fonts of one family at one size: its first font, then those merged after it.
void add_family_at(ImFontAtlas& atlas, FontFamily family, float points) {
    switch (family) {
        case FontFamily::Proportional:
            add_embedded_font(atlas, EmbeddedFont::InterRegular, "Inter Regular", points,
                              kProportionalRanges, false);
            add_proportional_fallbacks(atlas, points);
            break;
        case FontFamily::Monospace:
            // The toolkit's monospace letters, then what the proportional family draws.
            add_toolkit_font(atlas, points, false, kToolkitMonospaceRanges);
            add_embedded_font(atlas, EmbeddedFont::InterRegular, "Inter Regular", points,
                              kProportionalRanges, true);
            add_proportional_fallbacks(atlas, points);
            break;
        case FontFamily::InterMedium:
        case FontFamily::InterBold: {
            const bool is_medium = family == FontFamily::InterMedium;
            add_embedded_font(atlas, is_medium ? EmbeddedFont::InterMedium : EmbeddedFont::InterBold,
                              is_medium ? "Inter Medium" : "Inter Bold", points,
                              kProportionalRanges, false);
            // Then the proportional family.
            add_embedded_font(atlas, EmbeddedFont::InterRegular, "Inter Regular", points,
                              kProportionalRanges, true);
            add_proportional_fallbacks(atlas, points);
            break;
        }
        case FontFamily::RazorazAzur:
            add_embedded_font(atlas, EmbeddedFont::LiberationMono, "Liberation Mono", points,
                              kMonospaceRanges, false);
            add_toolkit_font(atlas, points, true);
            add_fallback_font(atlas, points);
            break;
    }
}

// Whether `atlas` is built from the fonts that build_font_atlas makes of `fonts` at `scale`:
// the same faces at the same sizes, with the same ranges and merges, in the same order.
bool atlas_holds_fonts(const ImFontAtlas& atlas, float scale, std::span<const FamilySize> fonts) {
    if (!atlas.IsBuilt() || atlas.ConfigData.empty())
        return false;
    ImFontAtlas wanted;
    for (const FamilySize& font : fonts)
        add_family_at(wanted, font.family, font.points);
    if (wanted.ConfigData.Size != atlas.ConfigData.Size)
        return false;
    for (int i = 0; i < wanted.ConfigData.Size; ++i) {
        const ImFontConfig& built = atlas.ConfigData[i];
        const ImFontConfig& asked = wanted.ConfigData[i];
        if (built.SizePixels != asked.SizePixels * scale || built.MergeMode != asked.MergeMode ||
            built.GlyphRanges != asked.GlyphRanges || built.FontDataSize != asked.FontDataSize ||
            std::strcmp(built.Name, asked.Name) != 0)
            return false;
    }
    return true;
}

}  // namespace

TextStyleFont text_style_font(TextStyle style) {
    switch (style) {
        case TextStyle::Small:
            return {11.0f, FontFamily::Proportional};
        case TextStyle::Body:
            return {14.0f, FontFamily::Proportional};
        case TextStyle::Button:
            return {13.0f, FontFamily::Proportional};
        case TextStyle::Heading:
            return {22.0f, FontFamily::Proportional};
        case TextStyle::Monospace:
            return {12.0f, FontFamily::Monospace};
    }
    return {14.0f, FontFamily::Proportional};
}

void build_font_atlas(ImFontAtlas& atlas, float scale, std::span<const FamilySize> fonts) {
    atlas.Clear();
    for (const FamilySize& font : fonts)
        add_family_at(atlas, font.family, font.points);
    // A UI scale rasterizes every font larger, for the larger pixels of a point, and then
    // gives its metrics back in points; find_font keeps looking fonts up by their place.
    for (ImFontConfig& config : atlas.ConfigData)
        config.SizePixels *= scale;
    atlas.Build();
    if (scale != 1.0f) {
        for (ImFont* font : atlas.Fonts)
            express_metrics_in_points(*font, scale);
    }
}

void install_fonts(float scale) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // The order of baked_fonts() is the lookup order of find_font. An atlas that already holds
    // these fonts at this scale (one shared by contexts, or a scale asked for again) is kept:
    // baking it takes a good part of a second.
    if (!atlas_holds_fonts(atlas, scale, kBakedFonts))
        build_font_atlas(atlas, scale, kBakedFonts);
    const TextStyleFont body = text_style_font(TextStyle::Body);
    ImGui::GetIO().FontDefault = atlas.Fonts[nearest_font_index(body.family, body.points)];
}

float installed_interface_scale() {
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas == nullptr || atlas->Fonts.empty() ||
        atlas->Fonts[0]->ConfigData == nullptr || atlas->Fonts[0]->FontSize <= 0.0f)
        return 1.0f;
    return atlas->Fonts[0]->ConfigData->SizePixels / atlas->Fonts[0]->FontSize;
}

std::span<const FamilySize> baked_fonts() {
    return kBakedFonts;
}

std::span<const ImWchar> fixed_text_characters() {
    return kFixedTextCharacters;
}

std::vector<ImWchar> uncovered_fixed_text_characters() {
    std::vector<ImWchar> uncovered;
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    for (ImWchar c : kFixedTextCharacters) {
        bool covered = atlas->IsBuilt() && !atlas->Fonts.empty();
        for (const ImFont* font : atlas->Fonts) {
            covered = covered && font->FindGlyphNoFallback(c) != nullptr;
        }
        if (!covered)
            uncovered.push_back(c);
    }
    return uncovered;
}

ImFont* find_font(FontFamily family, float points) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int index = nearest_font_index(family, points);
    if (atlas == nullptr || index < 0 || index >= atlas->Fonts.Size)
        return ImGui::GetFont();
    return atlas->Fonts[index];
}

ImFont* find_font(TextStyle style) {
    const TextStyleFont font = text_style_font(style);
    return find_font(font.family, font.points);
}

const ImWchar* proportional_glyph_ranges() {
    return kProportionalRanges;
}
const ImWchar* monospace_glyph_ranges() {
    return kMonospaceRanges;
}

}  // namespace morvel::ui
