#include "domain/log/log_record.hpp"

#include <array>
#include <cstring>
#include <span>

#include <string.h>

#include "framing/ascii_scan.hpp"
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

// The level words, in the order in which they decide: the first word of this list found
// anywhere in the line gives the level.
struct LevelWord {
    std::string_view lower;
    LogLevel level;
};
constexpr std::array<LevelWord, 6> kLevelWords = {{
    {"error", LogLevel::Error},
    {"warn", LogLevel::Warn},
    {"info", LogLevel::Info},
    {"debug", LogLevel::Debug},
    {"verbose", LogLevel::Verbose},
    {"trace", LogLevel::Verbose},
}};

// For every byte, 1 + the index of the level word that starts with it (either case), else 0.
struct FirstLetterTable {
    std::uint8_t word[256];
};
constexpr FirstLetterTable make_first_letter_table() {
    FirstLetterTable table{};
    for (std::size_t k = 0; k < kLevelWords.size(); ++k) {
        const char lower = kLevelWords[k].lower[0];
        table.word[static_cast<unsigned char>(lower)] = static_cast<std::uint8_t>(k + 1);
        table.word[static_cast<unsigned char>(lower - 'a' + 'A')] =
            static_cast<std::uint8_t>(k + 1);
    }
    return table;
}
constexpr FirstLetterTable kFirstLetter = make_first_letter_table();

// Whether text[at...] spells `lower` ignoring ASCII case. OR-ing 0x20 maps exactly the two
// cases of a letter onto its lower-case form, and no other byte onto a letter.
bool spells_at(std::string_view text, std::size_t at, std::string_view lower) {
    if (text.size() - at < lower.size())
        return false;
    for (std::size_t k = 1; k < lower.size(); ++k) {
        if ((static_cast<unsigned char>(text[at + k]) | 0x20) !=
            static_cast<unsigned char>(lower[k]))
            return false;
    }
    return true;
}

// Three-byte prefixes of the level words, folded to lower case, tested 16 positions at a time
// so that the byte-by-byte check runs only where a word may start.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

Bytes16 load16(const char* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
Bytes16 splat(unsigned char c) {
    Bytes16 v;
    for (int i = 0; i < 16; ++i)
        v[i] = c;
    return v;
}
bool any_set(Bytes16 v) {
    std::uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// The first index (in kLevelWords) of a word that occurs in `text`, or kLevelWords.size().
std::size_t first_level_word(std::string_view text) {
    std::size_t best = kLevelWords.size();
    const auto try_at = [&](std::size_t at) {
        const std::size_t k = kFirstLetter.word[static_cast<unsigned char>(text[at])];
        if (k != 0 && k - 1 < best && spells_at(text, at, kLevelWords[k - 1].lower))
            best = k - 1;
    };
    const std::size_t n = text.size();
    if (n < 18) {
        for (std::size_t i = 0; i < n && best != 0; ++i)
            try_at(i);
        return best;
    }
    const Bytes16 fold = splat(0x20);
    const Bytes16 first[6] = {splat('e'), splat('w'), splat('i'),
                              splat('d'), splat('v'), splat('t')};
    const Bytes16 second[6] = {splat('r'), splat('a'), splat('n'),
                               splat('e'), splat('e'), splat('r')};
    const Bytes16 third[6] = {splat('r'), splat('r'), splat('f'),
                              splat('b'), splat('r'), splat('a')};
    // Chunks of 16 starting positions; the last chunk ends where the last three bytes begin
    // and may overlap the one before (a word needs at least four bytes).
    for (std::size_t i = 0;; i += 16) {
        const bool last = i + 18 >= n;
        if (last)
            i = n - 18;
        const Bytes16 a = load16(text.data() + i) | fold;
        const Bytes16 b = load16(text.data() + i + 1) | fold;
        const Bytes16 c = load16(text.data() + i + 2) | fold;
        Bytes16 hit = splat(0);
        for (int k = 0; k < 6; ++k)
            hit |= reinterpret_cast<Bytes16>((a == first[k]) & (b == second[k]) & (c == third[k]));
        if (any_set(hit)) {
            for (std::size_t j = 0; j < 16; ++j) {
                if (hit[j] != 0)
                    try_at(i + j);
            }
            if (best == 0)
                return best;
        }
        if (last)
            return best;
    }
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

bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_well_formed(std::string_view text) {
    return is_all_ascii(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) ||
           is_valid_utf8(text);
}

// The text without Unicode white space at either end. ASCII white space comes off byte by
// byte; the Unicode rule runs only where an end reaches a byte beyond ASCII.
std::string_view trim_message(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_ascii_space(text[begin]))
        ++begin;
    while (end > begin && is_ascii_space(text[end - 1]))
        --end;
    text = text.substr(begin, end - begin);
    if (!text.empty() && (static_cast<unsigned char>(text.front()) >= 0x80 ||
                          static_cast<unsigned char>(text.back()) >= 0x80)) {
        return trim_unicode_white_space(text);
    }
    return text;
}

}  // namespace

std::uint64_t log_record_text_bytes(const LogRecord& record) {
    std::uint64_t bytes = saturating_add(record.timestamp.size(), record.message.size());
    bytes = saturating_add(bytes, record.raw.size());
    return record.tag ? saturating_add(bytes, record.tag->size()) : bytes;
}

LogRecord build_log_record(std::uint64_t id, std::string display_text) {
    LogRecord record;
    record.id = id;
    record.timestamp = kUnknownTimestamp;
    // The line is copied only when a colour code has to come out of it.
    std::string cleaned_copy;
    std::string_view cleaned = display_text;
    if (std::memchr(display_text.data(), kEsc, display_text.size()) != nullptr) {
        cleaned_copy = clean_log_line(display_text);
        cleaned = cleaned_copy;
    }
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
    const void* found = cleaned.empty() ? nullptr : ::memrchr(cleaned.data(), ']', cleaned.size());
    if (found != nullptr) {
        const std::size_t bracket = static_cast<std::size_t>(static_cast<const char*>(found) -
                                                             cleaned.data());
        const std::string_view after = cleaned.substr(bracket + 1);
        // Display texts are always valid UTF-8; anything else is kept whole rather than trimmed
        // by guesswork.
        if (is_well_formed(after)) {
            const std::string_view trimmed = trim_message(after);
            if (!trimmed.empty())
                return std::string(trimmed);
        }
    }
    return std::string(cleaned);
}

LogLevel parse_log_level(std::string_view cleaned) {
    const std::size_t word = first_level_word(cleaned);
    return word < kLevelWords.size() ? kLevelWords[word].level : LogLevel::Log;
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
