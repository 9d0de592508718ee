/*
 * Checks baked fonts, glyph coverage, style values and widget colours against literal expected
 * numbers, on an ImGui context held by a HeadlessGui. Tests on the FontsTheme fixture start with
 * the program's fonts installed, look fonts up through find_font and compare size, first source
 * font and glyphs. The widget tests go further: they run real frames through drawn_colours, which
 * gathers vertex colours from the draw list, and steer the pointer between frames. Since the
 * toolkit works out hovering and pressing from one frame to the next, the order of pointer calls
 * and frames in those tests matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <vector>

#include "build_paths.hpp"
#include "headless_gui.hpp"
#include "string_literal_characters.hpp"
#include "ui/theme/embedded_fonts.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/theme.hpp"

namespace morvel::ui {
namespace {

// A font in the atlas can be merged from several sources, and ConfigData[0] is the first of them.
// Callers compare only the start of the name, with rfind(name, 0) == 0, so text after the family
// name does not matter. A font without sources gives an empty name, which fails such a comparison
// instead of crashing it.
std::string first_font_name(const ImFont* font) {
    return font->ConfigData != nullptr ? font->ConfigData[0].Name : "";
}

// The font revision (16.16 fixed) in a font file's head table; 0 without one.
std::uint32_t font_revision(std::span<const std::uint8_t> font) {
    // Reads a big-endian number, as font files store them: the bytes 00 04 00 42 become
    // 0x00040042. It stops at the end of the data, so a truncated file gives a wrong number but no
    // read out of bounds.
    auto be = [&](std::size_t at, int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes && at + i < font.size(); ++i)
            v = (v << 8) | font[at + i];
        return v;
    };
    // The file header holds the table count as 16 bits at offset 4, and the table records follow
    // from offset 12.
    const std::uint32_t tables = be(4, 2);
    for (std::uint32_t i = 0; i < tables; ++i) {
        // A record is 16 bytes: tag, checksum, offset, length. The table's offset is therefore at
        // record + 8, and the revision sits 4 bytes into the head table, after its version.
        const std::size_t record = 12 + 16 * i;
        if (be(record, 4) == 0x68656164)  // "head"
            return be(be(record + 8, 4) + 4, 4);
    }
    return 0;
}

// GoogleTest constructs a new fixture per test, so a test may rebuild the atlas or move the
// pointer without affecting the next one. The tests reach the context through ImGui's global
// calls, so gui_ must exist even where a test never names it.
class FontsTheme : public ::testing::Test {
  protected:
    testing::HeadlessGui gui_;
};

TEST_F(FontsTheme, EveryFamilyIsBakedAtEveryTextStyleSizeWithItsOwnFirstFont) {
    ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, static_cast<int>(baked_fonts().size()));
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
        // find_font answers with the nearest size when the asked one is absent, so a returned font
        // proves nothing by itself. Comparing FontSize with the asked points is what reveals a
        // size that was not baked.
        for (float points : kBakedSizes) {
            const ImFont* font = find_font(c.family, points);
            SCOPED_TRACE(first_font_name(font));
            EXPECT_EQ(first_font_name(font).rfind(c.first_font, 0), 0u);
            EXPECT_FLOAT_EQ(font->FontSize, points);
        }
    }
    // A size between the baked ones takes the nearest of its family's (the smaller on a tie).
    EXPECT_FLOAT_EQ(find_font(FontFamily::InterMedium, 21.5f)->FontSize, 22.0f);
    // 21 lies 1 away from both 20 and 22, and the tie goes to 20. The line before has no tie: 21.5
    // is 0.5 from 22 and 1.5 from 20.
    EXPECT_FLOAT_EQ(find_font(FontFamily::InterMedium, 21.0f)->FontSize, 20.0f);
    // Below the smallest baked size there is no lower neighbour, so the smallest one is taken.
    EXPECT_FLOAT_EQ(find_font(FontFamily::InterMedium, 10.0f)->FontSize, 11.0f);
    // Another tie, 4 points either way between 14 and 22. It also shows that the search stays in
    // the family: InterBold has 18 exactly, but it is not borrowed.
    EXPECT_FLOAT_EQ(find_font(FontFamily::Proportional, 18.0f)->FontSize, 14.0f);
}

// The sizes the collaboration screens name are baked for their family, so they draw at
// their size rather than the nearest one.
TEST_F(FontsTheme, TheCollaborationSizesAreBakedForTheirFamilies) {
    struct Case {
        FontFamily family;
        const char* first_font;
        // Brace-initialising the aggregate keeps the lists' backing arrays alive as long as the
        // cases array. Giving Case a constructor that takes the list would leave this member
        // dangling.
        std::initializer_list<float> sizes;
    };
    const Case cases[] = {
        {FontFamily::Proportional, "Inter Regular", {11.0f, 11.5f, 12.0f, 13.0f, 14.0f}},
        {FontFamily::InterMedium, "Inter Medium", {12.0f, 13.0f, 14.0f, 15.0f, 16.0f, 20.0f, 22.0f}},
        {FontFamily::InterBold, "Inter Bold", {12.0f, 16.0f, 17.0f, 18.0f, 19.0f, 20.0f, 22.0f}},
        {FontFamily::RazorazAzur, "Liberation Mono", {11.0f}},
    };
    for (const Case& c : cases) {
        for (float points : c.sizes) {
            const ImFont* font = find_font(c.family, points);
            EXPECT_FLOAT_EQ(font->FontSize, points) << first_font_name(font);
            EXPECT_EQ(first_font_name(font).rfind(c.first_font, 0), 0u) << first_font_name(font);
        }
    }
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
    // Compares pointers, so the default must be the very font object that Body resolves to, not
    // merely one of equal size.
    EXPECT_EQ(ImGui::GetIO().FontDefault, find_font(TextStyle::Body));
}

// Baking takes a good part of a second: an atlas that holds the fonts at the asked scale (one
// shared by contexts, a scale asked for again) is kept, any other is baked anew.
TEST_F(FontsTheme, AnAtlasAlreadyHoldingTheFontsAtTheScaleIsKept) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // The address of the atlas's pixel buffer serves as the mark of a bake: if it is unchanged,
    // the atlas was left alone. The toolkit builds the texture on this call if it has not been
    // built yet.
    const auto texture_of = [&atlas] {
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
        return pixels;
    };
    const unsigned char* baked = texture_of();
    install_fonts(1.0f);
    EXPECT_EQ(texture_of(), baked);
    install_fonts(1.5f);
    EXPECT_NE(texture_of(), baked);
    EXPECT_FLOAT_EQ(installed_interface_scale(), 1.5f);
    // Sizes stay in points at any scale: 14 points at 1.5 are 21 pixels, divided by 1.5 back to
    // 14. Dividing again on the repeated install below would give about 9.3.
    EXPECT_FLOAT_EQ(find_font(TextStyle::Body)->FontSize, 14.0f);
    const unsigned char* scaled = texture_of();
    install_fonts(1.5f);
    EXPECT_EQ(texture_of(), scaled);
    EXPECT_FLOAT_EQ(find_font(TextStyle::Body)->FontSize, 14.0f);  // metrics not divided twice

    // Another set of fonts in the atlas is replaced by the program's.
    build_font_atlas(atlas, 1.0f, std::span(baked_fonts()).first(2));
    // The atlas now has the scale being asked for but just two of the fonts, so a matching scale
    // alone must not be enough to keep it. The exact count also rules out adding the fonts after
    // the two already there.
    install_fonts(1.0f);
    EXPECT_EQ(atlas.Fonts.Size, static_cast<int>(baked_fonts().size()));
}

TEST_F(FontsTheme, EveryFontOfTheAtlasDrawsEveryCharacterOfTheFixedTexts) {
    EXPECT_TRUE(uncovered_fixed_text_characters().empty());
    // The empty result above would also come from an empty list of characters, so a few that must
    // be in the list are looked up by code.
    for (ImWchar ch : {0x00B7, 0x2026, 0x2013, 0x2014, 0x2019, 0x2191, 0x2193, 0x00D7}) {
        const auto& characters = fixed_text_characters();
        EXPECT_NE(std::find(characters.begin(), characters.end(), ch), characters.end()) << ch;
    }
    for (FontFamily family : {FontFamily::Proportional, FontFamily::InterMedium,
                              FontFamily::InterBold, FontFamily::RazorazAzur}) {
        // The toolkit ends text that is cut short with EllipsisChar, so this asks for the real
        // ellipsis glyph in these families.
        EXPECT_EQ(find_font(family, 14.0f)->EllipsisChar, 0x2026);
    }
}

TEST(FontsThemeCheck, TheStartUpCheckNamesWhatTheToolkitFontAloneCannotDraw) {
    // Passing false leaves the program's fonts out, which is why this test makes its own gui
    // instead of using the fixture.
    testing::HeadlessGui toolkit_only(false);
    const std::vector<ImWchar> uncovered = uncovered_fixed_text_characters();
    // One character that must be reported and one that must not: together they show that the check
    // looks at the fonts in the current atlas and does not report everything or nothing.
    EXPECT_NE(std::find(uncovered.begin(), uncovered.end(), 0x2026), uncovered.end());
    EXPECT_EQ(std::find(uncovered.begin(), uncovered.end(), 'A'), uncovered.end());
}

// Every character beyond ASCII in a string literal of the program's sources is one the
// start-up check covers, so a new text cannot bring a character the fonts were not asked for.
TEST(FontsThemeCheck, TheCheckedCharactersIncludeEveryCharacterOfTheSources) {
    std::set<char32_t> found;
    // Walks the source tree at run time, so the test needs the sources at the path that was built
    // in, not just the test program.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::string(morvel::testing::kSourceDir) + "/src")) {
        const auto extension = entry.path().extension();
        if (extension == ".cpp" || extension == ".hpp") {
            // Binary mode keeps the bytes as they are in the file, with no newline translation
            // before the literals are decoded.
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            for (char32_t c : testing::string_literal_characters(text)) {
                found.insert(c);
            }
        }
    }
    // Without this, a scan that found no literals would leave the loop below nothing to check and
    // the test would pass.
    ASSERT_FALSE(found.empty());
    const auto& characters = fixed_text_characters();
    // Both families draw each with a glyph of its own.
    testing::HeadlessGui gui;
    for (char32_t c : found) {
        if (c < 0x80) {
            continue;
        }
        EXPECT_NE(std::find(characters.begin(), characters.end(), static_cast<ImWchar>(c)),
                  characters.end())
            << "U+" << std::hex << static_cast<std::uint32_t>(c);
        for (TextStyle style : {TextStyle::Body, TextStyle::Monospace}) {
            // FindGlyph would return the font's fallback glyph for a missing character. The
            // NoFallback form returns null instead, which is what makes a gap visible.
            EXPECT_NE(find_font(style)->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << "U+" << std::hex << static_cast<std::uint32_t>(c) << " style "
                << static_cast<int>(style);
        }
    }
}

// The monospace views show device text and the program's own texts (· ✓ …): beyond ASCII
// the monospace family draws every character that the proportional family draws, with the
// same glyph rather than a stand-in of the toolkit's font.
TEST_F(FontsTheme, TheMonospaceFamilyDrawsEveryCharacterOfTheProportionalFamily) {
    for (float points : kBakedSizes) {
        const ImFont* proportional = find_font(FontFamily::Proportional, points);
        const ImFont* monospace = find_font(FontFamily::Monospace, points);
        // Counts the real comparisons, so that the test cannot pass because the ranges or the
        // proportional font turned out nearly empty.
        int compared = 0;
        // Glyph ranges are pairs of first and last character, both included, and a zero ends the
        // list.
        for (const ImWchar* r = proportional_glyph_ranges(); r[0] != 0; r += 2) {
            // The counter is wider than a 16-bit character on purpose: with a range ending at
            // 0xFFFF, a 16-bit one would wrap to 0 and the loop would never end.
            for (unsigned c = r[0]; c <= r[1]; ++c) {
                const ImFontGlyph* wanted = proportional->FindGlyphNoFallback(static_cast<ImWchar>(c));
                if (wanted == nullptr)
                    continue;
                const ImFontGlyph* drawn = monospace->FindGlyphNoFallback(static_cast<ImWchar>(c));
                ASSERT_NE(drawn, nullptr) << "U+" << std::hex << c << " at " << points;
                // 0x7E is the last printable ASCII character. Up to there the two families differ
                // by design, so the glyph need only exist; beyond it, an equal advance stands for
                // the same glyph.
                if (c > 0x7E) {
                    EXPECT_EQ(drawn->AdvanceX, wanted->AdvanceX) << "U+" << std::hex << c;
                    ++compared;
                }
            }
        }
        EXPECT_GT(compared, 500) << points;
    }
    for (ImWchar c : {0x00B7, 0x2713, 0x2026}) {  // · ✓ …
        EXPECT_NE(find_font(TextStyle::Monospace)->FindGlyphNoFallback(c), nullptr) << c;
    }
    // ASCII stays in the toolkit's monospace letters: every letter equally wide.
    const ImFont* mono = find_font(TextStyle::Monospace);
    // The narrowest and widest letters of a proportional font make a telling pair: equal advances
    // mean the Inter letters have not replaced the toolkit's.
    EXPECT_EQ(mono->FindGlyphNoFallback('i')->AdvanceX, mono->FindGlyphNoFallback('W')->AdvanceX);
}

TEST_F(FontsTheme, CharactersInterLacksComeFromTheFallbackFont) {
    constexpr ImWchar kIntersection = 0x2229;  // ∩: in Liberation Sans, not in Inter
    for (FontFamily family : {FontFamily::Proportional, FontFamily::InterBold,
                              FontFamily::Monospace, FontFamily::RazorazAzur}) {
        // The character has to be reachable through the family's own font, because text is drawn
        // from one font at a time and the toolkit does not search the others.
        EXPECT_NE(find_font(family, 14.0f)->FindGlyphNoFallback(kIntersection), nullptr);
    }
}

TEST(FontsThemeEmbedded, TheFontsAndTheirLicencesArePartOfTheProgram) {
    for (int i = 0; i < kEmbeddedFontCount; ++i) {
        const auto bytes = embedded_font(static_cast<EmbeddedFont>(i));
        // An assertion that stops the test, since the next line reads four bytes without checking
        // the length.
        ASSERT_GT(bytes.size(), 100'000u) << i;
        const std::string tag(bytes.begin(), bytes.begin() + 4);
        // OTTO marks a font with CFF outlines and 00 01 00 00 one with TrueType outlines. The
        // length 4 is needed because the literal starts with a zero byte and would otherwise make
        // an empty string.
        EXPECT_TRUE(tag == "OTTO" || tag == std::string("\0\1\0\0", 4)) << i;
    }
    // Inter 4.1 (font revision 4.001 in its head table), not an older build.
    EXPECT_EQ(font_revision(embedded_font(EmbeddedFont::InterRegular)), 0x00040042u);
    // In 16.16 fixed point the upper half 0x0004 is 4 and the lower half 0x0042 is 66, and 66 /
    // 65536 is about 0.001, hence 4.001.
    EXPECT_EQ(font_revision(embedded_font(EmbeddedFont::InterBold)), 0x00040042u);
    const auto licences = embedded_font_licences();
    // Must hold before the two entries are indexed below.
    ASSERT_EQ(licences.size(), 2u);
    EXPECT_EQ(licences[0].fonts, "Inter");
    EXPECT_NE(licences[0].text.find("Open Font License"), std::string_view::npos);
    EXPECT_EQ(licences[1].fonts, "Liberation Mono and Liberation Sans");
    EXPECT_NE(licences[1].text.find("Open Font License"), std::string_view::npos);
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
    EXPECT_EQ(style.ChildRounding, 2.0f);
    EXPECT_EQ(style.WindowBorderSize, 1.0f);
    EXPECT_EQ(style.FrameBorderSize, 1.0f);
    EXPECT_EQ(kMenuMargin, 7.0f);
    struct Case {
        ImGuiCol slot;
        ImU32 colour;
    };
    const Case cases[] = {
        {ImGuiCol_WindowBg, IM_COL32(20, 20, 20, 255)},
        {ImGuiCol_Border, IM_COL32(48, 48, 48, 255)},
        {ImGuiCol_Text, IM_COL32(183, 183, 183, 255)},
        {ImGuiCol_FrameBg, IM_COL32(18, 18, 18, 255)},  // text edits: the extreme background
        {ImGuiCol_FrameBgHovered, IM_COL32(46, 46, 46, 255)},
        {ImGuiCol_ScrollbarBg, IM_COL32(18, 18, 18, 255)},
        {ImGuiCol_Button, IM_COL32(34, 34, 34, 255)},
        {ImGuiCol_ButtonHovered, IM_COL32(46, 46, 46, 255)},
        {ImGuiCol_ButtonActive, IM_COL32(46, 46, 46, 255)},
        {ImGuiCol_Header, IM_COL32(46, 46, 46, 255)},
        {ImGuiCol_NavHighlight, IM_COL32(192, 192, 192, 255)},
        // The premultiplied 91, 91, 91 at 51 in straight alpha: 91 / 51 of full is more
        // than full, so white at 51.
        {ImGuiCol_TextSelectedBg, IM_COL32(255, 255, 255, 51)},
    };
    for (const Case& c : cases) {
        // The style keeps colours as floats from 0 to 1. Packing them back to 8 bits rounds, so 20
        // / 255 returns as 20 and the comparison is free of float error.
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[c.slot]), c.colour)
            << ImGui::GetStyleColorName(c.slot);
    }
}

TEST(FontsThemeVisuals, EachWidgetStateHasItsFillBorderTextAndRadius) {
    struct Case {
        WidgetState state;
        ImU32 fill;
        ImU32 border;
        ImU32 text;
        float radius;
    };
    // Hovered and Active share fill and text and differ in the border, 125 against 183. Open takes
    // their fill and text but keeps the resting border of 48, and NonInteractive alone has the
    // smaller radius.
    const Case cases[] = {
        {WidgetState::NonInteractive, IM_COL32(20, 20, 20, 255), IM_COL32(48, 48, 48, 255),
         IM_COL32(183, 183, 183, 255), 2.0f},
        {WidgetState::Inactive, IM_COL32(34, 34, 34, 255), IM_COL32(48, 48, 48, 255),
         IM_COL32(183, 183, 183, 255), 4.0f},
        {WidgetState::Hovered, IM_COL32(46, 46, 46, 255), IM_COL32(125, 125, 125, 255),
         IM_COL32(231, 231, 231, 255), 4.0f},
        {WidgetState::Active, IM_COL32(46, 46, 46, 255), IM_COL32(183, 183, 183, 255),
         IM_COL32(231, 231, 231, 255), 4.0f},
        {WidgetState::Open, IM_COL32(46, 46, 46, 255), IM_COL32(48, 48, 48, 255),
         IM_COL32(231, 231, 231, 255), 4.0f},
    };
    for (const Case& c : cases) {
        const WidgetVisuals v = widget_visuals(c.state);
        SCOPED_TRACE(static_cast<int>(c.state));
        EXPECT_EQ(v.fill, c.fill);
        EXPECT_EQ(v.border, c.border);
        EXPECT_EQ(v.text, c.text);
        EXPECT_EQ(v.corner_radius, c.radius);
    }
}

TEST(FontsThemeVisuals, PremultipliedColoursBecomeStraightAlpha) {
    struct Case {
        int r, g, b, a;
        ImU32 straight;
    };
    // Straight alpha is channel * 255 / alpha, capped at 255: at alpha 51 that is a factor of 5,
    // so 20, 10, 0 become 100, 50, 0, while 91 would be 455 and is capped. Full alpha changes
    // nothing, and zero alpha gives all zeros, with no division.
    const Case cases[] = {
        {91, 91, 91, 51, IM_COL32(255, 255, 255, 51)},
        {20, 10, 0, 51, IM_COL32(100, 50, 0, 51)},
        {128, 64, 32, 255, IM_COL32(128, 64, 32, 255)},
        {10, 10, 10, 0, IM_COL32(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(straight_alpha_from_premultiplied(c.r, c.g, c.b, c.a), c.straight);
    }
}

// The colours of the vertices that `draw` added to the window's draw list.
std::set<ImU32> drawn_colours(testing::HeadlessGui& gui, const std::function<void()>& draw,
                              ImVec2* middle = nullptr) {
    std::set<ImU32> colours;
    gui.frame([&] {
        // A fixed position puts the widget in the same place in each call, so a middle measured in
        // one frame is still on the widget in later ones.
        ImGui::SetCursorPos(ImVec2(40.0f, 40.0f));
        ImDrawList* list = ImGui::GetWindowDrawList();
        // Vertices before this index belong to the window itself, whose background and border
        // would otherwise be counted as the widget's colours. A popup draws into its own window's
        // list, so its colours stay out too.
        const int first = list->VtxBuffer.Size;
        draw();
        for (int i = first; i < list->VtxBuffer.Size; ++i) {
            colours.insert(list->VtxBuffer[i].col);
        }
        // The item rectangle is that of the last item submitted, so draw must end with the widget
        // whose middle is wanted.
        if (middle != nullptr) {
            *middle = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2.0f,
                             (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2.0f);
        }
    });
    return colours;
}

// Asks for presence, not equality: anti-aliased edges add vertices with the same colour at zero
// alpha, so the set holds more than the colours named.
bool holds(const std::set<ImU32>& colours, std::initializer_list<ImU32> wanted) {
    return std::all_of(wanted.begin(), wanted.end(),
                       [&](ImU32 c) { return colours.count(c) == 1; });
}

constexpr ImU32 kGrey(int v) {
    return IM_COL32(v, v, v, 255);
}

TEST_F(FontsTheme, AThemedButtonTakesTheFillBorderAndTextOfItsState) {
    ImVec2 middle;
    auto button = [] { themed_button("Connect Device"); };
    const auto rest = drawn_colours(gui_, button, &middle);
    EXPECT_TRUE(holds(rest, {kGrey(34), kGrey(48), kGrey(183)}));
    // The light text of the hovered and pressed states must be absent, which holds() on the
    // resting colours alone would not show.
    EXPECT_FALSE(holds(rest, {kGrey(231)}));

    // Two frames per pointer change: the first lets the toolkit notice it, and the colours are
    // read from the second.
    gui_.pointer(middle, false);
    drawn_colours(gui_, button);  // the toolkit sees the pointer here
    EXPECT_TRUE(holds(drawn_colours(gui_, button), {kGrey(46), kGrey(125), kGrey(231)}));

    gui_.pointer(middle, true);
    drawn_colours(gui_, button);  // pressed here
    EXPECT_TRUE(holds(drawn_colours(gui_, button), {kGrey(46), kGrey(183), kGrey(231)}));
    // Released and given a frame, so the test does not end with the button held down.
    gui_.pointer(middle, false);
    drawn_colours(gui_, button);
}

TEST_F(FontsTheme, CheckboxesAndComboBoxesRestOnTheInactiveFillAndTextEditsOnTheExtremeOne) {
    bool follow = true;
    EXPECT_TRUE(holds(drawn_colours(gui_, [&] { themed_checkbox("Follow incoming", &follow); }),
                      {kGrey(34), kGrey(48), kGrey(183)}));
    ImVec2 middle;
    auto combo = [] {
        if (themed_begin_combo("Baud rate", "115200")) {
            ImGui::Selectable("9600");
            ImGui::EndCombo();
        }
    };
    EXPECT_TRUE(holds(drawn_colours(gui_, combo, &middle), {kGrey(34), kGrey(48), kGrey(183)}));
    // Open: the open fill and the light text, with the resting border.
    gui_.pointer(middle, true);
    // Press and release each get a frame, because the toolkit detects a click from the change
    // between frames. The third frame then draws the combo box as open.
    drawn_colours(gui_, combo);
    gui_.pointer(middle, false);
    drawn_colours(gui_, combo);
    // The pointer is still on the combo box, so finding border 48 shows that the open state is
    // drawn in place of the hovered one, whose border is 125.
    EXPECT_TRUE(holds(drawn_colours(gui_, combo), {kGrey(46), kGrey(48), kGrey(231)}));

    char text[16] = "AT";
    // This is the toolkit's own InputText, not a themed wrapper, so its fill of 18 comes from the
    // FrameBg colour in the style.
    EXPECT_TRUE(holds(drawn_colours(gui_, [&] { ImGui::InputText("Command", text, sizeof text); }),
                      {kGrey(18), kGrey(48)}));
}

}  // namespace
}  // namespace morvel::ui
