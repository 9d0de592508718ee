/*
 * Checks and trims a text field in place. Both entry points go through checked_trim, which yields
 * a view into the caller's string or a message, and the field is written only after its checks
 * have passed.
 */
#include "support/text_field.hpp"

#include "support/text_rules.hpp"
#include "support/utf8.hpp"

namespace morvel {

namespace {

Result<std::string_view, std::string> checked_trim(std::string_view field,
                                                   std::string_view label) {
    // This must come before the trim: tab, CR and LF are white space too, so trimming first would
    // silently accept "abc\n".
    if (has_control_character(field)) {
        return err(std::string(label) + " cannot contain control characters.");
    }
    return trim_unicode_white_space(field);
}

}  // namespace

Result<void, std::string> trim_text_field(std::string& field, std::string_view label) {
    auto trimmed = checked_trim(field, label);
    if (!trimmed) {
        return err(std::move(trimmed.error()));
    }
    // The view is a slice of the field, so equal sizes mean that nothing was trimmed.
    if (trimmed->size() != field.size())
        field = std::string(*trimmed);
    return {};
}

Result<void, std::string> validate_text_field(std::string& field, std::string_view label,
                                              std::uint64_t max_chars) {
    auto trimmed = checked_trim(field, label);
    if (!trimmed) {
        return err(std::move(trimmed.error()));
    }
    // Counted after the trim, so a field of spaces only gives 0 and is refused.
    const std::size_t count = utf8_char_count(*trimmed);
    if (count == 0 || count > max_chars) {
        return err(std::string(label) + " must contain 1–" + std::to_string(max_chars) +
                   " characters.");
    }
    if (trimmed->size() != field.size())
        field = std::string(*trimmed);
    return {};
}

}  // namespace morvel
