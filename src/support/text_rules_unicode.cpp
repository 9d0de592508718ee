// The rules of text_rules.hpp that need the Unicode character database, apart from the
// others, so that a program which only trims or checks text does not load it.
#include "support/text_rules.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>

#include "support/text_case.hpp"
#include "support/utf8.hpp"

namespace morvel {

bool is_unicode_letter_or_digit(char32_t cp) {
    if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9')) {
        return true;
    }
    const auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) {
        return true;
    }
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool has_letter_or_digit(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (is_unicode_letter_or_digit(decode_utf8_at(text, pos))) return true;
    }
    return false;
}

std::string unicode_lower_case(std::string_view text) {
    return lowercase_text(text);
}

std::string unicode_upper_case(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace morvel
