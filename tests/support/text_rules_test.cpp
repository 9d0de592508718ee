/*
 * Checks the trimming, blank, control character, upper-casing and display-length helpers against
 * strings whose answers are fixed here. Many inputs are raw UTF-8 escapes, so that white space and
 * controls are judged by code point and not by byte. The last test draws the rules together: a
 * text passes for display when it is valid UTF-8, is not blank, holds no control character and
 * fits a limit counted in characters.
 */
#include "support/text_rules.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

TEST(TextRules, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_unicode_white_space("  a b\t\n"), "a b");
    EXPECT_EQ(trim_unicode_white_space("\xE3\x80\x80x\xC2\xA0"), "x");      // U+3000, U+00A0
    EXPECT_EQ(trim_unicode_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // U+200B is no space
    EXPECT_EQ(trim_unicode_white_space(" \xE2\x80\xA8 "), "");
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank("\xC2\x85"));
    EXPECT_FALSE(is_blank(" a "));
}

TEST(TextRules, ControlCharacters) {
    EXPECT_TRUE(has_control_character("a\tb"));
    EXPECT_TRUE(has_control_character("\x7F"));
    EXPECT_TRUE(has_control_character("\xC2\x9F"));   // U+009F
    EXPECT_FALSE(has_control_character("\xC2\xA0"));  // U+00A0
    EXPECT_FALSE(has_control_character("plain"));
}

}  // namespace
}  // namespace morvel

namespace morvel {
namespace {

TEST(TextRules, InvalidUtf8NeverReadsPastTheEnd) {
    for (std::string_view s : {"\xE2\x85", " \xF0", "\xE2\x85 ", "\x80\x80", "a\xF4"}) {
        // Trimming can at most keep the input whole; a length that wrapped below zero would show
        // here as a huge size.
        EXPECT_LE(trim_unicode_white_space(s).size(), s.size());
        (void)is_blank(s);
        (void)has_control_character(s);
    }
}

TEST(TextRules, UpperCaseUsesFullMappingsIndependentOfTheLocale) {
    EXPECT_EQ(unicode_upper_case("ada"), "ADA");
    EXPECT_EQ(unicode_upper_case("\u00DF"), "SS");
    EXPECT_EQ(unicode_upper_case("i"), "I");  // no Turkish dotted capital
    EXPECT_EQ(unicode_upper_case("\u00E9t\u00E9"), "\u00C9T\u00C9");
    // The literal is split because a hex escape takes in the hex digits that follow it, and "a" is
    // one. The stray byte becomes U+FFFD and the letter after it is still raised.
    EXPECT_EQ(unicode_upper_case("\xFF"
                                 "a"),
              "\xEF\xBF\xBD"
              "A");
}

TEST(TextRules, BoundedDisplayTextCountsCharactersAndRefusesBlankAndControls) {
    const std::string e_acute = "\xC3\xA9";      // 2 bytes, one character
    const std::string em_dash = "\xE2\x80\x94";  // 3 bytes, one character
    std::string multi_120;
    // Forty rounds of a dash and two letters give 40 × 3 = 120 characters in 40 × 5 = 200 bytes,
    // so a limit that counted bytes would refuse this text.
    for (int i = 0; i < 40; ++i)
        multi_120 += em_dash + "ab";
    const struct {
        std::string text;
        std::uint64_t max;
        bool accepted;
    } cases[] = {
        {multi_120, 120, true},               // 200 bytes
        {multi_120 + "x", 120, false},        // 121 characters, 201 bytes
        {std::string(121, 'a'), 120, false},  // fewer bytes than the passing text
        {"  Bench run  ", 13, true},          // the spaces count and pass
        {"  Bench run  ", 12, false},
        {"Caf" + e_acute + " " + em_dash + " line", 120, true},
        {"", 120, false},
        {"   ", 120, false},
        {"\xE3\x80\x80\xC2\xA0", 120, false},  // Unicode white space only
        {"a\tb", 120, false},
        {"a\nb", 120, false},
        {"a\rb", 120, false},
        {"a\x7F", 120, false},
        {"a\xC2\x85"
         "b",
         120, false},  // U+0085, a C1 control
        {"a\xC2\xA0"
         "b",
         120, true},                    // U+00A0
        {"\xF0\x9F\x99\x82", 1, true},  // one emoji
        {"a\xC3", 120, false},          // not UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_bounded_display_text(c.text, c.max), c.accepted) << c.text << " / " << c.max;
    }
}

}  // namespace
}  // namespace morvel
