/*
 * Checks the readers for the administration replies: invitations, organizations, projects, their
 * pages, applied changes and the general administration page. Accepted bodies are compared with
 * whole expected records, and refused bodies usually differ from a good one in a single place. The
 * fixture helpers build the same members as a keyed object or as a positional array, so both forms
 * are held to the same values. Much of the checking concerns how a missing key, a null and an
 * empty value differ, since that changes from field to field.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/wire/administration/administration_items.hpp"
#include "app/wire/administration/administration_records.hpp"
#include "app/wire/wire_record_fixtures.hpp"

namespace morvel {
namespace {

using namespace wire_fixtures;

// Members stand in the order the array form expects. A test that needs another order has to
// shuffle a copy and use it only as an object.
JsonMembers invitation_members() {
    return {
        {"id", text_of(kIdA)},
        {"organization_id", text_of(kIdB)},
        {"organization_name", text_of("Field Lab")},
        {"email", text_of("ana@example.org")},
        {"project_id", text_of(kIdC)},
        {"project_name", text_of("Bench")},
        {"access", text_of("write")},
        {"email_delivery", text_of("queued")},
    };
}

TEST(ProjectInvitationRecord, OptionalAndDefaultedKeys) {
    const ProjectInvitation full{kIdA, kIdB,    "Field Lab",        "ana@example.org",
                                 kIdC, "Bench", AccessLevel::Write, EmailDelivery::Queued};
    // The project fields and the access level are the optional part of an invitation. Without them
    // it is an invitation to the organization alone.
    ProjectInvitation organization_only = full;
    organization_only.project_id.reset();
    organization_only.project_name.reset();
    organization_only.access.reset();
    ProjectInvitation unrecognised = full;
    unrecognised.email_delivery = EmailDelivery::Unrecognised;
    // Swapping id with email_delivery shows that the object form goes by key and not by place.
    JsonMembers reordered = invitation_members();
    std::swap(reordered.front(), reordered.back());
    // A missing project_id, project_name or access reads the same as null. A missing
    // email_delivery and an unknown word both become Unrecognised, so a new delivery state does
    // not fail the reply. The form {"queued":null} names the same state as the plain text
    // "queued".
    const struct {
        std::string body;
        ProjectInvitation expected;
    } accepted[] = {
        {object(invitation_members()), full},
        {object(with(reordered, "extra", R"({"a":[1,{"b":null}]})")), full},
        {array(invitation_members()), full},
        {object(with(with(with(invitation_members(), "project_id", ""), "project_name", ""),
                     "access", "")),
         organization_only},
        {object(with(with(with(invitation_members(), "project_id", "null"), "project_name", "null"),
                     "access", "null")),
         organization_only},
        {object(with(invitation_members(), "email_delivery", "")), unrecognised},
        {object(with(invitation_members(), "email_delivery", text_of("bounced"))), unrecognised},
        {object(with(invitation_members(), "email_delivery", R"({"queued":null})")), full},
        {array(with(invitation_members(), "email_delivery", "")), unrecognised},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.body);
        auto read = decode_project_invitation(c.body);
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(*read, c.expected);
    }
    // Two members go, access and email_delivery. Only the last place of the array may be left out:
    // seven values are accepted above, but six leave access without a value, and there it would
    // have to be null.
    JsonMembers six = invitation_members();
    six.pop_back();
    six.pop_back();
    // The first body repeats id. email_delivery may be missing or unknown but not null or a
    // number, while access has no fallback: "admin" is refused, and so is "Read", because the
    // match is case-sensitive. The array with an added value has nine and is too long.
    const std::string refused[] = {
        object(invitation_members()).insert(1, R"("id":")" + kIdA + "\","),
        object(with(invitation_members(), "email", "")),
        object(with(invitation_members(), "email_delivery", "null")),
        object(with(invitation_members(), "email_delivery", "3")),
        object(with(invitation_members(), "access", text_of("admin"))),
        object(with(invitation_members(), "access", text_of("Read"))),
        array(six),
        array(with(invitation_members(), "extra", "null")),
        "null",
        text_of(kIdA),
    };
    for (const auto& body : refused) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_project_invitation(body).ok());
    }
}

TEST(OrganizationRecords, CanManageRequiredOnlyOnOrganizations) {
    const std::string id = text_of(kIdA);
    const std::string org = text_of(kIdB);
    // The name may be empty, and the keys may come in any order.
    auto organization = decode_organization(R"({"name":"","can_manage":true,"id":)" + id + "}");
    ASSERT_TRUE(organization.ok()) << organization.error().message;
    EXPECT_EQ(*organization, (Organization{kIdA, "", true}));
    // The expected value leaves can_manage to its default, which is false, and so matches the
    // false sent as the third element.
    EXPECT_EQ(*decode_organization("[" + id + R"(,"Lab",false])"), (Organization{kIdA, "Lab"}));

    // For a project a missing can_manage reads as false, in the object and as a fourth array
    // element that is not sent. For an organization the same omission is refused further down.
    const struct {
        std::string body;
        bool can_manage;
    } projects[] = {
        {R"({"id":)" + id + R"(,"organization_id":)" + org + R"(,"name":"P"})", false},
        {R"({"id":)" + id + R"(,"organization_id":)" + org + R"(,"name":"P","can_manage":true})",
         true},
        {"[" + id + "," + org + R"(,"P"])", false},
        {"[" + id + "," + org + R"(,"P",true])", true},
    };
    for (const auto& c : projects) {
        SCOPED_TRACE(c.body);
        auto read = decode_managed_project(c.body);
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(*read, (ManagedProject{kIdA, kIdB, "P", c.can_manage}));
    }

    // Ids must be lowercase and of full length. The first is refused for its capital letters, the
    // second for being one character short.
    const std::string upper = text_of("0123456789ABCDEF0123456789abcdef");
    const std::string short_id = text_of(kIdA.substr(1));
    // can_manage decides what the user is offered, so nothing is converted into it: missing, null,
    // the text "true" and the number 1 all fail. The array needs its third element too.
    for (const std::string& body : {
             R"({"id":)" + id + R"(,"name":"Lab"})",
             R"({"id":)" + id + R"(,"name":"Lab","can_manage":null})",
             R"({"id":)" + id + R"(,"name":"Lab","can_manage":"true"})",
             R"({"id":)" + id + R"(,"name":"Lab","can_manage":1})",
             R"({"id":)" + upper + R"(,"name":"Lab","can_manage":true})",
             R"({"id":)" + short_id + R"(,"name":"Lab","can_manage":true})",
             "[" + id + R"(,"Lab"])",
         }) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_organization(body).ok());
    }
    // The default for a project covers a missing key only. An explicit null or a text is still
    // refused, and an array must hold three or four values, so two and five both fail.
    for (const std::string& body : {
             R"({"id":)" + id + R"(,"organization_id":)" + org +
                 R"(,"name":"P","can_manage":null})",
             R"({"id":)" + id + R"(,"organization_id":)" + org +
                 R"(,"name":"P","can_manage":"no"})",
             "[" + id + "," + org + "]",
             "[" + id + "," + org + R"(,"P",true,true])",
             std::string("null"),
         }) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_managed_project(body).ok());
    }
}

TEST(AdministrationPages, ProjectAndInvitationPages) {
    // This item has no can_manage, which a project may leave out. It is sent twice below, and the
    // count of 2 shows that the page keeps repeated items.
    const std::string project =
        R"({"id":")" + kIdA + R"(","organization_id":")" + kIdB + R"(","name":"P"})";
    auto projects = decode_managed_projects_page(R"({"projects":[)" + project + "," + project +
                                                 R"(],"has_more":true})");
    ASSERT_TRUE(projects.ok()) << projects.error().message;
    EXPECT_EQ(projects->projects.size(), 2u);
    EXPECT_TRUE(projects->has_more);
    // The list may be empty but not null, has_more must be sent, and one null item refuses the
    // whole page.
    for (const std::string& body : {
             std::string(R"({"projects":null,"has_more":false})"),
             std::string(R"({"projects":[]})"),
             R"({"projects":[)" + project + R"(,null],"has_more":false})",
         }) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_managed_projects_page(body).ok());
    }

    const std::string invitation = object(invitation_members());
    // next_after may be missing or null, and email_enabled falls back to false when missing. In
    // the array form only that last flag may be left out, so three values are enough when the
    // third is null.
    const struct {
        std::string body;
        std::size_t count;
        std::optional<ResourceId> next_after;
        bool email_enabled;
    } accepted[] = {
        {R"({"invitations":[],"has_more":false})", 0, std::nullopt, false},
        {R"({"invitations":[)" + invitation + R"(],"has_more":true,"next_after":")" + kIdA +
             R"(","email_enabled":true})",
         1, kIdA, true},
        {R"({"invitations":[],"has_more":false,"next_after":null})", 0, std::nullopt, false},
        {"[[" + invitation + "],false,null]", 1, std::nullopt, false},
        {"[[],false,null,true]", 0, std::nullopt, true},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.body);
        auto page = decode_project_invitations_page(c.body);
        ASSERT_TRUE(page.ok()) << page.error().message;
        EXPECT_EQ(page->invitations.size(), c.count);
        EXPECT_EQ(page->next_after, c.next_after);
        EXPECT_EQ(page->email_enabled, c.email_enabled);
    }
    // A null is refused for email_enabled although leaving the key out is fine. Here next_after
    // must be a resource id, so "7" fails, and the array of two values lacks the place for
    // next_after.
    for (const std::string& body : {
             std::string(R"({"has_more":false})"),
             std::string(R"({"invitations":null,"has_more":false})"),
             std::string(R"({"invitations":[],"has_more":false,"email_enabled":null})"),
             std::string(R"({"invitations":[],"has_more":false,"next_after":"7"})"),
             std::string("[[],false]"),
         }) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_project_invitations_page(body).ok());
    }
}

TEST(AppliedRecord, RevisionIsADecimalCoordinate) {
    // The revision arrives as text and becomes a number. Leading zeros are allowed, so "0019"
    // gives 19.
    auto applied = decode_applied(R"({"mutation_id":")" + kIdA +
                                  R"(","applied_revision":"0019","changed":false})");
    ASSERT_TRUE(applied.ok()) << applied.error().message;
    EXPECT_EQ(*applied, (Applied{kIdA, 19, false}));
    // The bare number 19 is refused because the text form is required. The last value is 2 to the
    // power 63, one more than the largest signed 64-bit integer, and is out of range.
    for (const std::string revision : {"19", "null", "\"-1\"", "\"9223372036854775808\""}) {
        SCOPED_TRACE(revision);
        EXPECT_FALSE(decode_applied(R"({"mutation_id":")" + kIdA + R"(","applied_revision":)" +
                                    revision + R"(,"changed":true})")
                         .ok());
    }
}

// ---- The administration page and its items ----------------------------------------------

JsonMembers page_members() {
    // Here null fills the places that have no value, so that the array form keeps its positions.
    // Dropping one of them would move has_more away from the tenth place.
    return {
        {"organization_id", text_of(kIdA)},
        {"project_id", "null"},
        {"recording_id", "null"},
        {"revision", text_of("12")},
        {"organizations", "null"},
        {"members", "null"},
        {"grants", "null"},
        {"recordings", "null"},
        {"events", "null"},
        {"has_more", "false"},
        {"next_after", "null"},
    };
}

TEST(WirePageRecord, OnlyHasMoreIsRequired) {
    auto bare = decode_wire_page(R"({"has_more":false})");
    ASSERT_TRUE(bare.ok()) << bare.error().message;
    // A default page has has_more false and nothing else set, which is just what the short body
    // says.
    EXPECT_EQ(*bare, WirePage{});

    // Present-but-null reads like missing; an empty array is a present, empty list.
    EXPECT_EQ(*decode_wire_page(object(page_members())),
              *decode_wire_page(R"({"organization_id":")" + kIdA +
                                R"(","revision":"12","has_more":false})"));
    auto empty = decode_wire_page(R"({"organizations":[],"has_more":false})");
    // A caller can tell a list that was not sent from one that was sent empty, so the two must not
    // be folded together.
    ASSERT_TRUE(empty->organizations.has_value());
    EXPECT_TRUE(empty->organizations->empty());

    // revision and next_after are kept as any text; the page checks read them.
    auto letters = decode_wire_page(R"({"revision":"abc","next_after":"007","has_more":true})");
    ASSERT_TRUE(letters.ok()) << letters.error().message;
    EXPECT_EQ(letters->revision, "abc");
    EXPECT_EQ(letters->next_after, "007");

    // The array form holds all eleven values; has_more is the tenth.
    auto array_form = decode_wire_page(array(with(page_members(), "next_after", text_of("9"))));
    ASSERT_TRUE(array_form.ok()) << array_form.error().message;
    EXPECT_EQ(array_form->next_after, "9");
    EXPECT_EQ(array_form->revision, "12");
    // Without next_after there are ten values. The object form may leave that key out, but the
    // array form needs a null in its place.
    JsonMembers ten = page_members();
    ten.pop_back();

    // has_more must be a real boolean, sent once. Optional does not mean loose: revision takes any
    // text but not the number 12, an empty project_id is not an id, and a list cannot be an
    // object. The last array has twelve values.
    for (const std::string& body : {
             std::string("{}"),
             std::string(R"({"has_more":null})"),
             std::string(R"({"has_more":"false"})"),
             std::string(R"({"has_more":false,"has_more":false})"),
             std::string(R"({"revision":12,"has_more":false})"),
             std::string(R"({"project_id":"","has_more":false})"),
             std::string(R"({"organizations":{},"has_more":false})"),
             array(ten),
             array(with(page_members(), "x", "null")),
         }) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decode_wire_page(body).ok());
    }
}

TEST(WirePageRecord, GrantFlagsKeepThreeStates) {
    const std::string id = text_of(kIdA);
    // The first grant is an object with one flag null and two not sent, the second a full array
    // with one null.
    auto page = decode_wire_page(R"({"has_more":false,"grants":[)"
                                 R"({"principal_id":)" +
                                 id +
                                 R"(,"can_view":null,"can_publish":false,"can_manage":true},)"
                                 "[" +
                                 id + R"(,true,true,false,null,false]]})");
    ASSERT_TRUE(page.ok()) << page.error().message;
    ASSERT_EQ(page->grants->size(), 2u);
    // The null flag and the two missing ones give the three empty values, while the false that was
    // sent stays false. Merging the two states would turn "not stated" into "denied".
    EXPECT_EQ((*page->grants)[0],
              (GrantWire{kIdA, false, std::nullopt, std::nullopt, true, std::nullopt}));
    EXPECT_EQ((*page->grants)[1], (GrantWire{kIdA, true, true, false, std::nullopt, false}));
    EXPECT_FALSE(page->members.has_value());

    // Only principal_id is required in an object, but an array must hold exactly six values, so
    // five and seven are both refused. A flag sent as text and an id of 33 characters fail as
    // well.
    for (const std::string& grants : {
             std::string(R"([{"can_view":true}])"),
             std::string("[null]"),
             "[[" + id + ",true,true,false,null]]",
             "[[" + id + ",true,true,false,null,false,true]]",
             R"([{"principal_id":)" + id + R"(,"can_view":"yes"}])",
             R"([{"principal_id":")" + std::string(33, 'a') + R"("}])",
         }) {
        SCOPED_TRACE(grants);
        EXPECT_FALSE(decode_wire_page(R"({"has_more":false,"grants":)" + grants + "}").ok());
    }
}

TEST(WirePageRecord, MembersAndRecordings) {
    const std::string id = text_of(kIdA);
    // The first member is an object with a null email and an unknown nested key, which is skipped.
    // The second gives the same fields by position. The recording has an empty title, which is
    // kept as it is.
    auto page = decode_wire_page(
        R"({"has_more":false,"members":[)"
        R"({"principal_id":)" +
        id +
        R"(,"email":null,"issuer":"https://id","subject":"s","active":true,"can_manage":false,)"
        R"("extra":{"x":[1]}},)"
        "[" +
        id +
        R"(,"a@b.c","i","s",false,true]],)"
        R"("recordings":[{"id":)" +
        id + R"(,"title":"","restricted":true,"can_manage":false}]})");
    ASSERT_TRUE(page.ok()) << page.error().message;
    EXPECT_EQ((*page->members)[0],
              (OrganizationMember{kIdA, std::nullopt, "https://id", "s", true, false}));
    EXPECT_EQ((*page->members)[1], (OrganizationMember{kIdA, "a@b.c", "i", "s", false, true}));
    EXPECT_EQ((*page->recordings)[0], (ManagedRecording{kIdA, "", true, false}));

    // The email may be null, but issuer has to be sent. In the array form a missing email cannot
    // be skipped: the five values would all sit one place too early. For recordings, restricted
    // cannot be null, the title cannot be missing, and a repeated can_manage is refused even when
    // both values agree.
    for (const std::string& lists : {
             R"("members":[{"principal_id":)" + id +
                 R"(,"subject":"s","active":true,"can_manage":false}])",
             R"("members":[[)" + id + R"(,"i","s",true,false]])",
             R"("recordings":[{"id":)" + id +
                 R"(,"title":"T","restricted":null,"can_manage":false}])",
             R"("recordings":[{"id":)" + id + R"(,"restricted":true,"can_manage":false}])",
             R"("recordings":[{"id":)" + id +
                 R"(,"title":"T","restricted":true,"can_manage":false,"can_manage":false}])",
         }) {
        SCOPED_TRACE(lists);
        EXPECT_FALSE(decode_wire_page(R"({"has_more":false,)" + lists + "}").ok());
    }

    // The service's record name for an organization member is "Member", as for a stream
    // member (which has two elements), and the decode messages say so.
    const struct {
        // Each item is placed inside a members list, so the message comes from the reader of the
        // item and not of the page. The first has five values, the second is no record at all.
        std::string item;
        const char* message;
    } named[] = {
        {"[" + id + R"(,null,"i","s",true])",
         "invalid length 5, expected struct Member with 6 elements"},
        {"7", "invalid type: integer `7`, expected struct Member with 6 elements"},
    };
    for (const auto& c : named) {
        SCOPED_TRACE(c.item);
        auto refused = decode_wire_page(R"({"has_more":false,"members":[)" + c.item + "]}");
        ASSERT_FALSE(refused.ok());
        // The text is looked for inside the whole message, so words around it, such as a position,
        // do not break the check.
        EXPECT_NE(refused.error().message.find(c.message), std::string::npos)
            << refused.error().message;
    }
}

TEST(WirePageRecord, EventsAreKeptAsParsedValuesWithinTheBudget) {
    // The events are not matched to a record type. Numbers, texts, nulls and objects can therefore
    // share one list, and each is kept as its own parsed value.
    auto page =
        decode_wire_page(R"({"has_more":false,"events":[7,"text",null,{},{"k":1,"k":[2]}]})");
    ASSERT_TRUE(page.ok()) << page.error().message;
    ASSERT_EQ(page->events->size(), 5u);
    EXPECT_EQ((*page->events)[0].root().kind(), WireValueKind::Unsigned);
    EXPECT_EQ((*page->events)[1].root().text(), "text");
    EXPECT_TRUE((*page->events)[2].root().is_null());
    EXPECT_EQ((*page->events)[3].root().size(), 0u);
    // A repeated key inside an event keeps both members, in the order received.
    const WireValueRef repeated = (*page->events)[4].root();
    // Both members have to be walked in turn, as a lookup by key could name only one of them. The
    // kinds tell them apart: 1 comes first, then the array [2].
    ASSERT_EQ(repeated.size(), 2u);
    auto member = repeated.begin();
    EXPECT_EQ((*member).key(), "k");
    EXPECT_EQ((*member).kind(), WireValueKind::Unsigned);
    ++member;
    EXPECT_EQ((*member).key(), "k");
    EXPECT_EQ((*member).kind(), WireValueKind::Array);

    // The page's object and the events array take two levels of the 128; an event may nest
    // 125 deeper and not 126.
    const auto nested = [](std::size_t depth) {
        // Each step of depth is one more array around nothing. With the two outer levels, a depth
        // of 125 makes 127 levels and passes, and 126 makes 128 and is refused.
        return R"({"has_more":false,"events":[)" + std::string(depth, '[') +
               std::string(depth, ']') + "]}";
    };
    EXPECT_TRUE(decode_wire_page(nested(125)).ok());
    EXPECT_FALSE(decode_wire_page(nested(126)).ok());
    // A far deeper event is refused at the budget, not by running out of stack.
    const std::string deep(100000, '[');
    EXPECT_FALSE(decode_wire_page(R"({"has_more":false,"events":[)" + deep).ok());
    // Keeping events unread does not relax the JSON syntax: a trailing comma still fails the page.
    EXPECT_FALSE(decode_wire_page(R"({"has_more":false,"events":[1,]})").ok());
}

}  // namespace
}  // namespace morvel
