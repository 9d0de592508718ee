// The checks of an audit or activity page: at most 64 events, a cursor that agrees with
// has_more, positions strictly increasing from the request's cursor, a next_after that is the
// last position's text, and a revision that is a decimal coordinate when present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/collaboration/administration/administration_events.hpp"
#include "app/collaboration/service_error.hpp"
#include "app/wire/administration/administration_items.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr std::size_t kEventsPerPage = 64;

inline constexpr ServiceError kAdministrationPageError =
    ServiceError::invalid("The service returned an invalid or mismatched administration page.");

template <class Event>
struct AcceptedEventPage {
    std::optional<std::uint64_t> revision;
    std::vector<Event> events;
    std::optional<std::string> next_after;  // as received
    std::optional<std::string> after;       // the request's cursor, unchanged

    friend bool operator==(const AcceptedEventPage&, const AcceptedEventPage&) = default;
};

// The checks over the events' positions (an audit event's revision, an activity event's
// sequence), in the order received. Result: the page's revision read as a coordinate.
//
// The request's `after` is compared by value (007 is 7), next_after by text (it must be the
// last position written without leading zeros).
Result<std::optional<std::uint64_t>, ServiceError> check_event_positions(
    const WirePage& page, std::span<const std::uint64_t> positions,
    const std::optional<std::string>& after);

// check_event_positions over `events`, which were read from the page's `events`;
// `position(event)` is the event's place in its log. The events and the cursor come back in
// the result, or are dropped with the page.
template <class Event, class Position>
Result<AcceptedEventPage<Event>, ServiceError> check_event_page(const WirePage& page,
                                                                std::vector<Event> events,
                                                                std::optional<std::string> after,
                                                                Position position) {
    if (events.size() > kEventsPerPage) {
        return err(kAdministrationPageError);
    }
    std::vector<std::uint64_t> positions;
    positions.reserve(events.size());
    for (const Event& event : events) {
        positions.push_back(position(event));
    }
    auto revision = check_event_positions(page, positions, after);
    if (!revision) {
        return err(revision.error());
    }
    return AcceptedEventPage<Event>{revision.value(), std::move(events), page.next_after,
                                    std::move(after)};
}

// The checks of an audit page (positions are revisions) and of an activity page (positions are
// sequences).
Result<AcceptedEventPage<AuditEvent>, ServiceError> check_admin_page_items(
    const WirePage& page, std::vector<AuditEvent> events, std::optional<std::string> after);
Result<AcceptedEventPage<ActivityEvent>, ServiceError> check_admin_page_cursor(
    const WirePage& page, std::vector<ActivityEvent> events, std::optional<std::string> after);

}  // namespace morvel
