#include "support/text_field.hpp"

#include "support/text_rules.hpp"
#include "support/utf8.hpp"

namespace morvel {

Result<void, std::string> validate_text_field(std::string& field, std::string_view label,
                                              std::uint64_t max_chars) {
    // Tabs, CR and LF are control characters here, also at the ends: refused, never trimmed.
    if (has_control_character(field)) {
        return err(std::string(label) + " cannot contain control characters.");
    }
    const std::string_view trimmed = trim_unicode_white_space(field);
    const std::size_t count = utf8_char_count(trimmed);
    if (count == 0 || count > max_chars) {
        return err(std::string(label) + " must contain 1–" + std::to_string(max_chars) +
                   " characters.");
    }
    if (trimmed.size() != field.size())
        field = std::string(trimmed);
    return {};
}

}  // namespace morvel
