/*
 * Runs the wire readers for enumerations, server limits, filters and lists over small JSON texts
 * and compares each outcome with an expected value or a refusal. Nearly all of it goes through one
 * helper, which turns a refused reply into an empty optional, so a table row needs only a text and
 * an optional. Rows are traced with their JSON, so a failure names the text that caused it. The
 * accepted rows fix the spellings a reader takes, and the refused rows fix how strict it is about
 * case, number form, nulls, missing or repeated keys and nesting depth.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/wire/deployment_mode.hpp"
#include "app/wire/invitation_values.hpp"
#include "app/wire/presence/filters.hpp"
#include "app/wire/server_limits.hpp"
#include "app/wire/wire_lists.hpp"
#include "domain/log/log_level.hpp"

namespace morvel {
namespace {

// Reads `json` as a whole reply with `reader`; the value, or nullopt when refused.
template <class F>
auto read(std::string_view json, F reader)
    -> std::optional<typename WireReadValue<std::invoke_result_t<F&, WireReader&>>::type> {
    auto r = decode_wire_reply(json, reader);
    if (!r) {
        // Checked here so that each refused row in the tables also proves that its error carries a
        // message, without saying so itself.
        EXPECT_FALSE(r.error().message.empty());
        return std::nullopt;
    }
    return std::move(r).value();
}

TEST(WireEnumerations, StringAndOneKeyObjectForms) {
    using Access = std::optional<std::optional<AccessLevel>>;
    // The outer optional says whether the reply was accepted, the inner one whether it held a
    // level. The `null` row therefore expects a filled outer optional around an empty inner one,
    // while `std::nullopt` in the other rows leaves the outer one empty and means refused.
    const std::pair<const char*, Access> access[] = {
        {R"("read")", AccessLevel::Read},
        {R"("write")", AccessLevel::Write},
        {R"({"write":null})", AccessLevel::Write},
        {R"("\u0072ead")", AccessLevel::Read},
        {"null", std::optional<AccessLevel>()},
        {R"("Read")", std::nullopt},
        {R"("")", std::nullopt},
        {"1", std::nullopt},
        {"[\"read\"]", std::nullopt},
        {R"({"read":true})", std::nullopt},
        {R"({"read":null,"write":null})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& [json, expected] : access) {
        SCOPED_TRACE(json);
        EXPECT_EQ(read(json, deserialize_access_level), expected);
    }

    // Unlike the access level, an unknown word is accepted here and becomes Unrecognised, in the
    // string form as well as the object form. Matching is case-sensitive, so `FAILED` is unknown
    // too and not Failed. A value of another kind, such as null or false, is still refused.
    const std::pair<const char*, std::optional<EmailDelivery>> delivery[] = {
        {R"("not_configured")", EmailDelivery::NotConfigured},
        {R"("not_sent")", EmailDelivery::NotSent},
        {R"("queued")", EmailDelivery::Queued},
        {R"("provider_accepted")", EmailDelivery::ProviderAccepted},
        {R"("failed")", EmailDelivery::Failed},
        {R"("bounced")", EmailDelivery::Unrecognised},
        {R"("FAILED")", EmailDelivery::Unrecognised},
        {R"({"bounced":null})", EmailDelivery::Unrecognised},
        {"null", std::nullopt},
        {"false", std::nullopt},
    };
    for (const auto& [json, expected] : delivery) {
        SCOPED_TRACE(json);
        EXPECT_EQ(read(json, deserialize_email_delivery), expected);
    }

    // Here an unknown word refuses the reply, and the one-key object form needs null as its value:
    // `{"accepted":null}` reads as Accepted while `{"accepted":true}` does not.
    const std::pair<const char*, std::optional<InvitationStatus>> status[] = {
        {R"("pending")", InvitationStatus::Pending},
        {R"("declined")", InvitationStatus::Declined},
        {R"({"accepted":null})", InvitationStatus::Accepted},
        {R"({"accepted":true})", std::nullopt},
        {R"("PENDING")", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& [json, expected] : status) {
        SCOPED_TRACE(json);
        EXPECT_EQ(read(json, deserialize_invitation_status), expected);
    }

    const std::pair<const char*, std::optional<DeploymentMode>> mode[] = {
        {R"("trial")", DeploymentMode::Trial},
        {R"({"self_hosted":null})", DeploymentMode::SelfHosted},
        {R"("self-hosted")", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& [json, expected] : mode) {
        SCOPED_TRACE(json);
        EXPECT_EQ(read(json, deserialize_deployment_mode), expected);
    }
}

TEST(WireEnumerations, ObjectFormTakesANestingLevel) {
    // 126 arrays inside a list reader's array leave one level: the object form takes it.
    const auto nested = [](std::size_t arrays) {
        // For example, `nested(2)` gives `[[{"read":null}]]`.
        return std::string(arrays, '[') + R"({"read":null})" + std::string(arrays, ']');
    };
    const auto reader = [](WireReader& r) {
        std::size_t depth = 0;
        // Opens arrays until the object, each with a level, then reads the value.
        while (r.cursor().peek() == JsonEvent::BeginArray) {
            r.cursor().next();
            if (auto entered = r.enter(); !entered) {
                // The result type is spelled out because a lambda without a declared return type
                // needs the same type from each return, here that of `value` below.
                return WireRead<std::optional<AccessLevel>>(err(std::move(entered).error()));
            }
            ++depth;
        }
        auto value = deserialize_access_level(r);
        // Closes what the loop above opened: for each array, `next()` takes its end event and
        // `leave()` gives its level back, so a successful read leaves the reader at the depth it
        // started from.
        for (; depth > 0; --depth) {
            r.cursor().next();
            r.leave();
        }
        return value;
    };
    EXPECT_TRUE(read(nested(126), reader).has_value());
    // One array more uses up the level that the object form needs, so the same value is refused.
    EXPECT_FALSE(read(nested(127), reader).has_value());
}

// Builds a limits object. `recipients` is pasted in as raw JSON, so a caller can pass a quoted or
// malformed number, and `more` goes in before the last key and must bring its own leading comma.
std::string limits(const std::string& recipients, const std::string& more = "") {
    return R"({"recording_max_bytes":"1048576","organization_max_bytes":"2")" + more +
           R"(,"live_share_max_recipients":)" + recipients + "}";
}

TEST(ServerLimitsReader, ReadsDecimalStringsAndOnePlainNumber) {
    ServerLimits expected;
    expected.recording_max_bytes = 1048576;
    expected.organization_max_bytes = 2;
    expected.live_share_max_recipients = 50;
    EXPECT_EQ(read(limits("50"), deserialize_server_limits), expected);
    // An optional limit given as null reads the same as one left out.
    EXPECT_EQ(
        read(limits("50", R"(,"organization_max_recordings":null)"), deserialize_server_limits),
        expected);
    // Unknown keys are skipped whole, nested content included, and may even repeat. Only the
    // declared keys are held to appear once, as the refused list below shows.
    EXPECT_EQ(read(limits("50", R"(,"future":{"a":[[1],{"b":null}]},"future":1)"),
                   deserialize_server_limits),
              expected);
    expected.organization_max_recordings = 7;
    expected.organization_max_live_shares = 3;
    // The array form goes by position: recording bytes, organization bytes, recordings, live
    // shares, recipients. All five places are needed, which is why four or six elements are
    // refused below.
    EXPECT_EQ(read(R"(["1048576","2","7","3",50])", deserialize_server_limits), expected);
    // This is 2^64 - 1, the largest value of an unsigned 64-bit number. One more,
    // 18446744073709551616, is in the refused list, so overflow is an error and does not wrap to
    // 0.
    expected.live_share_max_recipients = 18446744073709551615ULL;
    expected.organization_max_recordings.reset();
    expected.organization_max_live_shares.reset();
    EXPECT_EQ(read(limits("18446744073709551615"), deserialize_server_limits), expected);

    // The recipients must be a plain integer, so `5e1` is refused although it equals 50. The byte
    // limits are the reverse: a bare 1048576 is refused where the quoted one is read. The other
    // rows leave out a required key, repeat a declared one, or give the array form the wrong
    // length.
    for (
        const std::string& refused :
        {limits(R"("50")"), limits("-1"), limits("50.0"), limits("5e1"), limits("null"),
         limits("18446744073709551616"),
         std::string(
             R"({"recording_max_bytes":1048576,"organization_max_bytes":"2","live_share_max_recipients":1})"),
         std::string(R"({"recording_max_bytes":"1","live_share_max_recipients":1})"),
         limits("1", R"(,"recording_max_bytes":"1")"), std::string(R"(["1","2","7",50])"),
         std::string(R"(["1","2",null,null,50,1])"), std::string("null")}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(read(refused, deserialize_server_limits).has_value());
    }
}

TEST(FiltersReader, RefusesUndeclaredKeysAndKeepsRepeatedLevels) {
    const Filters expected{"boot", {LogLevel::Error, LogLevel::Error, LogLevel::Log}};
    EXPECT_EQ(read(R"({"levels":["Error","Error","Log"],"query":"boot"})", deserialize_filters),
              expected);
    EXPECT_EQ(read(R"(["boot",["Error","Error","Log"]])", deserialize_filters), expected);
    // An empty query and an empty list count as given, whereas a missing or null member is refused
    // below.
    EXPECT_EQ(read(R"({"query":"","levels":[]})", deserialize_filters), (Filters{"", {}}));
    for (const char* refused : {
             R"({"query":"a","levels":[],"other":1})",
             R"({"query":"a","query":"a","levels":[]})",
             R"({"query":"a"})",
             R"({"query":null,"levels":[]})",
             R"({"query":"a","levels":null})",
             R"({"query":"a","levels":["error"]})",
             R"(["a"])",
         }) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(read(refused, deserialize_filters).has_value());
    }
    // Calls the decoder directly because `read` drops the error, and the exact wording, with the
    // offending key and the accepted ones, is what matters here.
    EXPECT_EQ(decode_wire_reply(R"({"query":"a","levels":[],"other":1})", deserialize_filters)
                  .error()
                  .message,
              "unknown field `other`, expected `query` or `levels`");
}

TEST(WireLists, ByteAndLevelLists) {
    using Bytes = std::vector<std::uint8_t>;
    // Elements must be plain integers from 0 to 255. `-0` and `1.0` are refused for their spelling
    // although their values would fit, and whitespace between tokens makes no difference.
    const std::pair<const char*, std::optional<Bytes>> bytes[] = {
        {"[]", Bytes{}},          {"[0, 255]", Bytes{0, 255}}, {"[ 1 ,2\n]", Bytes{1, 2}},
        {"[256]", std::nullopt},  {"[-1]", std::nullopt},      {"[-0]", std::nullopt},
        {"[1.0]", std::nullopt},  {"[1e2]", std::nullopt},     {"[\"1\"]", std::nullopt},
        {"[null]", std::nullopt}, {"[[1]]", std::nullopt},     {"[1,]", std::nullopt},
        {"[1 2]", std::nullopt},  {"null", std::nullopt},      {"{}", std::nullopt},
        {"\"\"", std::nullopt},
    };
    for (const auto& [json, expected] : bytes) {
        SCOPED_TRACE(json);
        EXPECT_EQ(read(json, deserialize_byte_list), expected);
    }

    using Levels = std::vector<LogLevel>;
    // Level names are case-sensitive, so `error` is refused, and repeated levels stay in the order
    // given.
    const std::pair<const char*, std::optional<Levels>> levels[] = {
        {"[]", Levels{}},
        {R"(["Error","Error","Log"])", Levels{LogLevel::Error, LogLevel::Error, LogLevel::Log}},
        {R"(["Warn","Info","Debug","Verbose"])",
         Levels{LogLevel::Warn, LogLevel::Info, LogLevel::Debug, LogLevel::Verbose}},
        {R"(["error"])", std::nullopt},
        {"[1]", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& [json, expected] : levels) {
        SCOPED_TRACE(json);
        EXPECT_EQ(read(json, deserialize_level_list), expected);
    }
}

TEST(WireLists, OneListReaderServesEveryElement) {
    // A list whose second element is refused rejects the reply as a whole.
    const auto lists_of_limits = [](WireReader& r) {
        return deserialize_wire_list(r, deserialize_server_limits);
    };
    const std::string good = limits("1");
    auto two = read("[" + good + "," + good + "]", lists_of_limits);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->size(), 2u);
    EXPECT_FALSE(read("[" + good + "," + limits("-1") + "]", lists_of_limits).has_value());
    // Without a comma between the two objects the list is malformed, even though each element
    // would read well by itself.
    EXPECT_FALSE(read("[" + good + good + "]", lists_of_limits).has_value());
}

}  // namespace
}  // namespace morvel
