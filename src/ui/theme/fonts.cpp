#include "ui/theme/fonts.hpp"

#include <imgui.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace morvel::ui {

namespace {

// Font files larger than this are not fonts we ship with.
constexpr std::uintmax_t kMaxFontFileBytes = 16u * 1024u * 1024u;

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

// One font file's bytes, owned by the atlas once handed to it.
struct FontData {
    void* bytes = nullptr;
    int size = 0;
    bool handed_to_atlas = false;
};

FontData read_font_file(const std::filesystem::path& path) {
    FontData data;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > kMaxFontFileBytes)
        return data;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return data;
    void* bytes = IM_ALLOC(static_cast<std::size_t>(size));
    if (!in.read(static_cast<char*>(bytes), static_cast<std::streamsize>(size))) {
        IM_FREE(bytes);
        return data;
    }
    data.bytes = bytes;
    data.size = static_cast<int>(size);
    return data;
}

void copy_name(ImFontConfig& config, const char* face, float points) {
    std::snprintf(config.Name, sizeof config.Name, "%s, %gpt", face, static_cast<double>(points));
}

// The toolkit's own font at `points`, as a family's first font or merged after another.
void add_toolkit_font(ImFontAtlas& atlas, float points, bool merge) {
    ImFontConfig config;
    config.SizePixels = points;
    config.MergeMode = merge;
    copy_name(config, "Toolkit default", points);
    atlas.AddFontDefault(&config);
}

// Adds `data` as a family's first font at `points`; without data the toolkit's font stands
// in. The atlas frees the bytes once, with the first font that used them.
void add_file_font(ImFontAtlas& atlas, FontData& data, const char* face, float points,
                   const ImWchar* ranges) {
    if (data.bytes == nullptr) {
        add_toolkit_font(atlas, points, false);
        return;
    }
    ImFontConfig config;
    config.FontDataOwnedByAtlas = !data.handed_to_atlas;
    config.OversampleH = 2;
    config.OversampleV = 1;
    config.EllipsisChar = 0x2026;
    copy_name(config, face, points);
    atlas.AddFontFromMemoryTTF(data.bytes, data.size, points, &config, ranges);
    data.handed_to_atlas = true;
}

int nearest_size_index(float points) {
    int best = 0;
    for (int i = 1; i < kBakedSizeCount; ++i) {
        if (std::fabs(kBakedSizes[i] - points) < std::fabs(kBakedSizes[best] - points))
            best = i;
    }
    return best;
}

int font_index(FontFamily family, int size_index) {
    return static_cast<int>(family) * kBakedSizeCount + size_index;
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

FontFiles system_font_files() {
    const std::filesystem::path inter = "/usr/share/fonts/opentype/inter";
    const std::filesystem::path liberation = "/usr/share/fonts/truetype/liberation2";
    return FontFiles{inter / "Inter-Regular.otf", inter / "Inter-Medium.otf",
                     inter / "Inter-Bold.otf", liberation / "LiberationMono-Regular.ttf"};
}

std::vector<std::filesystem::path> install_fonts(const FontFiles& files) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();

    FontData regular = read_font_file(files.inter_regular);
    FontData medium = read_font_file(files.inter_medium);
    FontData bold = read_font_file(files.inter_bold);
    FontData mono = read_font_file(files.liberation_mono);

    std::vector<std::filesystem::path> missing;
    if (regular.bytes == nullptr)
        missing.push_back(files.inter_regular);
    if (medium.bytes == nullptr)
        missing.push_back(files.inter_medium);
    if (bold.bytes == nullptr)
        missing.push_back(files.inter_bold);
    if (mono.bytes == nullptr)
        missing.push_back(files.liberation_mono);

    // The order below is the lookup order of find_font: family by family, size by size.
    for (int f = 0; f < kFontFamilyCount; ++f) {
        const auto family = static_cast<FontFamily>(f);
        for (float points : kBakedSizes) {
            switch (family) {
                case FontFamily::Proportional:
                    add_file_font(atlas, regular, "Inter Regular", points, kProportionalRanges);
                    add_toolkit_font(atlas, points, true);
                    break;
                case FontFamily::Monospace:
                    add_toolkit_font(atlas, points, false);
                    break;
                case FontFamily::InterMedium:
                case FontFamily::InterBold: {
                    const bool is_medium = family == FontFamily::InterMedium;
                    add_file_font(atlas, is_medium ? medium : bold,
                                  is_medium ? "Inter Medium" : "Inter Bold", points,
                                  kProportionalRanges);
                    // Then the proportional family: Inter Regular and the toolkit's font.
                    if (regular.bytes != nullptr) {
                        ImFontConfig config;
                        config.FontDataOwnedByAtlas = false;
                        config.MergeMode = true;
                        config.OversampleH = 2;
                        copy_name(config, "Inter Regular", points);
                        atlas.AddFontFromMemoryTTF(regular.bytes, regular.size, points, &config,
                                                   kProportionalRanges);
                    }
                    add_toolkit_font(atlas, points, true);
                    break;
                }
                case FontFamily::RazorazAzur:
                    add_file_font(atlas, mono, "Liberation Mono", points, kMonospaceRanges);
                    add_toolkit_font(atlas, points, true);
                    break;
            }
        }
    }

    // Bytes that no font took (a family that was never baked) are ours to free.
    for (FontData* data : {&regular, &medium, &bold, &mono}) {
        if (data->bytes != nullptr && !data->handed_to_atlas)
            IM_FREE(data->bytes);
    }

    const TextStyleFont body = text_style_font(TextStyle::Body);
    ImGui::GetIO().FontDefault =
        atlas.Fonts[font_index(body.family, nearest_size_index(body.points))];
    return missing;
}

ImFont* find_font(FontFamily family, float points) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int index = font_index(family, nearest_size_index(points));
    if (atlas == nullptr || index >= atlas->Fonts.Size)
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
