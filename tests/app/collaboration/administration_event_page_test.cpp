/*
 * Tests the rules check_event_page applies to a page of numbered events: rising order, number
 * range, agreement between cursor and list, and page size. One helper fills the page's header
 * fields, the other turns bare numbers into events and passes a function that reads an event's
 * position, so no real event type is needed. The table looks at acceptance and the error; the
 * values an accepted page carries are compared after it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/collaboration/administration/event_page_check.hpp"

namespace morvel {
namespace {

// The least an event needs for this check; the equality lets a whole returned list be compared at
// once.
struct Positioned {
    std::uint64_t position = 0;
    friend bool operator==(const Positioned&, const Positioned&) = default;
};

WirePage page(bool has_more, std::optional<std::string> next_after,
              std::optional<std::string> revision = std::nullopt) {
    WirePage out;
    out.has_more = has_more;
    out.next_after = std::move(next_after);
    out.revision = std::move(revision);
    return out;
}

// The cursor passed as after is the one the request was sent with, not the page's own next_after.
auto check(const WirePage& page, const std::vector<std::uint64_t>& positions,
           std::optional<std::string> after) {
    std::vector<Positioned> events;
    for (const std::uint64_t p : positions) {
        events.push_back({p});
    }
    return check_event_page(page, std::move(events), std::move(after),
                            [](const Positioned& e) { return e.position; });
}

TEST(AdministrationEventPage, PositionsCursorsAndRevision) {
    const std::optional<std::string> none;
    // The largest signed 64-bit value. Positions are held unsigned, so max + 1 does not overflow
    // and reaches the check as a number out of range.
    const std::uint64_t max = 9223372036854775807ULL;
    // A request cursor is compared by value, so "007" lets position 8 pass. next_after must be the
    // exact text of the last position, so "014" is refused after 14.
    const struct {
        const char* name;
        WirePage page;
        std::vector<std::uint64_t> positions;
        std::optional<std::string> after;
        bool passes;
    } cases[] = {
        {"rising after the cursor", page(true, "15"), {11, 12, 15}, "10", true},
        {"cursor with leading zeros compared by value", page(false, none), {8}, "007", true},
        {"no cursor, one event anywhere", page(false, none), {0}, none, true},
        {"no cursor, the largest position", page(false, none), {max}, none, true},
        {"empty last page", page(false, none), {}, "10", true},
        {"empty page, cursor of 20 digits never compared",
         page(false, none),
         {},
         "00000000000000000001",
         true},
        {"at the cursor", page(false, none), {10, 12}, "10", false},
        {"repeated position", page(false, none), {11, 11}, "10", false},
        {"falling without a cursor", page(false, none), {5, 3}, none, false},
        {"next_after with leading zeros", page(true, "014"), {14}, "10", false},
        {"next_after not the last position", page(true, "13"), {12, 14}, none, false},
        {"cursor of 20 digits", page(false, none), {11}, "00000000000000000010", false},
        {"cursor with a letter", page(false, none), {11}, "1a", false},
        {"cursor with a sign", page(false, none), {11}, "+1", false},
        {"position beyond the signed range", page(false, none), {max + 1}, "1", false},
        {"empty page with has_more", page(true, "10"), {}, "10", false},
        {"has_more without next_after", page(true, none), {11}, "10", false},
        {"next_after without has_more", page(false, "11"), {11}, "10", false},
        {"revision of letters", page(false, none, "abc"), {1}, none, false},
        {"revision beyond the signed range",
         page(false, none, "9223372036854775808"),
         {1},
         none,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto accepted = check(c.page, c.positions, c.after);
        EXPECT_EQ(accepted.ok(), c.passes);
        if (!accepted.ok()) {
            EXPECT_EQ(accepted.error(), kAdministrationPageError);
        }
    }

    // A revision may have leading zeros and is returned as a number: "0042" becomes 42.
    auto accepted = check(page(true, "15", "0042"), {11, 12, 15}, "10");
    ASSERT_TRUE(accepted.ok());
    EXPECT_EQ(accepted->revision, 42u);
    EXPECT_EQ(accepted->events, (std::vector<Positioned>{{11}, {12}, {15}}));
    EXPECT_EQ(accepted->next_after, "15");
    EXPECT_EQ(accepted->after, "10");
    // Without events there is nothing to compare the cursor with, so even "x" is accepted and
    // handed back unchanged.
    EXPECT_EQ(check(page(false, none), {}, "x")->after, "x");
}

TEST(AdministrationEventPage, AtMostSixtyFourEvents) {
    std::vector<std::uint64_t> positions;
    for (std::uint64_t p = 1; p <= 64; ++p) {
        positions.push_back(p);
    }
    EXPECT_TRUE(check(page(true, "64"), positions, std::nullopt).ok());
    // next_after names the last position in both calls, so the count alone decides: 64 events pass
    // and 65 do not.
    positions.push_back(65);
    EXPECT_FALSE(check(page(true, "65"), positions, std::nullopt).ok());
}

}  // namespace
}  // namespace morvel
