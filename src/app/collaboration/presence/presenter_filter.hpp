// The filter that a presentation carries beside its location: the remote view keeps it as a
// search text and a level set, the service exchanges it as wire Filters. Both directions, and
// the bounds every presenter filter must keep, sent or received.
#pragma once

#include <string>

#include "app/collaboration/presence_error.hpp"
#include "app/wire/presence/filters.hpp"
#include "domain/log/log_level.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr std::size_t kPresenterQueryMaxChars = 512;
inline constexpr char kPresenterFilterBoundText[] =
    "Presenter filters support at most 512 characters without controls and six distinct levels.";

struct PresenterFilterKey {
    std::string search_text;
    LogLevelSet levels;

    // Texts equal byte for byte and the same six-bit level sets.
    friend bool operator==(const PresenterFilterKey& a, const PresenterFilterKey& b) {
        return a.search_text == b.search_text &&
               (a.levels.bits & LogLevelSet::all().bits) == (b.levels.bits & LogLevelSet::all().bits);
    }
};

// The query as the search text; a level's bit is set when the list names it at least once.
PresenterFilterKey presenter_filter_key(const Filters& filters);

// The search text as the query and the set levels in ascending bit order, checked.
Result<Filters, PresenceError> build_presenter_filters(const PresenterFilterKey& key);

// At most 512 characters (Unicode scalar values, not bytes), none below U+0020 or from U+007F
// to U+009F, and no level listed twice (so at most six). Every refusal is kind 21 with
// kPresenterFilterBoundText; bytes that are not UTF-8 are refused the same way.
Result<void, PresenceError> check_presenter_filter(const Filters& filters);

}  // namespace morvel
