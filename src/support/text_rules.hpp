// The shared vocabulary of operator-text checks: control characters, Unicode white space,
// trimming and character counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvel {

// A code point below U+0020 or from U+007F to U+009F.
constexpr bool is_control_code_point(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// The Unicode White_Space property.
constexpr bool is_unicode_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// An alphanumeric character: one that Unicode classes as alphabetic, or as a number of any
// kind (decimal digit, letter number, other number). ASCII letters and digits are among them.
bool is_unicode_letter_or_digit(char32_t cp);

// True when any code point of the (valid UTF-8) text is alphanumeric as above.
bool has_letter_or_digit(std::string_view text);

// The text without Unicode white space at either end. The input must be valid UTF-8.
std::string_view trim_unicode_white_space(std::string_view text);

// The full Unicode lower-case form of the text (language-neutral rules), as UTF-8. Bytes that
// are not valid UTF-8 become U+FFFD.
std::string unicode_lower_case(std::string_view text);

// The full Unicode upper-case form (language-neutral rules; one character may become several,
// "ß" becomes "SS"), as UTF-8. Bytes that are not valid UTF-8 become U+FFFD.
std::string unicode_upper_case(std::string_view text);

// True when the text is empty or white space only.
bool is_blank(std::string_view text);

// True when any code point of the (valid UTF-8) text is a control character.
bool has_control_character(std::string_view text);

// A display text: valid UTF-8, not blank and free of control characters. Callers add their
// own bound.
bool is_display_text(std::string_view text);

// A display text of at most `max_chars` characters (Unicode scalar values, counted
// untrimmed).
bool is_bounded_display_text(std::string_view text, std::uint64_t max_chars);

}  // namespace morvel
