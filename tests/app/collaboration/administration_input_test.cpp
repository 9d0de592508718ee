// The checks of names and search words that an operator types before a request is made.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/collaboration/administration/administration_input.hpp"

namespace morvel {
namespace {

std::string repeat(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

TEST(EntityName, NamesAreTrimmedAndCountedInCharacters) {
    const std::string three_byte_120 = repeat("\xe6\x97\xa5", 120);  // 日 × 120, 360 bytes
    struct Case {
        std::string text;
        std::optional<std::string> accepted;  // the returned name; none for a refusal
    };
    const Case cases[] = {
        {"Line tests", "Line tests"},
        {"  Line tests \xe3\x80\x80", "Line tests"},  // ideographic space trimmed too
        {three_byte_120, three_byte_120},
        {three_byte_120 + "\xe6\x97\xa5", std::nullopt},
        {" " + repeat("a", 120) + " ", repeat("a", 120)},  // counted after trimming
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"Line\ttests", std::nullopt},
        {"Line\xc2\x85tests", std::nullopt},  // NEL inside is a control character
        {"Line\xc2\xa0tests", "Line\xc2\xa0tests"},
    };
    for (const Case& c : cases) {
        const auto r = check_entity_name(c.text);
        if (!c.accepted) {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), ServiceError::message("Use a name of 1 to 120 characters."));
        } else {
            ASSERT_TRUE(r.ok()) << c.text;
            EXPECT_EQ(r.value(), *c.accepted);
        }
    }
}

TEST(SearchWords, WordsAreBoundedInBytesAndNeedALetterOrDigit) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"timeout", true},
        {"\xc3\xa9", true},  // é
        {"\xd9\xa3", true},  // Arabic-Indic digit three
        {"\xe2\x85\xab", true},  // Roman numeral twelve (a letter number)
        {"!!!", false},
        {"   ", false},
        {"", false},
        {"err\x01or", false},
        {"err\xc2\x9bor", false},  // C1 control
        {"  " + std::string(256, 'w') + "\n", true},
        {std::string(257, 'w'), false},
        {repeat("\xc3\xa9", 128), true},  // 256 bytes in 128 characters
        {repeat("\xc3\xa9", 128) + "e", false},
        {"bad \xff byte", false},
    };
    for (const Case& c : cases) {
        const auto r = check_search_words(c.text);
        EXPECT_EQ(r.ok(), c.accepted) << c.text;
        if (!r.ok()) {
            EXPECT_EQ(format_investigation_error(r.error()),
                      "Enter search words using at most 256 UTF-8 bytes and no control "
                      "characters.");
        }
    }
}

}  // namespace
}  // namespace morvel
