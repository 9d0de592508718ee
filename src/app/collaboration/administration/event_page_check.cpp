/*
 * Checks one page of events against its paging data and the cursor it was asked for with. The
 * rules work on bare position numbers, so they do not depend on the event type. The two typed
 * functions differ in the field they hand to check_event_page as the position. A broken rule
 * refuses the whole page.
 */
#include "app/collaboration/administration/event_page_check.hpp"

#include "app/wire/decimal_coordinate.hpp"

namespace morvel {

Result<std::optional<std::uint64_t>, ServiceError> check_event_positions(
    const WirePage& page, std::span<const std::uint64_t> positions,
    const std::optional<std::string>& after) {
    const auto refuse = [] { return err(kAdministrationPageError); };
    if (positions.size() > kEventsPerPage) {
        return refuse();
    }
    // An empty page cannot announce more, since it has no last position to continue from.
    if (page.has_more != page.next_after.has_value() || (positions.empty() && page.has_more)) {
        return refuse();
    }
    // Starting from the request's cursor makes the first event lie beyond it: after "7", positions
    // 8, 9 pass, while 7, 8 or 8, 8 are refused.
    std::optional<std::string> previous = after;
    for (const std::uint64_t position : positions) {
        std::string text = std::to_string(position);
        if (previous) {
            auto bound = parse_decimal_coordinate(*previous);
            if (!bound || position > kDecimalCoordinateMax || bound.value() >= position) {
                return refuse();
            }
        }
        previous = std::move(text);
    }
    // The next cursor must be the last position's exact decimal text, or the following page could
    // skip or repeat events.
    if (page.next_after && page.next_after != previous) {
        return refuse();
    }
    // A missing revision is accepted as none; an unparsable one refuses the page.
    if (!page.revision) {
        return std::optional<std::uint64_t>();
    }
    auto revision = parse_decimal_coordinate(*page.revision);
    if (!revision) {
        return refuse();
    }
    return std::optional<std::uint64_t>(revision.value());
}

Result<AcceptedEventPage<AuditEvent>, ServiceError> check_admin_page_items(
    const WirePage& page, std::vector<AuditEvent> events, std::optional<std::string> after) {
    return check_event_page(page, std::move(events), std::move(after),
                            [](const AuditEvent& event) { return event.revision; });
}

// Activity is ordered by sequence, not by revision as audit events are.
Result<AcceptedEventPage<ActivityEvent>, ServiceError> check_admin_page_cursor(
    const WirePage& page, std::vector<ActivityEvent> events, std::optional<std::string> after) {
    return check_event_page(page, std::move(events), std::move(after),
                            [](const ActivityEvent& event) { return event.sequence; });
}

}  // namespace morvel
