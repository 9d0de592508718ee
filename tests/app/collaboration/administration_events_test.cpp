/*
 * Tests how the JSON events of a page become typed audit and activity records. Builders join event
 * text from parts, event_values decodes a page wrapped round that text, and read_audit_events or
 * read_activity_events turns the values into records or refuses them. The tables vary parts of an
 * event, and both the object form and the array form are read. Order between events is not a
 * matter of reading: the last test passes its records on to check_admin_page_cursor, which finds
 * the repeat.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/collaboration/administration/administration_events.hpp"
#include "app/collaboration/administration/event_page_check.hpp"
#include "app/wire/administration/administration_items.hpp"

namespace morvel {
namespace {

const std::string kId = "0123456789abcdef0123456789abcdef";
// The identifier with its JSON quotes, ready to be joined into event text. It is built from kId
// and has to stay below it, since objects at this level are initialized in order.
const std::string kQ = "\"" + kId + "\"";

// The events of a page whose `events` array holds `events_json`.
std::vector<WireValue> event_values(const std::string& events_json) {
    // Events go through the page decoder, so a case must be well-formed JSON even when the event
    // in it is to be refused.
    auto page = decode_wire_page(R"({"has_more":false,"events":[)" + events_json + "]}");
    EXPECT_TRUE(page.ok()) << page.error().message;
    // After a failed decode, which the expectation has already reported, the caller gets an empty
    // list.
    return page.ok() && page->events ? std::move(*page->events) : std::vector<WireValue>{};
}

// The parameters are raw JSON, quotes included, so a case can pass a number, null or a repeated
// key. extra stands just before the closing brace and must bring its own leading comma.
std::string audit(const std::string& revision = R"("1")", const std::string& kind = R"("member")",
                  const std::string& before = R"({"active":true,"can_manage":false})",
                  const std::string& after = R"({"can_manage":true,"active":true})",
                  const std::string& extra = "") {
    return R"({"mutation_id":)" + kQ + R"(,"revision":)" + revision +
           R"(,"occurred_unix_micros":"1700000000000000","actor_principal_id":)" + kQ +
           R"(,"target_kind":)" + kind + R"(,"target_id":)" + kQ + R"(,"subject_principal_id":)" +
           kQ + R"(,"before":)" + before + R"(,"after":)" + after + extra + "}";
}

TEST(AuditEvents, ReadingAndRules) {
    // The array form holds the same nine values by position, in the order in which audit writes
    // its keys. The last object contains no comma, so cutting at the last comma of the text
    // removes exactly the ninth value.
    const std::string audit_array = "[" + kQ + R"(,"7","1",)" + kQ + R"(,"presenter_grant",)" + kQ +
                                    "," + kQ + R"(,{"can_present":false},{"can_present":true}])";
    // Unknown keys of an event are ignored, even when repeated, but a known key given twice is
    // refused. The before and after states are stricter: they hold exactly the flags of the target
    // kind, each once and as a boolean. Revision "00001" passes as 1, while "0" is refused.
    const struct {
        const char* name;
        std::string event;
        bool accepted;
    } cases[] = {
        {"object with unknown keys",
         audit(R"("1")", R"("member")", R"({"active":true,"can_manage":false})",
               R"({"can_manage":true,"active":true})", R"(,"note":{"x":[1]},"note":2)"),
         true},
        {"array of nine", audit_array, true},
        {"array of eight", audit_array.substr(0, audit_array.rfind(',')) + "]", false},
        {"array of ten", audit_array.substr(0, audit_array.size() - 1) + ",null]", false},
        {"revision twice",
         audit(R"("1")", R"("member")", R"({"active":true,"can_manage":false})",
               R"({"can_manage":true,"active":true})", R"(,"revision":"2")"),
         false},
        {"without subject", R"({"mutation_id":)" + kQ + "}", false},
        {"revision 0", audit(R"("0")"), false},
        {"revision with leading zeros", audit(R"("00001")"), true},
        {"revision as a number", audit("1"), false},
        {"unknown target kind", audit(R"("1")", R"("organization")"), false},
        {"after with a third key",
         audit(R"("1")", R"("member")", R"({"active":true,"can_manage":false})",
               R"({"active":true,"can_manage":false,"x":true})"),
         false},
        {"after without can_manage",
         audit(R"("1")", R"("member")", R"({"active":true,"can_manage":false})",
               R"({"active":true})"),
         false},
        {"flag as a string",
         audit(R"("1")", R"("member")", R"({"active":true,"can_manage":false})",
               R"({"active":"true","can_manage":false})"),
         false},
        {"flag repeated instead of another",
         audit(R"("1")", R"("member")", R"({"active":true,"active":false})",
               R"({"active":true,"can_manage":false})"),
         false},
        {"presenter before null",
         audit(R"("1")", R"("presenter_grant")", "null", R"({"can_present":true})"), false},
        {"a string", R"("event")", false},
        {"a number", "3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto events = read_audit_events(event_values(c.event));
        EXPECT_EQ(events.ok(), c.accepted);
        if (!events.ok()) {
            EXPECT_EQ(events.error(), kAdministrationPageError);
        }
    }

    // The array form is read again to see that each position lands in its own field, with revision
    // "7" as the number 7.
    auto events = read_audit_events(event_values(audit_array));
    ASSERT_TRUE(events.ok());
    const AuditEvent& event = events->front();
    EXPECT_EQ(event.revision, 7u);
    EXPECT_EQ(event.target_kind, "presenter_grant");
    EXPECT_EQ(event.before().size(), 1u);
    // A presenter state has a single flag, so its first member is can_present.
    EXPECT_FALSE((*event.before().begin()).boolean());
    EXPECT_TRUE((*event.after().begin()).boolean());
    EXPECT_EQ(event.before_json, R"({"can_present":false})");
    EXPECT_EQ(event.after_json, R"({"can_present":true})");
}

TEST(AuditEvents, TheStatesAsCompactJsonKeepTheServicesKeyOrder) {
    // The two states list their keys in different orders. Spaces go when the text is made compact,
    // but neither state is sorted.
    auto events = read_audit_events(event_values(
        audit(R"("1")", R"("member")", R"({ "active" : true, "can_manage" : false })",
              R"({"can_manage":true,"active":true})")));
    ASSERT_TRUE(events.ok());
    EXPECT_EQ(events->front().before_json, R"({"active":true,"can_manage":false})");
    EXPECT_EQ(events->front().after_json, R"({"can_manage":true,"active":true})");
}

// kind and sequence are put in quotes here, while members is raw JSON that is either empty or
// starts with a comma.
std::string activity(const std::string& kind, const std::string& members,
                     const std::string& sequence = "3") {
    return R"({"event_id":)" + kQ + R"(,"sequence":")" + sequence +
           R"(","occurred_unix_micros":"5",)"
           R"("actor_principal_id":)" +
           kQ + R"(,"recording_id":)" + kQ + R"(,"event_kind":")" + kind + "\"" + members + "}";
}

// Three fields an activity event is refused without; the first cases below leave them out one at a
// time.
const std::string kCounted = R"(,"through_ordinal":"4","total_bytes":"10","complete":true)";

// Adds an export to the counted fields. The defaults span sequences 1 to 10000, which leaves room
// for cases that vary only the counts. Numbers are written as quoted strings.
std::string with_export(const std::string& loaded, const std::string& count,
                        const std::string& first = "1", const std::string& last = "10000",
                        const std::string& phase = "before_write",
                        const std::string& parser = "morvel-line-v1") {
    return kCounted + R"(,"export":{"operation_id":)" + kQ + R"(,"phase":")" + phase +
           R"(","stream_id":)" + kQ + R"(,"epoch":"2","parser_version":")" + parser +
           R"(","first_loaded_record_sequence":")" + first +
           R"(","last_loaded_record_sequence":")" + last + R"(","loaded_record_count":")" + loaded +
           R"(","record_count":")" + count + R"("})";
}

TEST(ActivityEvents, ReadingAndRules) {
    const std::string max = "9223372036854775807";
    // Export numbers are checked against one another. Sequences 5 to 6 have room for two records,
    // so 3 loaded are refused; a count of 6 exceeds 5 loaded; 10001 loaded are too many even
    // though 1 to 20000 would hold them. An export is required by filtered_export_authorized and
    // refused on download_created. Ordinals must be strings of plain digits, and twenty digits are
    // refused even when their value is 1.
    const struct {
        const char* name;
        std::string event;
        bool accepted;
    } cases[] = {
        {"shared with its counts", activity("recording_shared", kCounted), true},
        {"without through_ordinal",
         activity("recording_shared", R"(,"total_bytes":"10","complete":true)"), false},
        {"without total_bytes",
         activity("recording_shared", R"(,"through_ordinal":"4","complete":null)"), false},
        {"without complete",
         activity("recording_shared", R"(,"through_ordinal":"4","total_bytes":"10")"), false},
        {"unknown kind", activity("recording_deleted", kCounted), false},
        {"sequence 0", activity("recording_shared", kCounted, "0"), false},
        {"download with an export", activity("download_created", with_export("1", "1")), false},
        {"export kind without export", activity("filtered_export_authorized", kCounted), false},
        {"largest ordinal", activity("download_created", kCounted + R"(,"ordinal":")" + max + "\""),
         true},
        {"ordinal past the range",
         activity("download_created", kCounted + R"(,"ordinal":"9223372036854775808")"), false},
        {"negative ordinal", activity("download_created", kCounted + R"(,"ordinal":"-1")"), false},
        {"signed ordinal", activity("download_created", kCounted + R"(,"ordinal":"+5")"), false},
        {"exponent ordinal", activity("download_created", kCounted + R"(,"ordinal":"1e3")"), false},
        {"spaced ordinal", activity("download_created", kCounted + R"(,"ordinal":" 7")"), false},
        {"empty ordinal", activity("download_created", kCounted + R"(,"ordinal":"")"), false},
        {"twenty-digit ordinal",
         activity("download_created", kCounted + R"(,"ordinal":"00000000000000000001")"), false},
        {"numeric ordinal", activity("download_created", kCounted + R"(,"ordinal":1)"), false},
        {"bad expiry", activity("download_created", kCounted + R"(,"expires_unix_seconds":"x")"),
         false},
        {"full export", activity("filtered_export_authorized", with_export("10000", "10000")),
         true},
        {"too many loaded",
         activity("filtered_export_authorized", with_export("10001", "1", "1", "20000")), false},
        {"count above loaded", activity("filtered_export_authorized", with_export("5", "6")),
         false},
        {"last below first",
         activity("filtered_export_authorized", with_export("1", "1", "5", "4")), false},
        {"loaded beyond the range",
         activity("filtered_export_authorized", with_export("3", "1", "5", "6")), false},
        {"other phase",
         activity("filtered_export_authorized", with_export("1", "1", "1", "1", "after_write")),
         false},
        {"other parser",
         activity("filtered_export_authorized",
                  with_export("1", "1", "1", "1", "before_publish", "v2")),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_activity_events(event_values(c.event)).ok(), c.accepted);
    }

    // The positional form: all fourteen values, optional ones as null.
    const std::string positional = "[" + kQ + R"(,"9","1",)" + kQ + "," + kQ +
                                   R"(,"download_created",null,"2","4","10",false,null,null,null])";
    // The same event is given twice on purpose: each is read by itself, so the repeat is no error
    // yet.
    auto events = read_activity_events(event_values(positional + "," + positional));
    ASSERT_TRUE(events.ok());
    EXPECT_EQ((*events)[0].sequence, 9u);
    // The ordinal stays text, unlike the sequence, which becomes a number.
    EXPECT_EQ((*events)[0].ordinal, "2");
    EXPECT_EQ((*events)[0].complete, false);
    // A null in the array leaves an optional field empty, whereas the false given for complete is
    // kept as a value.
    EXPECT_FALSE((*events)[0].clean.has_value());
    EXPECT_FALSE((*events)[0].exported.has_value());
    // Both events read, but the page check finds the repeated sequence.
    WirePage page;
    // The records are moved into the check, so this has to be the last use of events.
    EXPECT_FALSE(check_admin_page_cursor(page, std::move(*events), std::nullopt).ok());
}

}  // namespace
}  // namespace morvel
