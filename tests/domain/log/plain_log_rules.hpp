// The record rules written the plain way, one step at a time: what the parser's fast paths are
// compared with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "domain/log/log_level.hpp"
#include "support/text_rules.hpp"

namespace morvel::reference {

// Drops each run of ESC, "[", digits or semicolons, and "m", and copies everything else. It makes
// a single pass, so a code that only forms once another is cut out stays in the result.
inline std::string clean(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\x1B' && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';'))
                ++j;
            if (j < text.size() && text[j] == 'm') {
                i = j + 1;
                continue;
            }
            // Only ESC and "[" are copied before scanning goes on, so a whole code starting right
            // after them is still removed.
            out += text.substr(i, 2);
            i += 2;
            continue;
        }
        out += text[i++];
    }
    return out;
}

inline LogLevel level(std::string_view cleaned) {
    std::string upper(cleaned);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    // The order is the priority: the first word found anywhere in the text decides, wherever it
    // stands.
    const std::pair<const char*, LogLevel> words[] = {
        {"ERROR", LogLevel::Error}, {"WARN", LogLevel::Warn},       {"INFO", LogLevel::Info},
        {"DEBUG", LogLevel::Debug}, {"VERBOSE", LogLevel::Verbose}, {"TRACE", LogLevel::Verbose}};
    for (const auto& [word, lvl] : words) {
        if (upper.find(word) != std::string::npos)
            return lvl;
    }
    return LogLevel::Log;
}

inline std::optional<std::string> tag(std::string_view cleaned) {
    std::optional<std::string> found;
    for (std::size_t pos = cleaned.find("]["); pos != std::string_view::npos;
         pos = cleaned.find("][", pos + 1)) {
        std::size_t j = pos + 2;
        const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
        // Demanding a letter first rules out "[1x]" and also an empty "[]".
        if (j >= cleaned.size() || !letter(cleaned[j]))
            continue;
        while (
            j < cleaned.size() &&
            (letter(cleaned[j]) || (cleaned[j] >= '0' && cleaned[j] <= '9') || cleaned[j] == '_'))
            ++j;
        // In "[t][tag] x", pos is 2 and j stops at 7, so 3 bytes from index 4 are taken. A later
        // match overwrites this one, which makes the last tag win.
        if (j + 1 < cleaned.size() && cleaned[j] == ']' && cleaned[j + 1] == ' ')
            found = std::string(cleaned.substr(pos + 2, j - pos - 2));
    }
    return found;
}

// Falls back to the whole text, untrimmed, when there is no "]" or only white space after the last
// one.
inline std::string message(std::string_view cleaned) {
    const std::size_t bracket = cleaned.rfind(']');
    if (bracket != std::string_view::npos) {
        const std::string_view trimmed = trim_unicode_white_space(cleaned.substr(bracket + 1));
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    return std::string(cleaned);
}

}  // namespace morvel::reference
