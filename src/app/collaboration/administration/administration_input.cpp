/*
 * Checks typed names, search words and e-mail addresses with plain text rules. The name check
 * returns the trimmed text, while the other two only give a verdict. Lengths of search words and
 * addresses are measured in bytes.
 */
#include "app/collaboration/administration/administration_input.hpp"

#include <cstddef>
#include <string>

#include "support/text_rules.hpp"
#include "support/utf8.hpp"

namespace morvel {

namespace {

constexpr std::size_t kEntityNameMaxChars = 120;
constexpr std::size_t kSearchWordsMaxBytes = 256;
constexpr std::size_t kEmailMaxBytes = 254;
constexpr std::size_t kLocalPartMaxBytes = 64;
constexpr std::size_t kDomainLabelMaxBytes = 63;

bool has_white_space(std::string_view text) {
    // The loop header has no step because decode_utf8_at moves `pos` past the character it reads.
    for (std::size_t pos = 0; pos < text.size();) {
        if (is_unicode_white_space(decode_utf8_at(text, pos))) {
            return true;
        }
    }
    return false;
}

bool is_label_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-';
}

bool is_domain_label(std::string_view label) {
    if (label.empty() || label.size() > kDomainLabelMaxBytes || label.front() == '-' ||
        label.back() == '-') {
        return false;
    }
    for (char c : label) {
        if (!is_label_byte(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

Result<std::string, ServiceError> check_entity_name(std::string_view text) {
    // Trimming has to decode the text, so malformed UTF-8 skips it and goes to the next check as
    // typed.
    const std::string_view name = is_valid_utf8(text) ? trim_unicode_white_space(text) : text;
    if (!is_bounded_display_text(name, kEntityNameMaxChars)) {
        return err(ServiceError::message("Use a name of 1 to 120 characters."));
    }
    return std::string(name);
}

Result<void, InvestigationError> check_search_words(std::string_view text) {
    if (is_valid_utf8(text)) {
        const std::string_view words = trim_unicode_white_space(text);
        // The limit applies after trimming, so surrounding spaces do not count towards the 256
        // bytes.
        if (!words.empty() && words.size() <= kSearchWordsMaxBytes &&
            has_letter_or_digit(words) && !has_control_character(words)) {
            return {};
        }
    }
    return err(InvestigationError::message(
        "Enter search words using at most 256 UTF-8 bytes and no control characters."));
}

bool is_valid_email_address(std::string_view text) {
    if (text.size() > kEmailMaxBytes || !is_bounded_display_text(text, kEmailMaxBytes) ||
        has_white_space(text)) {
        return false;
    }
    const std::size_t at = text.find('@');
    // `at` is also the byte length of the local part. A second "@" ends up in the domain, where
    // is_label_byte refuses it.
    if (at == std::string_view::npos || at == 0 || at > kLocalPartMaxBytes) {
        return false;
    }
    std::string_view domain = text.substr(at + 1);
    while (true) {
        const std::size_t dot = domain.find('.');
        // Without a dot, substr takes the whole rest. In "a..b" the second label is empty, and
        // after a trailing dot the last one is, so both are refused.
        if (!is_domain_label(domain.substr(0, dot))) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        domain.remove_prefix(dot + 1);
    }
}

}  // namespace morvel
