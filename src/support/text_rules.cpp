/*
 * Trims text and decides whether it may be displayed, one code point at a time: decode_utf8_at
 * moves the position it is given past the character it read.
 */
#include "support/text_rules.hpp"

#include <cstdint>

#include "support/utf8.hpp"

namespace morvel {

std::string_view trim_unicode_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        // Decoding moves a copy, so begin stays on the first character that is kept.
        std::size_t next = begin;
        if (!is_unicode_white_space(decode_utf8_at(text, next))) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back over continuation bytes to the lead byte: U+3000 is E3 80 80, so start moves
        // from the last 80 to E3 before decoding.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t pos = start;
        if (!is_unicode_white_space(decode_utf8_at(text, pos))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

bool has_control_character(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (is_control_code_point(decode_utf8_at(text, pos))) return true;
    }
    return false;
}

bool is_display_text(std::string_view text) {
    // Validity comes first because the two scans after it expect valid UTF-8.
    return is_valid_utf8(text) && !is_blank(text) && !has_control_character(text);
}

bool is_bounded_display_text(std::string_view text, std::uint64_t max_chars) {
    // Not blank, then the length (counted without decoding), then the scan for a control
    // character, which stops at the first one.
    return is_valid_utf8(text) && !is_blank(text) && utf8_char_count(text) <= max_chars &&
           !has_control_character(text);
}

}  // namespace morvel
