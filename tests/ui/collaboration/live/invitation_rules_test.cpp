// The live stream invitation's decisions: its sentences per accepted flag, its buttons per
// accepted, busy and room, and when the window, the notice strip and "Review invitation"
// show; and the live-sharing button of the monitor row per role and closing flag.
#include "ui/collaboration/live/invitation_rules.hpp"

#include <gtest/gtest.h>

#include "ui/collaboration/live/monitor_live_role.hpp"
#include "ui/window/tab_strip.hpp"

namespace morvel::ui {
namespace {

// Builds an invitation with nothing but its id set. That is enough for the window, strip and
// review rules below, which are told apart by which id comes first in the list and which id is
// hidden.
LiveInvitation invitation(const char* id) {
    LiveInvitation entry;
    entry.id = id;
    return entry;
}

TEST(InvitationRules, TheSentenceFollowsTheAcceptedFlagAndKeepsTheSenderAsData) {
    EXPECT_EQ(invitation_sentence("Ann", false), "Ann invited you to watch a live monitor.");
    // The expected text holds the typographic apostrophe U+2019, so a sentence written with a
    // plain ASCII apostrophe fails here.
    EXPECT_EQ(invitation_sentence("Ann", true),
              "You accepted Ann\u2019s stream. Open it when you have a monitor tab available.");
    // The name carries both brace and printf placeholders and must come out unchanged. A sentence
    // made by using the name as part of a format string would expand or reject them.
    EXPECT_EQ(invitation_sentence("{0} %s {}", false),
              "{0} %s {} invited you to watch a live monitor.");
}

TEST(InvitationRules, ButtonsFollowAcceptedBusyAndRoom) {
    struct Case {
        bool accepted, busy, room;
        InvitationButtons buttons;
    };
    // The last two values of each row are the enabled flags of the first and second button.
    // Missing room disables only the first, so an invitation can still be declined or dismissed;
    // busy disables both, with or without room. The accepted flag changes the labels and leaves
    // the enabled flags alone.
    const Case cases[] = {
        {false, false, true, {"Accept", "Decline", true, true}},
        {false, false, false, {"Accept", "Decline", false, true}},
        {false, true, true, {"Accept", "Decline", false, false}},
        {true, false, true, {"Open stream", "Dismiss", true, true}},
        {true, false, false, {"Open stream", "Dismiss", false, true}},
        {true, true, false, {"Open stream", "Dismiss", false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(invitation_buttons(c.accepted, c.busy, c.room), c.buttons)
            << c.accepted << c.busy << c.room;
}

TEST(InvitationRules, WindowStripAndReviewButtonShowByTheHiddenIdAndTheDismissedFlag) {
    const std::vector<LiveInvitation> none;
    // Both lists hold the same two ids and differ only in order, so a different result between
    // them can come only from which invitation is first.
    const std::vector<LiveInvitation> first_a = {invitation("a"), invitation("b")};
    const std::vector<LiveInvitation> first_b = {invitation("b"), invitation("a")};
    struct Case {
        const char* name;
        // Points at one of the lists above, which outlive the table.
        const std::vector<LiveInvitation>* received;
        bool draft;
        std::optional<std::string> hidden;
        bool dismissed;
        bool window, strip, review;
    };
    // The hidden id counts only while it equals the id of the first invitation. In the last row
    // "a" is hidden and still received, but "b" is first, so the window shows again and the
    // dismissed flag has no effect. Dismissing the strip leaves the review button as the way back
    // to "a". The first row has a hidden id and an empty list, so the rules must cope with having
    // no first entry.
    const Case cases[] = {
        {"nothing received", &none, false, std::string("a"), false, false, false, false},
        {"first not hidden", &first_a, false, std::nullopt, false, true, false, false},
        {"share draft open", &first_a, true, std::nullopt, false, false, false, false},
        {"put off with Later", &first_a, false, std::string("a"), false, false, true, true},
        {"strip dismissed", &first_a, false, std::string("a"), true, false, false, true},
        {"another became first", &first_b, false, std::string("a"), true, true, false, false},
    };
    for (const Case& c : cases) {
        // Only the window rule takes the draft flag: an open share draft holds back the window,
        // while the strip and the review button do not depend on it.
        EXPECT_EQ(invitation_window_shown(c.draft, *c.received, c.hidden), c.window) << c.name;
        EXPECT_EQ(invitation_strip_shown(*c.received, c.hidden, c.dismissed), c.strip) << c.name;
        EXPECT_EQ(review_invitation_shown(*c.received, c.hidden), c.review)
            << c.name;
    }
}

TEST(MonitorLiveRoleRules, TheFrameGivesTheFirstRoleThatApplies) {
    using Kind = MonitorLiveRole::Kind;
    struct Case {
        const char* name;
        MonitorLiveRoleFacts facts;
        MonitorLiveRole role;
    };
    // The facts are, in order, the utility view flag, then the ids of the watched stream, the
    // shared monitor and the active monitor. With {false, 9, 1, 2} watching wins and the role
    // carries 9. With the flag set, the same ids give Sharing 1, because the utility view rules
    // out watching and offering to share but not a share already running.
    const Case cases[] = {
        {"watching", {false, 9, 1, 2}, {Kind::Watching, 9}},
        {"sharing A while B is active", {false, std::nullopt, 1, 2}, {Kind::Sharing, 1}},
        {"can share the active monitor", {false, std::nullopt, std::nullopt, 2},
         {Kind::CanShare, 2}},
        {"no monitor", {false, std::nullopt, std::nullopt, std::nullopt}, {}},
        {"utility view: sharing stays", {true, 9, 1, 2}, {Kind::Sharing, 1}},
        {"utility view: nothing else", {true, 9, std::nullopt, 2}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(monitor_live_role(c.facts), c.role) << c.name;
}

TEST(MonitorLiveRoleRules, EachRoleHasItsButtonActionAndStripReserve) {
    using Kind = MonitorLiveRole::Kind;
    struct Case {
        MonitorLiveRole role;
        std::optional<LiveRoleButton> button;
        std::optional<SessionAction> action;
        float reserve;  // beside a displayed local monitor
    };
    // A role with a button reserves 210 points at the right of the strip against 122 without one,
    // so the button accounts for 88 points.
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt, 122.0f},
        {{Kind::CanShare, 2},
         LiveRoleButton{"Share live", "Invite teammates to this monitor", true},
         session_action::OpenLiveSharing{2}, 210.0f},
        {{Kind::Sharing, 1}, LiveRoleButton{"Live sharing", "Manage your live stream", true},
         session_action::OpenLiveSharing{1}, 210.0f},
        {{Kind::Watching, 9}, LiveRoleButton{"Leave stream", "Close this live stream", true},
         session_action::CloseLiveStream{9}, 210.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(live_role_button(c.role, false), c.button);
        const auto action = live_role_action(c.role);
        // Stops the test on a mismatch, so the expected action is dereferenced below only when it
        // exists.
        ASSERT_EQ(action.has_value(), c.action.has_value());
        if (action) {
            // Compares only the kind of action; the ids inside are checked after the loop.
            EXPECT_EQ(session_action_kind(*action), session_action_kind(*c.action));
        }
        EXPECT_EQ(tab_strip_right_reserve(true, live_sharing_offered(c.role)), c.reserve);
        // An install-and-close leaves the button in place, disabled.
        const auto closing = live_role_button(c.role, true);
        EXPECT_EQ(closing.has_value(), c.button.has_value());
        if (closing) {
            EXPECT_FALSE(closing->enabled);
        }
    }
    // The get throws if the action is of another kind, which also fails the test. The id must be
    // the role's own, here the shared monitor 1.
    const auto open = std::get<session_action::OpenLiveSharing>(
        *live_role_action({Kind::Sharing, 1}));
    EXPECT_EQ(open.monitor_id, 1u);
    const auto leave = std::get<session_action::CloseLiveStream>(
        *live_role_action({Kind::Watching, 9}));
    EXPECT_EQ(leave.live_stream_tab_id, 9u);
}

}  // namespace
}  // namespace morvel::ui
