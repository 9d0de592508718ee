/*
 * Turns a typed search text into a query and tests records against it and the level toggles; a
 * query not made by search_query_of, such as ERROR in capitals, finds nothing in the lower-cased
 * texts.
 */
#include "app/session/record_filter.hpp"

#include "support/text_rules.hpp"

namespace morvel {

std::string search_query_of(std::string_view search_text) {
    return unicode_lower_case(trim_unicode_white_space(search_text));
}

bool record_passes_levels(const LogRecord& record, bool show_info, bool show_warn,
                          bool show_error) {
    switch (record.level) {
        case LogLevel::Error:
            return show_error;
        case LogLevel::Warn:
            return show_warn;
        case LogLevel::Info:
            return show_info;
        case LogLevel::Debug:
        case LogLevel::Verbose:
        case LogLevel::Log:
            return true;
    }
    // Reached only by a level value outside the enum, which then passes as Debug does.
    return true;
}

bool record_matches_query(const LogRecord& record, std::string_view query) {
    if (query.empty()) {
        return true;
    }
    return unicode_lower_case(record.raw).find(query) != std::string::npos ||
           unicode_lower_case(record.message).find(query) != std::string::npos;
}

}  // namespace morvel
