// Indexed history search: one page of hits over a whole remote recording from the service's
// index, on the "morvel-history-search" worker. Each further page is a new run with the
// cursor of the held page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app/collaboration/investigation/investigation_call.hpp"
#include "app/wire/principal.hpp"

namespace morvel {

inline constexpr char kHistorySearchWorkerName[] = "morvel-history-search";
inline constexpr char kNoIndexedSearchText[] =
    "This service does not provide indexed search for this recording.";

struct HistorySearchRequest {
    std::optional<std::uint64_t> after;    // hits above this row; none for a first page
    std::optional<std::uint64_t> through;  // fixed by the first page; none for a first page
    std::string words;                     // trimmed, checked by the command
    SharedInvestigationScope scope;
    platform::OsSeam os;
    ServiceClientWaits waits;
};

using SharedHistoryPage = std::shared_ptr<const HistoryPage>;
using HistorySearchAnswer = std::variant<SharedHistoryPage, InvestigationError>;

// The request body: "query", then "after" and "through" as decimal strings when present.
std::string encode_history_search_body(const HistorySearchRequest& request);

// A hit text as shown: the short escapes and \u{hex} for what is not printable; a combining
// character is escaped only at the very start of the text.
std::string escape_history_hit_text(std::string_view text);

// The body of the search worker: POST v1/recordings/{id}/search and the checked page with its
// hit texts escaped. A 404 reads the recording again: still the same and viewable gives
// "This service does not provide indexed search for this recording.", otherwise AccessDenied.
// Kind 19 once `cancel` is raised.
HistorySearchAnswer search_recording_history(const HistorySearchRequest& request,
                                             const SharedCancelFlag& cancel);

}  // namespace morvel
