#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "headless_gui.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"

namespace morvel::ui {
namespace {

// The characters the fixed texts use beyond ASCII.
constexpr ImWchar kTextCharacters[] = {
    0x00B7 /* · */, 0x2026 /* … */, 0x2013 /* – */, 0x2014 /* — */, 0x2019 /* ’ */, 0x2191 /* ↑ */,
    0x2193 /* ↓ */, 0x2192 /* → */, 0x00D7 /* × */, 0x2212 /* − */, 0x2264 /* ≤ */, 0x2265 /* ≥ */,
    0x2248 /* ≈ */, 0x201C /* “ */, 0x201D /* ” */, 0x00E9 /* é */, 0x03A3 /* Σ */,
};

std::string first_font_name(const ImFont* font) {
    return font->ConfigData != nullptr ? font->ConfigData[0].Name : "";
}

class FontsTheme : public ::testing::Test {
  protected:
    testing::HeadlessGui gui_;
};

TEST_F(FontsTheme, EveryFamilyIsBakedAtEveryTextStyleSizeWithItsOwnFirstFont) {
    ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, kFontFamilyCount * kBakedSizeCount);
    struct Case {
        FontFamily family;
        const char* first_font;
    };
    const Case cases[] = {
        {FontFamily::Proportional, "Inter Regular"},  {FontFamily::Monospace, "Toolkit default"},
        {FontFamily::InterMedium, "Inter Medium"},    {FontFamily::InterBold, "Inter Bold"},
        {FontFamily::RazorazAzur, "Liberation Mono"},
    };
    for (const Case& c : cases) {
        for (float points : kBakedSizes) {
            const ImFont* font = find_font(c.family, points);
            SCOPED_TRACE(first_font_name(font));
            EXPECT_EQ(first_font_name(font).rfind(c.first_font, 0), 0u);
            EXPECT_FLOAT_EQ(font->FontSize, points);
        }
    }
    // A size between the baked ones takes the nearest.
    EXPECT_FLOAT_EQ(find_font(FontFamily::InterMedium, 21.0f)->FontSize, 22.0f);
    EXPECT_FLOAT_EQ(find_font(FontFamily::InterMedium, 10.0f)->FontSize, 11.0f);
}

TEST_F(FontsTheme, TextStylesHaveTheirSizesAndBodyIsTheDefault) {
    struct Case {
        TextStyle style;
        float points;
        const char* first_font;
    };
    const Case cases[] = {
        {TextStyle::Small, 11.0f, "Inter Regular"},
        {TextStyle::Body, 14.0f, "Inter Regular"},
        {TextStyle::Button, 13.0f, "Inter Regular"},
        {TextStyle::Heading, 22.0f, "Inter Regular"},
        // The monospace style is the toolkit's own font, not Liberation Mono.
        {TextStyle::Monospace, 12.0f, "Toolkit default"},
    };
    for (const Case& c : cases) {
        const ImFont* font = find_font(c.style);
        EXPECT_FLOAT_EQ(font->FontSize, c.points);
        EXPECT_EQ(first_font_name(font).rfind(c.first_font, 0), 0u) << first_font_name(font);
    }
    EXPECT_EQ(ImGui::GetIO().FontDefault, find_font(TextStyle::Body));
}

TEST_F(FontsTheme, InterAndLiberationMonoCarryTheCharactersOfTheFixedTexts) {
    for (FontFamily family : {FontFamily::Proportional, FontFamily::InterMedium,
                              FontFamily::InterBold, FontFamily::RazorazAzur}) {
        const ImFont* font = find_font(family, 14.0f);
        for (ImWchar ch : kTextCharacters) {
            EXPECT_NE(font->FindGlyphNoFallback(ch), nullptr)
                << first_font_name(font) << " lacks U+" << std::hex << ch;
        }
        EXPECT_EQ(font->EllipsisChar, 0x2026);
    }
}

TEST_F(FontsTheme, CharactersNoFontHasAreDrawnAsTheFallback) {
    const ImFont* font = find_font(TextStyle::Body);
    constexpr ImWchar kCjk = 0x4E2D;
    EXPECT_EQ(font->FindGlyphNoFallback(kCjk), nullptr);
    ASSERT_NE(font->FindGlyph(kCjk), nullptr);
    EXPECT_EQ(font->FindGlyph(kCjk), font->FallbackGlyph);
}

TEST_F(FontsTheme, StyleIsTheDarkThemeWithFlatGreysAndOurSpacing) {
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_EQ(style.ItemSpacing.x, 8.0f);
    EXPECT_EQ(style.ItemSpacing.y, 6.0f);
    EXPECT_EQ(style.FramePadding.x, 10.0f);
    EXPECT_EQ(style.FramePadding.y, 6.0f);
    EXPECT_EQ(style.WindowPadding.x, 14.0f);
    EXPECT_EQ(style.WindowPadding.y, 12.0f);
    EXPECT_EQ(style.WindowRounding, 12.0f);
    EXPECT_EQ(style.FrameRounding, 4.0f);
    EXPECT_EQ(style.WindowBorderSize, 1.0f);
    EXPECT_EQ(style.FrameBorderSize, 1.0f);
    struct Case {
        ImGuiCol slot;
        ImU32 colour;
    };
    const Case cases[] = {
        {ImGuiCol_WindowBg, palette::kBarFill},    {ImGuiCol_Border, palette::kStroke},
        {ImGuiCol_Button, palette::kInactiveFill}, {ImGuiCol_ButtonHovered, palette::kHoverFill},
        {ImGuiCol_FrameBg, palette::kCentralFill}, {ImGuiCol_Text, palette::kSecondaryText},
        {ImGuiCol_Header, palette::kHoverFill},    {ImGuiCol_CheckMark, palette::kLightText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[c.slot]), c.colour)
            << ImGui::GetStyleColorName(c.slot);
    }
}

TEST(FontsThemeFallback, UnreadableFontFilesLeaveTheirFamiliesOnTheToolkitFont) {
    ImGuiContext* context = ImGui::CreateContext();
    FontFiles files = system_font_files();
    files.inter_bold = "/nonexistent/Inter-Bold.otf";
    files.liberation_mono = "/nonexistent/LiberationMono-Regular.ttf";
    const auto missing = install_fonts_and_theme(files);
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0], files.inter_bold);
    EXPECT_EQ(missing[1], files.liberation_mono);

    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(first_font_name(find_font(FontFamily::InterBold, 14.0f)).rfind("Toolkit", 0), 0u);
    // Inter Regular still fills in behind the bold family's stand-in.
    EXPECT_NE(find_font(FontFamily::InterBold, 14.0f)->FindGlyphNoFallback(0x2026), nullptr);
    EXPECT_EQ(first_font_name(find_font(FontFamily::RazorazAzur, 12.0f)).rfind("Toolkit", 0), 0u);
    EXPECT_EQ(first_font_name(find_font(TextStyle::Body)).rfind("Inter Regular", 0), 0u);
    ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace morvel::ui
