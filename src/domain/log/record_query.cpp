#include "domain/log/record_query.hpp"

#include "support/text_rules.hpp"

namespace morvel {

std::string search_query_of(std::string_view search_text) {
    return unicode_lower_case(trim_unicode_white_space(search_text));
}

namespace {

// Whether `text`, lower-cased, contains `query`. The Unicode lower case of ASCII text only
// maps A-Z, so ASCII text is folded byte by byte into `scratch`; text with any other byte
// (including invalid UTF-8) takes the full Unicode lower case.
bool lower_case_contains(std::string_view text, std::string_view query, std::string& scratch) {
    scratch.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80)
            return unicode_lower_case(text).find(query) != std::string::npos;
        scratch[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return std::string_view(scratch).find(query) != std::string_view::npos;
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
    return lower_case_contains(record.raw(), query, scratch) ||
           lower_case_contains(record.message(), query, scratch);
}

}  // namespace morvel
