#include "domain/log/log_record.hpp"

#include <array>
#include <cstring>

#include "support/counter.hpp"
#include "support/text_rules.hpp"
#include "support/utf8.hpp"

namespace morvel {

namespace {

constexpr char kEsc = '\x1B';

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether the upper-case form of `text` (ASCII letters only) contains `word` (upper case).
bool contains_word(std::string_view text, std::string_view word) {
    if (word.size() > text.size())
        return false;
    const char first = word[0];
    const char first_lower = static_cast<char>(first - 'A' + 'a');
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        if (text[i] != first && text[i] != first_lower)
            continue;
        std::size_t k = 1;
        while (k < word.size() && ascii_upper(text[i + k]) == word[k])
            ++k;
        if (k == word.size())
            return true;
    }
    return false;
}

// The length of the colour code that starts at text[pos] (an ESC), or 0 when there is none.
std::size_t colour_code_length(std::string_view text, std::size_t pos) {
    if (pos + 1 >= text.size() || text[pos + 1] != '[')
        return 0;
    for (std::size_t i = pos + 2; i < text.size(); ++i) {
        const char c = text[i];
        if (c == 'm')
            return i + 1 - pos;
        if (!is_ascii_digit(c) && c != ';')
            return 0;
    }
    return 0;
}

}  // namespace

std::uint64_t log_record_text_bytes(const LogRecord& record) {
    std::uint64_t bytes = saturating_add(record.timestamp.size(), record.message.size());
    bytes = saturating_add(bytes, record.raw.size());
    return record.tag ? saturating_add(bytes, record.tag->size()) : bytes;
}

LogRecord build_log_record(std::uint64_t id, std::string display_text) {
    const std::string cleaned = clean_log_line(display_text);
    LogRecord record;
    record.id = id;
    record.timestamp = kUnknownTimestamp;
    record.level = parse_log_level(cleaned);
    record.tag = parse_log_tags(cleaned);
    record.message = take_log_message(cleaned);
    record.raw = std::move(display_text);
    return record;
}

std::string clean_log_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;  // text before this has been copied or removed
    std::size_t pos = text.find(kEsc);
    while (pos != std::string_view::npos) {
        const std::size_t length = colour_code_length(text, pos);
        if (length != 0) {
            out.append(text, copied, pos - copied);
            copied = pos + length;
            pos = text.find(kEsc, copied);
        } else {
            // No colour code: the ESC (and a following "[") stay, and the scan goes on after
            // them.
            const bool bracket = pos + 1 < text.size() && text[pos + 1] == '[';
            pos = text.find(kEsc, pos + (bracket ? 2 : 1));
        }
    }
    out.append(text, copied);
    return out;
}

std::optional<std::string> parse_log_tags(std::string_view cleaned) {
    std::optional<std::string_view> tag;
    std::size_t pos = cleaned.find("][");
    while (pos != std::string_view::npos) {
        const std::size_t start = pos + 2;
        std::size_t end = start;
        if (end < cleaned.size() && is_ascii_letter(cleaned[end])) {
            while (end < cleaned.size() && is_identifier_char(cleaned[end]))
                ++end;
            if (end + 1 < cleaned.size() && cleaned[end] == ']' && cleaned[end + 1] == ' ') {
                tag = cleaned.substr(start, end - start);
            }
        }
        // An identifier holds no "]", so the next occurrence starts at or after its end.
        pos = cleaned.find("][", end > start ? end : pos + 1);
    }
    if (!tag)
        return std::nullopt;
    return std::string(*tag);
}

std::string take_log_message(std::string_view cleaned) {
    const std::size_t bracket = cleaned.rfind(']');
    if (bracket != std::string_view::npos) {
        const std::string_view after = cleaned.substr(bracket + 1);
        // Display texts are always valid UTF-8; anything else is kept whole rather than trimmed
        // by guesswork.
        if (is_valid_utf8(after)) {
            const std::string_view trimmed = trim_unicode_white_space(after);
            if (!trimmed.empty())
                return std::string(trimmed);
        }
    }
    return std::string(cleaned);
}

LogLevel parse_log_level(std::string_view cleaned) {
    struct Word {
        std::string_view text;
        LogLevel level;
    };
    static constexpr std::array<Word, 6> kWords = {{
        {"ERROR", LogLevel::Error},
        {"WARN", LogLevel::Warn},
        {"INFO", LogLevel::Info},
        {"DEBUG", LogLevel::Debug},
        {"VERBOSE", LogLevel::Verbose},
        {"TRACE", LogLevel::Verbose},
    }};
    for (const Word& word : kWords) {
        if (contains_word(cleaned, word.text))
            return word.level;
    }
    return LogLevel::Log;
}

std::string format_log_export_line(std::string_view time, LogLevel level, std::string_view text) {
    const std::string_view tag = log_level_tag(level);
    std::string line;
    line.reserve(time.size() + text.size() + 9);
    line += '[';
    line += time;
    line += "] [";
    line += tag;
    line += "] ";
    line += text;
    return line;
}

}  // namespace morvel
