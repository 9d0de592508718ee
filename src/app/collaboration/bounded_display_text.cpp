/*
 * Applies four tests in turn; UTF-8 validity comes first, so that characters are counted only in
 * well-formed text.
 */
#include "app/collaboration/bounded_display_text.hpp"

#include "support/text_rules.hpp"
#include "support/utf8.hpp"

namespace morvel {

bool is_bounded_display_text(std::string_view text, std::uint64_t max_chars) {
    if (!is_valid_utf8(text))
        return false;
    if (is_blank(text))
        return false;
    if (utf8_char_count(text) > max_chars)
        return false;
    return !has_control_character(text);
}

}  // namespace morvel
