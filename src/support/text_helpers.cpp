/*
 * Applies small fixed rules to texts passed by value, with no shared state; take_io_error_text
 * ends its message through as_sentence.
 */
#include "support/text_helpers.hpp"

#include "support/text_rules.hpp"

namespace morvel {

std::optional<std::string> usable_display_text(std::optional<std::string> text) {
    if (!text)
        return std::nullopt;
    // The size in bytes is compared first, so an overlong text is not scanned at all.
    if (text->size() > kDisplayTextMaxBytes || !is_display_text(*text))
        return std::nullopt;
    return text;
}

std::string log_file_name_or_default(std::optional<std::string> name) {
    if (name)
        return std::move(*name);
    return kDefaultLogFileName;
}

std::string take_io_error_text(std::string error_text) {
    std::string text = "Could not publish new file: ";
    text += error_text;
    return as_sentence(std::move(text));
}

// "disk full \r\n" becomes "disk full.", and a text of white space only becomes empty, without a
// full stop.
std::string as_sentence(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        return text;
    const char last = text.back();
    if (last != '.' && last != '!' && last != '?')
        text += '.';
    return text;
}

}  // namespace morvel
