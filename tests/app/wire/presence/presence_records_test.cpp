/*
 * Checks the decoders for leases, participant lists, presenters with their anchor and filters, the
 * presence state and the release reply. Small builders produce valid member lists, and the tests
 * alter one part at a time before decoding. Strictness differs by level: leases and presenters
 * skip undeclared keys, while the anchor and the filters refuse them. Optional parts read as
 * nullopt when null, and when left out of an object, but an array must still hold a null in their
 * place.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/wire/presence/presence_records.hpp"
#include "app/wire/wire_record_fixtures.hpp"
#include "domain/log/log_level.hpp"

namespace morvel {
namespace {

using namespace wire_fixtures;

// The expiry must be quoted digits. A leading zero is accepted and does not change the value,
// whereas a plus sign, an empty string, a plain number or null is refused. The upper end is that
// of a signed 64-bit integer: 9223372036854775808 is one more than the largest value.
TEST(LeaseRecord, ExpiryIsADecimalString) {
    const Lease want{kIdA, kIdB, 1700000000};
    // Stops right after the last colon, so that each object body supplies just the expiry value
    // and the closing brace. The body that puts lease_id in front of it thus has that key twice.
    const std::string ids = R"("lease_id":)" + text_of(kIdA) + R"(,"principal_id":)" +
                            text_of(kIdB) + R"(,"expires_unix_seconds":)";
    EXPECT_EQ(*decode_lease("{" + ids + R"("1700000000","x":{}})"), want);
    EXPECT_EQ(*decode_lease("[" + text_of(kIdA) + "," + text_of(kIdB) + R"(,"01700000000"])"),
              want);
    for (const std::string& body : {
             "{" + ids + "1700000000}",
             "{" + ids + R"(""})",
             "{" + ids + R"("+1700000000"})",
             "{" + ids + R"("9223372036854775808"})",
             "{" + ids + R"(null})",
             R"({"lease_id":)" + text_of(kIdA) + "," + ids + R"("1"})",
             "[" + text_of(kIdA) + "," + text_of(kIdB) + "]",
         }) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_lease(body).ok());
    }

    const std::string lease = "{" + ids + R"("5"})";
    auto list = decode_participants(R"({"participants":[)" + lease + "," + lease + "]}");
    ASSERT_TRUE(list.ok()) << list.error().message;
    EXPECT_EQ(list->participants.size(), 2u);  // duplicates are presence's to refuse
    EXPECT_TRUE(decode_participants(R"({"participants":[],"more":1})")->participants.empty());
    // In the last body the first lease is valid and the second has an upper-case identifier; the
    // whole list is refused, not shortened.
    for (const std::string& body : {
             std::string(R"({})"),
             std::string(R"({"participants":null})"),
             R"({"participants":[)" + lease +
                 R"(,{"lease_id":"0123456789ABCDEF0123456789abcdef",)" + R"("principal_id":)" +
                 text_of(kIdB) + R"(,"expires_unix_seconds":"5"}]})",
         }) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_participants(body).ok());
    }
}

// Listed in the order the array form needs. The epoch and record sequence are quoted decimals; the
// plain 12 among the refused cases shows that the quotes are required.
JsonMembers anchor_members() {
    return {
        {"recording_id", text_of(kIdA)},
        {"stream_id", text_of(kIdB)},
        {"epoch", text_of("3")},
        {"parser_version", text_of("morvel-line-v1")},
        {"record_sequence", text_of("12")},
    };
}

// The anchor argument is raw JSON inserted as it is, so callers can pass an object, an array, null
// or broken text such as nul. An empty argument removes the member, leaving six of the seven.
JsonMembers presenter_members(const std::string& anchor) {
    JsonMembers members = {
        {"principal_id", text_of(kIdA)},
        {"presence_lease_id", text_of(kIdB)},
        {"fence_id", text_of(kIdC)},
        {"revision", text_of("4")},
        {"expires_unix_seconds", text_of("1700000030")},
        {"anchor", anchor},
        {"filters", R"({"query":"boot","levels":["Error","Warn"]})"},
    };
    return anchor.empty() ? with(members, "anchor", "") : members;
}

TEST(PresenterRecord, AnchorIsOptionalAndFiltersRequired) {
    const Anchor anchor{kIdA, kIdB, 3, "morvel-line-v1", 12};
    auto with_anchor = decode_presenter(object(presenter_members(object(anchor_members()))));
    ASSERT_TRUE(with_anchor.ok()) << with_anchor.error().message;
    EXPECT_EQ(with_anchor->anchor, anchor);
    EXPECT_EQ(with_anchor->filters.query, "boot");
    EXPECT_EQ(with_anchor->filters.levels,
              (std::vector<LogLevel>{LogLevel::Error, LogLevel::Warn}));
    EXPECT_EQ(with_anchor->revision, 4u);
    EXPECT_EQ(decode_presenter(object(presenter_members(array(anchor_members()))))->anchor, anchor);

    // The anchor may be left out or null in an object. In the array form the null must be written,
    // because the filters after it are found by position.
    for (const std::string& body : {
             object(presenter_members("")),
             object(presenter_members("null")),
             array(presenter_members("null")),
             object(with(presenter_members(""), "unknown", R"({"deep":[[]]})")),
         }) {
        SCOPED_TRACE(body);
        auto read = decode_presenter(body);
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(read->anchor, std::nullopt);
    }

    // The names do not give the final sizes. An anchor has five values, so five ends up with four
    // and six_values with six. A presenter has seven, and six_presenter loses its filters and
    // keeps six.
    JsonMembers five = anchor_members();
    five.pop_back();
    JsonMembers six_values = with(anchor_members(), "x", "1");
    JsonMembers six_presenter = presenter_members("null");
    six_presenter.pop_back();
    // The extra match key is refused inside filters, although the same kind of key beside them is
    // skipped. For the anchor, null must be exactly that word: nul, nulls, the quoted "null" and
    // false all fail instead of reading as absent.
    for (const std::string& body : {
             object(with(presenter_members(""), "filters", "")),
             object(with(presenter_members(""), "filters", "null")),
             object(with(presenter_members(""), "filters",
                         R"({"query":"","levels":[],"match":"all"})")),
             object(with(presenter_members(""), "fence_id",
                         text_of("0123456789abcdef0123456789abcdeF"))),
             object(with(presenter_members(""), "revision", "4")),
             array(presenter_members("")),  // six values: the anchor must be there
             array(six_presenter),
             object(presenter_members("nul")),
             object(presenter_members("nulls")),
             object(presenter_members("\"null\"")),
             object(presenter_members("false")),
             // Inside the anchor: a sixth key, a key twice, one missing, a plain number.
             object(presenter_members(object(with(anchor_members(), "x", "1")))),
             object(presenter_members(object(anchor_members()).insert(1, R"("epoch":"3",)"))),
             object(presenter_members(object(with(anchor_members(), "parser_version", "")))),
             object(presenter_members(object(with(anchor_members(), "record_sequence", "12")))),
             object(presenter_members(object(with(anchor_members(), "stream_id", "null")))),
             object(presenter_members(array(five))),
             object(presenter_members(array(six_values))),
         }) {
        SCOPED_TRACE(body);
        auto read = decode_presenter(body);
        ASSERT_FALSE(read.ok());
        EXPECT_FALSE(read.error().message.empty());
    }
}

// An empty object means nobody presents, and so does a null, but an empty array is refused because
// its one place is unfilled. A presenter that is there must be complete: {} is refused, not taken
// as absent.
TEST(PresenceStateRecord, PresenterIsExactlyNullOrAPresenter) {
    const std::string presenter = object(presenter_members(""));
    for (const std::string& body :
         {std::string("{}"), std::string(R"({"presenter":null})"),
          std::string(R"({"presenter":null,"other":[1]})"), std::string("[null]")}) {
        SCOPED_TRACE(body);
        auto state = decode_presence_state(body);
        ASSERT_TRUE(state.ok()) << state.error().message;
        EXPECT_EQ(state->presenter, std::nullopt);
    }
    auto present = decode_presence_state(R"({"presenter":)" + presenter + "}");
    ASSERT_TRUE(present.ok()) << present.error().message;
    // Decoding can succeed without a presenter, so its presence is asserted separately before the
    // fence identifier is read through it.
    ASSERT_TRUE(present->presenter.has_value());
    EXPECT_EQ(present->presenter->fence_id, kIdC);

    for (const std::string& body : {
             std::string(R"({"presenter":nul})"),
             std::string(R"({"presenter":nulls})"),
             std::string(R"({"presenter":None})"),
             std::string(R"({"presenter":{}})"),
             std::string(R"({"presenter":null,"presenter":null})"),
             std::string("[]"),
             std::string("null"),
         }) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_presence_state(body).ok());
    }
    // The optional reader on its own, as a whole reply.
    EXPECT_EQ(*decode_wire_reply("  null ", deserialize_optional_presenter), std::nullopt);
    // Here the text after the word has to be refused by the reply as a whole or by the reader; the
    // spaces around null in the line above are accepted.
    EXPECT_FALSE(decode_wire_reply("nulls", deserialize_optional_presenter).ok());
    EXPECT_FALSE(decode_wire_reply("nul", deserialize_optional_anchor).ok());
}

// A false flag is a successful reading that carries false, so callers have to look at the value
// and not just at ok(). Null, the quoted "true" and a missing flag are refused, while the
// undeclared lease_id is skipped.
TEST(ReleasedRecord, FlagIsRequiredAndFalseStillReads) {
    EXPECT_EQ(decode_released(R"({"released":true,"lease_id":"x"})")->released, true);
    EXPECT_EQ(decode_released(R"([false])")->released, false);
    for (const char* body : {R"({})", R"({"released":null})", R"({"released":"true"})", "[]"}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_released(body).ok());
    }
}

}  // namespace
}  // namespace morvel
