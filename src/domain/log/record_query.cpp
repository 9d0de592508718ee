#include "domain/log/record_query.hpp"

#include <functional>

#include "support/text_rules.hpp"

namespace morvel {

std::string search_query_of(std::string_view search_text) {
    return unicode_lower_case(trim_unicode_white_space(search_text));
}

namespace {

// Whether `text`, lower-cased, contains `query`. The Unicode lower case of ASCII text only
// maps A-Z, so ASCII text is folded byte by byte into `scratch`; text with any other byte
// (including invalid UTF-8) takes the full Unicode lower case. `ascii` tells which it was.
bool lower_case_contains(std::string_view text, std::string_view query, std::string& scratch,
                         bool& ascii) {
    // Two plain passes over the bytes, which the compiler runs many bytes at a time.
    unsigned char high = 0;
    for (const char c : text)
        high |= static_cast<unsigned char>(c);
    ascii = high < 0x80;
    if (!ascii)
        return unicode_lower_case(text).find(query) != std::string::npos;
    scratch.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned c = static_cast<unsigned char>(text[i]);
        scratch[i] = static_cast<char>(c - 'A' < 26u ? c + ('a' - 'A') : c);
    }
    return std::string_view(scratch).find(query) != std::string_view::npos;
}

// Whether `part` is a piece of `whole` itself (the same bytes in memory, not a copy).
bool is_piece_of(std::string_view part, std::string_view whole) {
    const std::less<const char*> before;
    return !before(part.data(), whole.data()) &&
           !before(whole.data() + whole.size(), part.data() + part.size());
}

}  // namespace

bool record_matches_query(const LogRecord& record, std::string_view query) {
    std::string scratch;
    return record_matches_query(record, query, scratch);
}

bool record_matches_query(const LogRecord& record, std::string_view query, std::string& scratch) {
    if (query.empty()) {
        return true;
    }
    bool ascii = false;
    if (lower_case_contains(record.raw(), query, scratch, ascii))
        return true;
    // A message that is a piece of an ASCII line lower-cases to a piece of the line's lower case,
    // which does not contain the query either.
    if (ascii && is_piece_of(record.message(), record.raw()))
        return false;
    return lower_case_contains(record.message(), query, scratch, ascii);
}

}  // namespace morvel
