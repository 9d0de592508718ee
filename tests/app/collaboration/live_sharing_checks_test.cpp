// The whole-reply checks of live sharing, each given the reply and the request it answers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/collaboration/live/live_sharing_exchanges.hpp"

namespace morvel {
namespace {

using Kind = ServiceError::Kind;

// A ResourceId here is 32 characters long, so repeating one character gives a well-formed id that
// is easy to tell apart. The order of two such ids is the order of their characters, which the
// paging checks rely on.
ResourceId id_of(char c) {
    return ResourceId(32, c);
}

const ResourceId kProject = id_of('1');
const ResourceId kOrganization = id_of('2');
const ResourceId kRecording = id_of('3');
const ResourceId kInvitationId = id_of('4');
const ResourceId kSender = id_of('5');
const ResourceId kMe = id_of('9');

// Builds the invitation that matches kSend in everything but the recipient, which the caller
// chooses. The initializer is positional, so the order of the fields in LiveInvitation matters:
// several neighbours share the type ResourceId and a swap would still compile.
LiveInvitation invitation_to(const ResourceId& recipient,
                             InvitationStatus status = InvitationStatus::Pending) {
    return {kInvitationId, kOrganization, kProject,    kRecording, recipient,
            kSender,       "Ada",         "Bench log", status};
}

// The recipient 'a' is named twice on purpose. The four entries stand for three distinct people,
// so a right reply holds three invitations and not four.
const LiveInvitationSend kSend{kProject,
                               kOrganization,
                               kRecording,
                               kInvitationId,
                               {id_of('a'), id_of('b'), id_of('c'), id_of('a')},
                               kSender};

using Edit = std::function<void(std::vector<LiveInvitation>&)>;

// Every case starts from the same good reply to a, b and c, changes it through its edit and checks
// it against the unchanged request. A failing case thus shows that the changed field is compared
// or limited.
TEST(LiveSharingChecks, SendReplyCoversEachDistinctRecipientOnce) {
    struct Case {
        const char* what;
        Edit edit;
        bool ok;
    };
    // The status of a sent invitation is free, and so is the order of the reply, but the set of
    // recipients must match exactly. With l[2] made a second 'a' the count is still three, yet 'c'
    // is not covered, so counting alone would not do. The name and title cases sit on both sides
    // of their limits, 320 and 120 characters.
    const Case cases[] = {
        {"as sent", [](auto&) {}, true},
        {"all declined",
         [](auto& l) {
             // A repeated send can meet invitations that were already answered, so a reply with no
             // pending entry must pass as well.
             for (auto& i : l)
                 i.status = InvitationStatus::Declined;
         },
         true},
        {"reply order differs", [](auto& l) { std::swap(l[0], l[2]); }, true},
        {"one missing", [](auto& l) { l.pop_back(); }, false},
        {"one more", [](auto& l) { l.push_back(l[0]); }, false},
        {"a recipient twice", [](auto& l) { l[2].recipient_id = l[0].recipient_id; }, false},
        {"a stranger", [](auto& l) { l[1].recipient_id = id_of('d'); }, false},
        {"another invitation id", [](auto& l) { l[1].id = id_of('e'); }, false},
        {"another sender", [](auto& l) { l[0].sender_id = id_of('d'); }, false},
        {"to its sender", [](auto& l) { l[0].sender_id = l[0].recipient_id; }, false},
        {"another recording", [](auto& l) { l[0].recording_id = id_of('d'); }, false},
        {"another project", [](auto& l) { l[0].project_id = id_of('d'); }, false},
        {"another organization", [](auto& l) { l[0].organization_id = id_of('d'); }, false},
        {"blank sender name", [](auto& l) { l[0].sender_name = "  "; }, false},
        {"name of 320", [](auto& l) { l[0].sender_name = std::string(320, 'n'); }, true},
        {"name of 321", [](auto& l) { l[0].sender_name = std::string(321, 'n'); }, false},
        {"title of 120", [](auto& l) { l[0].title = std::string(120, 't'); }, true},
        {"title of 121", [](auto& l) { l[0].title = std::string(121, 't'); }, false},
        {"control character", [](auto& l) { l[0].title = "a\tb"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveInvitationsReply reply{
            {invitation_to(id_of('a')), invitation_to(id_of('b')), invitation_to(id_of('c'))}};
        c.edit(reply.invitations);
        auto checked = check_sent_invitations(reply, kSend);
        EXPECT_EQ(checked.ok(), c.ok);
        // The error is read only when the check did fail. If it passed against expectation, the
        // comparison above has already reported it, and there is no error to read.
        if (!c.ok && !checked.ok()) {
            EXPECT_EQ(checked.error(), kInvalidLiveSharingResponse);
        }
    }
}

// Gives the invitations the ids 1 to count, addressed to the caller and pending. The ids have a
// fixed width of 32 hexadecimal digits, so comparing them as text gives the numeric order and the
// list comes out ascending, as a page must be. For example, the sixteenth id ends in 10 and sorts
// after the one ending in 0f.
Inbox inbox_of(std::size_t count) {
    Inbox inbox;
    for (std::size_t i = 0; i < count; ++i) {
        LiveInvitation invitation = invitation_to(kMe);
        // Thirty-two digits and the terminating zero that snprintf writes; one byte less would cut
        // off the last digit, and with it the difference between neighbouring ids.
        char digits[33];
        std::snprintf(digits, sizeof digits, "%032zx", i + 1);
        invitation.id = digits;
        inbox.invitations.push_back(invitation);
    }
    return inbox;
}

// The page may hold 100 invitations, and 101 are refused. A cursor is optional, but if there is
// one it must be the id of the last invitation, so an empty page cannot carry one. Ids must rise
// strictly, which rules out both the swapped pair and the repeated id.
TEST(LiveSharingChecks, InboxIsOnePageOfPendingInvitationsToTheCaller) {
    using InboxEdit = std::function<void(Inbox&)>;
    struct Case {
        const char* what;
        std::size_t count;
        InboxEdit edit;
        bool ok;
    };
    const Case cases[] = {
        {"empty", 0, [](Inbox&) {}, true},
        {"empty with a cursor", 0, [](Inbox& i) { i.next_after = id_of('1'); }, false},
        {"100 with the last id as cursor", 100,
         [](Inbox& i) { i.next_after = i.invitations.back().id; }, true},
        {"cursor not at the last", 3, [](Inbox& i) { i.next_after = i.invitations[1].id; }, false},
        {"101", 101, [](Inbox&) {}, false},
        {"to another principal", 2, [](Inbox& i) { i.invitations[1].recipient_id = kSender; },
         false},
        {"one accepted", 2, [](Inbox& i) { i.invitations[0].status = InvitationStatus::Accepted; },
         false},
        {"descending", 2, [](Inbox& i) { std::swap(i.invitations[0], i.invitations[1]); }, false},
        {"same id twice", 2, [](Inbox& i) { i.invitations[1].id = i.invitations[0].id; }, false},
        {"from the caller", 1, [](Inbox& i) { i.invitations[0].sender_id = kMe; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inbox inbox = inbox_of(c.count);
        c.edit(inbox);
        EXPECT_EQ(check_inbox(inbox, kMe).ok(), c.ok);
    }
}

TEST(LiveSharingChecks, MembersPageIsAscendingAfterTheCursorWithoutTheCaller) {
    // The ids '3' and '6' leave room for a request cursor below the first member, and the page's
    // own cursor names its last member.
    const Members page{{{id_of('3'), "Ada"}, {id_of('6'), "Bo"}}, id_of('6')};
    struct Case {
        const char* what;
        std::function<void(Members&)> edit;
        // The cursor the page was requested with. The first member must lie strictly after it:
        // with '2' the page starting at '3' passes, with '3' it would repeat a member already
        // received.
        std::optional<ResourceId> after;
        bool ok;
    };
    const Case cases[] = {
        {"first page", [](Members&) {}, std::nullopt, true},
        {"after a lower id", [](Members&) {}, id_of('2'), true},
        {"first equals the cursor", [](Members&) {}, id_of('3'), false},
        {"no next cursor", [](Members& m) { m.next_after.reset(); }, std::nullopt, true},
        {"cursor not the last", [](Members& m) { m.next_after = id_of('3'); }, std::nullopt, false},
        {"empty with a cursor", [](Members& m) { m.members.clear(); }, std::nullopt, false},
        {"lists the caller", [](Members& m) { m.members[1].principal_id = kMe; }, std::nullopt,
         false},
        {"descending", [](Members& m) { std::swap(m.members[0], m.members[1]); }, std::nullopt,
         false},
        {"blank name", [](Members& m) { m.members[0].display_name = ""; }, std::nullopt, false},
        {"101 members",
         [](Members& m) {
             // Pads the page with copies of its first member, one over the limit of 100. The last
             // entry is then '3', so the old cursor '6' would no longer match it and is removed.
             m.members.resize(101, m.members[0]);
             m.next_after.reset();
         },
         std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Members edited = page;
        c.edit(edited);
        EXPECT_EQ(check_stream_members(edited, kMe, c.after).ok(), c.ok);
    }
}

TEST(LiveSharingChecks, AnswersEchoTheirInvitationAndAcceptanceNeedsARestrictedViewableRecording) {
    const LiveInvitation answered = invitation_to(kMe);
    const LiveInvitation accepted = invitation_to(kMe, InvitationStatus::Accepted);
    const LiveInvitation declined = invitation_to(kMe, InvitationStatus::Declined);
    // The last argument tells whether the invitation was accepted or declined, and the status in
    // the reply must agree with it. A reply that is still pending, or accepted when the request
    // was to decline, is refused even though its ids match.
    EXPECT_TRUE(check_answer_echo(accepted, answered, true).ok());
    EXPECT_TRUE(check_answer_echo(declined, answered, false).ok());
    EXPECT_FALSE(check_answer_echo(accepted, answered, false).ok());
    EXPECT_FALSE(check_answer_echo(answered, answered, true).ok());
    LiveInvitation other = accepted;
    other.recording_id = id_of('d');
    EXPECT_FALSE(check_answer_echo(other, answered, true).ok());
    // Names, titles and status are not part of the identity.
    other = accepted;
    other.title = "Renamed";
    EXPECT_TRUE(same_live_invitation(other, answered));
    // A reread gives a value for either status, true for the accepted and false for the declined
    // invitation, and an error only when the identity differs. Callers must therefore look at the
    // value as well as at ok().
    EXPECT_TRUE(check_reread_invitation(other, answered).value());
    EXPECT_FALSE(check_reread_invitation(declined, answered).value());
    other.sender_id = id_of('d');
    EXPECT_EQ(check_reread_invitation(other, answered).error(), kInvalidLiveSharingResponse);

    // The smallest recording that passes: its three ids equal those of the invitation, and it is
    // both restricted and viewable. Equal first and next sequences are accepted, so the recording
    // need not have advanced yet.
    Recording recording;
    recording.id = kRecording;
    recording.project_id = kProject;
    recording.organization_id = kOrganization;
    recording.restricted = true;
    recording.can_view = true;
    recording.title = "Live monitor";
    recording.first_sequence = 1;
    recording.next_sequence = 1;
    recording.state = "open";
    EXPECT_TRUE(check_accepted_recording(recording, accepted).ok());
    Recording unusable = recording;
    // Unusable metadata has its own error text, distinct from the one for a recording that does
    // not fit the invitation. A first sequence of 0 falls in the former group, 1 being the value
    // that passes.
    unusable.first_sequence = 0;
    EXPECT_EQ(check_accepted_recording(unusable, accepted).error(),
              ServiceError::invalid("The service returned unsupported recording metadata."));
    for (auto edit : std::vector<std::function<void(Recording&)>>{
             [](Recording& r) { r.restricted = false; },
             [](Recording& r) { r.can_view = false; },
             [](Recording& r) { r.id = id_of('d'); },
             [](Recording& r) { r.project_id = id_of('d'); },
             [](Recording& r) { r.organization_id = id_of('d'); },
         }) {
        // Each edit works on a fresh copy; otherwise the first one, which lifts the restriction,
        // would make all later cases fail for that reason too.
        Recording edited = recording;
        edit(edited);
        EXPECT_EQ(check_accepted_recording(edited, accepted).error(), kInvalidLiveSharingResponse);
    }
}

}  // namespace
}  // namespace morvel
