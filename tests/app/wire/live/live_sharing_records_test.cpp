/*
 * Checks the decoders for a live invitation, the inbox, a page of stream members and the reply
 * that lists invitations. A single valid invitation serves as the base: tests reorder, replace,
 * drop or add members in it, then use the resulting text alone or nested inside the larger
 * replies. Expected records are compared as whole values where possible, so a value that lands in
 * the wrong field is noticed. Identifiers, statuses and list elements are strict, and a fault in
 * an element refuses the reply around it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/wire/live/live_sharing_records.hpp"
#include "app/wire/wire_record_fixtures.hpp"

namespace morvel {
namespace {

using namespace wire_fixtures;

// Keep these nine members in this order, since array(live_invitation_members()) sends the values
// by position. The tests also rely on status being last, because pop_back removes it to make an
// array that is one value short.
wire_fixtures::JsonMembers live_invitation_members() {
    return {
        {"id", text_of(kIdA)},           {"organization_id", text_of(kIdB)},
        {"project_id", text_of(kIdC)},   {"recording_id", text_of(kIdD)},
        {"recipient_id", text_of(kIdB)}, {"sender_id", text_of(kIdC)},
        {"sender_name", text_of("Ada")}, {"title", text_of("Bench log")},
        {"status", text_of("pending")},
    };
}

// Must agree with live_invitation_members() field by field; change both together.
const LiveInvitation kInvitation{
    kIdA, kIdB, kIdC, kIdD, kIdB, kIdC, "Ada", "Bench log", InvitationStatus::Pending};

TEST(LiveInvitationRecord, BothFormsAnyKeyOrderAndUndeclaredKeysSkipped) {
    wire_fixtures::JsonMembers shuffled = live_invitation_members();
    std::reverse(shuffled.begin(), shuffled.end());
    // The undeclared key goes into the middle of the reversed list with a nested value, so the
    // decoder has to skip a whole array and object and then resume with the declared keys after
    // it.
    shuffled.emplace(shuffled.begin() + 3, "extra", R"([1,{"a":[]}])");
    EXPECT_EQ(*decode_live_invitation(object(shuffled)), kInvitation);
    EXPECT_EQ(*decode_live_invitation(array(live_invitation_members())), kInvitation);

    // The replacement here is a quoted empty string, which is a valid title. A truly empty
    // replacement would remove the key instead, and title is required.
    auto accepted = decode_live_invitation(object(
        with(with(live_invitation_members(), "status", text_of("accepted")), "title", "\"\"")));
    ASSERT_TRUE(accepted.ok()) << accepted.error().message;
    EXPECT_EQ(accepted->status, InvitationStatus::Accepted);
    EXPECT_EQ(accepted->title, "");
    // A status may also come as an object with the status name as its single key and null as its
    // value.
    EXPECT_EQ(decode_live_invitation(
                  object(with(live_invitation_members(), "status", R"({"declined":null})")))
                  ->status,
              InvitationStatus::Declined);
}

TEST(LiveInvitationRecord, RefusesMissingNullAndMalformedValues) {
    wire_fixtures::JsonMembers eight = live_invitation_members();
    eight.pop_back();
    // Each body departs from a valid invitation in one respect: a missing key, a null, a status in
    // the wrong case, a 31-character or upper-case identifier, text after the record, a repeated
    // key, or eight or ten values in the array form.
    const std::vector<std::string> bodies = {
        object(with(live_invitation_members(), "sender_name", "")),
        object(with(live_invitation_members(), "status", "")),
        object(with(live_invitation_members(), "title", "null")),
        object(with(live_invitation_members(), "status", text_of("PENDING"))),
        object(with(live_invitation_members(), "status", "\"\"")),
        object(with(live_invitation_members(), "status", "null")),
        object(with(live_invitation_members(), "recipient_id", text_of(std::string(31, 'a')))),
        object(with(live_invitation_members(), "sender_id",
                    text_of("0123456789ABCDEF0123456789abcdef"))),
        object(live_invitation_members()) + "x",
        // A declared key twice, even with the same value.
        object(live_invitation_members()).insert(1, R"("id":)" + text_of(kIdA) + ","),
        array(eight),
        array(with(live_invitation_members(), "more", "1")),
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        auto read = decode_live_invitation(body);
        ASSERT_FALSE(read.ok());
        EXPECT_FALSE(read.error().message.empty());
    }
    // The message says Invitation, not LiveInvitation, so the record name in the text is
    // independent of the C++ type name.
    EXPECT_NE(decode_live_invitation(array(eight))
                  .error()
                  .message.find("struct Invitation with 9 elements"),
              std::string::npos);
}

TEST(LiveSharingPages, InboxMembersAndReplyCarryTheirLists) {
    const std::string one = object(live_invitation_members());
    const std::string cursor = text_of(kIdD);
    struct Case {
        std::string body;
        bool ok;
        std::size_t count;
        // Refused cases leave out the count and the cursor; aggregate initialization then gives
        // zero and nullopt, which are not looked at.
        std::optional<ResourceId> next_after;
    };
    // The object form may omit next_after, but the array form needs both places, so [[]] is
    // refused while {"invitations":[]} reads. The third body mixes an object and an array
    // invitation in one list and puts the cursor first. One upper-case hex digit is enough to
    // refuse a cursor.
    const Case inboxes[] = {
        {R"({"invitations":[]})", true, 0, std::nullopt},
        {R"({"invitations":[],"next_after":null})", true, 0, std::nullopt},
        {R"({"next_after":)" + cursor + R"(,"invitations":[)" + one + "," +
             array(live_invitation_members()) + "]}",
         true, 2, kIdD},
        {R"([[)" + one + "]," + cursor + "]", true, 1, kIdD},
        {R"([[]])", false},
        {R"({"invitations":null})", false},
        {R"({"next_after":null})", false},
        {R"({"invitations":[],"next_after":"0123456789abcdeF0123456789abcdef"})", false},
        // A refused second element refuses the inbox.
        {R"({"invitations":[)" + one + "," + object(with(live_invitation_members(), "id", "7")) +
             "]}",
         false},
        {R"({"invitations":[)" + one + ",]}", false},
    };
    for (const Case& c : inboxes) {
        SCOPED_TRACE(c.body);
        auto inbox = decode_inbox(c.body);
        // This has to be an ASSERT: if an expected success failed and the test went on, the lines
        // below would dereference a result that holds no inbox.
        ASSERT_EQ(inbox.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(inbox->invitations.size(), c.count);
            EXPECT_EQ(inbox->next_after, c.next_after);
        }
    }

    // The body also has a has_more key. It does not hinder reading, and the next page is announced
    // through next_after alone in what is checked here.
    auto page = decode_stream_members(R"({"members":[{"principal_id":)" + text_of(kIdA) +
                                      R"(,"display_name":"Ada"}],"next_after":)" + cursor +
                                      R"(,"has_more":true})");
    ASSERT_TRUE(page.ok()) << page.error().message;
    EXPECT_EQ(page->members, (std::vector<StreamMember>{{kIdA, "Ada"}}));
    EXPECT_EQ(page->next_after, kIdD);
    EXPECT_EQ(decode_stream_members(R"({"members":[]})")->next_after, std::nullopt);
    // The refused bodies are an upper-case cursor, a member without display_name, and a page
    // without its members list.
    for (const std::string& body : {
             std::string(R"({"members":[],"next_after":"FEDCBA9876543210FEDCBA9876543210"})"),
             std::string(R"({"members":[{"principal_id":")") + kIdA + R"("}]})",
             std::string(R"({"next_after":null})"),
         }) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_stream_members(body).ok());
    }
    // Named "Member" by the service, as an organization member is, with its own two elements.
    EXPECT_NE(decode_stream_members(R"({"members":[7]})")
                  .error()
                  .message.find("expected struct Member with 2 elements"),
              std::string::npos);

    auto reply = decode_live_invitations_reply(R"({"invitations":[)" + one + "]}");
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(reply->invitations, std::vector<LiveInvitation>{kInvitation});
    // The outer array is the record and the inner one its single list, so [[]] means no
    // invitations. A second inner array is one value too many and is refused.
    EXPECT_EQ(decode_live_invitations_reply("[[]]")->invitations.size(), 0u);
    EXPECT_FALSE(decode_live_invitations_reply(R"({})").ok());
    EXPECT_FALSE(decode_live_invitations_reply(R"([[],[]])").ok());
}

}  // namespace
}  // namespace morvel
