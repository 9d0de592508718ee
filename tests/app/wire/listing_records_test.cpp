/*
 * Checks the decoders for recordings pages, projects pages, server information and organization
 * usage against hand-built JSON replies. Bodies come from member lists that the fixture helpers
 * turn into the object or the array form, with single members replaced or dropped to make the
 * refused variants. The two forms differ in what may be left out: an optional key can be missing
 * from an object, while an array mostly needs a value in that place. The tests are independent and
 * share only the fixture identifiers and helpers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/wire/listing.hpp"
#include "app/wire/project.hpp"
#include "wire_record_fixtures.hpp"

namespace morvel {
namespace {

using namespace wire_fixtures;

// A missing key and an explicit null both read as no cursor, whatever has_more says: the second
// body has has_more true and still no cursor. Undeclared keys such as x are skipped.
TEST(RecordingsPage, CursorIsAnOptionalIdentifier) {
    const std::string one = object(recording_members());
    const struct {
        std::string body;
        std::size_t count;
        bool has_more;
        std::optional<ResourceId> next_after;
    } accepted[] = {
        {R"({"recordings":[],"has_more":false})", 0, false, std::nullopt},
        {R"({"recordings":[],"has_more":true,"next_after":null})", 0, true, std::nullopt},
        {R"({"recordings":[)" + one + R"(],"has_more":false,"next_after":")" + kIdA +
             R"(","x":[[1]]})",
         1, false, kIdA},
        {"[[" + one + "," + one + "],true,null]", 2, true, std::nullopt},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.body);
        auto page = decode_recordings_page(c.body);
        ASSERT_TRUE(page.ok()) << page.error().message;
        EXPECT_EQ(page->recordings.size(), c.count);
        EXPECT_EQ(page->has_more, c.has_more);
        EXPECT_EQ(page->next_after, c.next_after);
    }
    // Dropping the first character leaves an identifier one character short. It is refused with a
    // fixed sentence, which is compared in full.
    EXPECT_EQ(decode_recordings_page(R"({"recordings":[],"has_more":false,"next_after":")" +
                                     kIdA.substr(1) + "\"}")
                  .error()
                  .message,
              "The service returned an invalid resource identifier.");
    // An empty cursor is a malformed identifier, not an absent one. The last body shows that the
    // array form must fill the cursor's place: [[],false] is refused, although the object form may
    // omit next_after.
    for (const std::string& body : {
             std::string(R"({"recordings":[],"has_more":false,"next_after":""})"),
             std::string(R"({"has_more":false})"),
             std::string(R"({"recordings":null,"has_more":false})"),
             std::string(R"({"recordings":[],"has_more":false,"next_after":null,"has_more":true})"),
             std::string("[[],false]"),
         }) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_recordings_page(body).ok());
    }
}

// can_publish is the one member a project may lack, in either form, and it then reads as false.
// Null is not a substitute for leaving it out. An array therefore has three or four values; two or
// five are refused.
TEST(ProjectsPage, ProjectsWithTheirShortArrayForm) {
    const std::string org = text_of(kIdB);
    // The argument must begin with its own comma, because it is appended straight after the
    // organization identifier. An empty argument gives a project without a name, which is one of
    // the refused elements.
    auto project = [&](const std::string& rest) {
        return R"({"id":")" + kIdA + R"(","organization_id":)" + org + rest + "}";
    };
    const struct {
        std::string element;
        std::string name;
        bool can_publish;
    } accepted[] = {
        {project(R"(,"name":"Lab","can_publish":true)"), "Lab", true},
        {project(R"(,"name":"Lab")"), "Lab", false},
        {project(R"(,"name":"","can_publish":false,"tags":[1,[2]])"), "", false},
        {"[" + text_of(kIdA) + "," + org + R"(,"Lab"])", "Lab", false},
        {"[" + text_of(kIdA) + "," + org + R"(,"Lab",true])", "Lab", true},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.element);
        auto page = decode_projects_page(R"({"projects":[)" + c.element + R"(],"has_more":true})");
        ASSERT_TRUE(page.ok()) << page.error().message;
        ASSERT_EQ(page->projects.size(), 1u);
        EXPECT_EQ(page->projects[0], (Project{kIdA, kIdB, c.name, c.can_publish}));
        EXPECT_TRUE(page->has_more);
    }
    const std::string refused[] = {
        project(R"(,"name":"Lab","can_publish":null)"),
        project(R"(,"name":"Lab","can_publish":"true")"),
        project(R"(,"name":"Lab","name":"Lab")"),
        project(""),
        "[" + text_of(kIdA) + "," + org + "]",
        "[" + text_of(kIdA) + "," + org + R"(,"Lab",true,1])",
        "[" + text_of(kIdA) + "," + org + R"(,"Lab",null])",
        "null",
        text_of(kIdA),
    };
    // The page around the element is valid, so a refusal here shows that one bad project makes the
    // whole page fail.
    for (const auto& element : refused) {
        SCOPED_TRACE(element);
        EXPECT_FALSE(
            decode_projects_page(R"({"projects":[)" + element + R"(],"has_more":true})").ok());
    }
    // Unlike can_publish inside a project, has_more on the page has no default and must be
    // present.
    EXPECT_FALSE(decode_projects_page(R"({"projects":[]})").ok());
    EXPECT_TRUE(decode_projects_page(R"({"projects":[],"has_more":false,"x":{}})").ok());
}

// The mode text has to match in case and in its underscore, so self-hosted is refused where
// self_hosted reads. Within the limits, the byte counts are quoted decimals and the recipient
// count is a plain number.
TEST(ServerInfoRecord, ModeIsMatchedExactly) {
    const std::string limits =
        R"({"recording_max_bytes":"1","organization_max_bytes":"2","live_share_max_recipients":3})";
    auto info = decode_server_info(R"({"deployment_mode":"self_hosted","limits":)" + limits + "}");
    ASSERT_TRUE(info.ok()) << info.error().message;
    EXPECT_EQ(info->deployment_mode, DeploymentMode::SelfHosted);
    EXPECT_EQ(info->limits.live_share_max_recipients, 3u);
    EXPECT_EQ(decode_server_info(R"(["trial",)" + limits + "]")->deployment_mode,
              DeploymentMode::Trial);
    for (const std::string mode : {"\"Trial\"", "\"self-hosted\"", "\"SELF_HOSTED\"", "null"}) {
        SCOPED_TRACE(mode);
        EXPECT_FALSE(
            decode_server_info(R"({"deployment_mode":)" + mode + R"(,"limits":)" + limits + "}")
                .ok());
    }
    EXPECT_FALSE(decode_server_info(R"({"deployment_mode":"trial"})").ok());
}

// The order matters: the array form carries values without keys, so this list must keep the order
// in which the decoder expects them. The last member is a bare 5, while the other numbers are
// quoted.
JsonMembers usage_members() {
    return {
        {"organization_id", text_of(kIdA)},       {"deployment_mode", text_of("trial")},
        {"committed_bytes", text_of("10")},       {"ingest_byte_quota", text_of("20")},
        {"recording_byte_quota", text_of("30")},  {"recordings_count", text_of("4")},
        {"recording_count_quota", text_of("50")}, {"live_shares_count", text_of("1")},
        {"live_share_quota", text_of("2")},       {"live_share_max_recipients", "5"},
    };
}

TEST(OrganizationUsageRecord, QuotasAndThePlainRecipientCount) {
    const OrganizationUsage want{kIdA, DeploymentMode::Trial, 10, 20, 30, 4, 50, 1, 2, 5};
    EXPECT_EQ(*decode_organization_usage(object(usage_members())), want);
    EXPECT_EQ(*decode_organization_usage(array(usage_members())), want);
    // Two ways to have no quota: recording_count_quota is an explicit null, and the empty
    // replacement leaves live_share_quota out of the object. Both read as nullopt.
    auto absent = decode_organization_usage(object(
        with(with(usage_members(), "recording_count_quota", "null"), "live_share_quota", "")));
    ASSERT_TRUE(absent.ok()) << absent.error().message;
    EXPECT_EQ(absent->recording_count_quota, std::nullopt);
    EXPECT_EQ(absent->live_share_quota, std::nullopt);

    JsonMembers last_first = usage_members();
    // Rotating through reverse iterators moves the last member to the front and shifts the others
    // back by one. As an array the body then starts with the bare 5 where the organization
    // identifier belongs, so it is refused although no value is missing.
    std::rotate(last_first.rbegin(), last_first.rbegin() + 1, last_first.rend());
    // A null is fine for the two optional quotas but not for ingest_byte_quota. The recipient
    // count takes plain integer digits alone: quotes, a sign, a fraction or an exponent are
    // refused, even where 5.0 and 5e0 equal 5.
    const std::string refused[] = {
        object(with(usage_members(), "ingest_byte_quota", "null")),
        object(with(usage_members(), "live_share_max_recipients", text_of("5"))),
        object(with(usage_members(), "live_share_max_recipients", "5.0")),
        object(with(usage_members(), "live_share_max_recipients", "-1")),
        object(with(usage_members(), "live_share_max_recipients", "5e0")),
        object(with(usage_members(), "committed_bytes", "10")),
        object(with(usage_members(), "live_shares_count", "")),
        array(last_first),
    };
    for (const auto& body : refused) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_organization_usage(body).ok());
    }
}

}  // namespace
}  // namespace morvel
