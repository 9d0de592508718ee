/*
 * Converts a presenter filter between the wire's level list and the key's level set, and checks
 * its bounds. The way to the key drops the order and repetition of levels; the way back runs the
 * check before handing the filter out.
 */
#include "app/collaboration/presence/presenter_filter.hpp"

#include "support/text_rules.hpp"
#include "support/utf8.hpp"

namespace morvel {

PresenterFilterKey presenter_filter_key(const Filters& filters) {
    PresenterFilterKey key{filters.query, LogLevelSet{}};
    for (LogLevel level : filters.levels) {
        key.levels.insert(level);
    }
    return key;
}

Result<Filters, PresenceError> build_presenter_filters(const PresenterFilterKey& key) {
    Filters filters{key.search_text, {}};
    for (LogLevel level : kLogLevels) {
        if (key.levels.contains(level)) {
            filters.levels.push_back(level);
        }
    }
    if (auto checked = check_presenter_filter(filters); !checked) {
        return err(std::move(checked).error());
    }
    return filters;
}

Result<void, PresenceError> check_presenter_filter(const Filters& filters) {
    const auto refused = [] { return err(PresenceError::message(kPresenterFilterBoundText)); };
    const std::string_view query = filters.query;
    // Encoding is tested first, so the character count and the control scan see only well-formed
    // UTF-8.
    if (!is_valid_utf8(query) || utf8_char_count(query) > kPresenterQueryMaxChars ||
        has_control_character(query)) {
        return refused();
    }
    // The set remembers what the list has named so far: a list A, B, A is refused at its third
    // entry.
    LogLevelSet seen;
    for (LogLevel level : filters.levels) {
        if (seen.contains(level)) {
            return refused();
        }
        seen.insert(level);
    }
    return {};
}

}  // namespace morvel
