#include "support/text_rules.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

TEST(TextRules, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_unicode_white_space("  a b\t\n"), "a b");
    EXPECT_EQ(trim_unicode_white_space("\xE3\x80\x80x\xC2\xA0"), "x");  // U+3000, U+00A0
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
    EXPECT_EQ(unicode_upper_case("\xFF" "a"), "\xEF\xBF\xBD" "A");
}

}  // namespace
}  // namespace morvel
