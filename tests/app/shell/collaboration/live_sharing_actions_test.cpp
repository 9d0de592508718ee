// The main window's checks around the live-sharing windows: the refusals before a live share
// starts, in their order, and the room a received stream needs.
#include "app/shell/collaboration/live_sharing_actions.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

// A row fails its own check and, where one follows, the later ones too, so the answer shows which
// check comes first. A row with a single failure could not tell the order.
TEST(LiveSharingActions, TheShareStartChecksRefuseInTheirOrder) {
    using Kind = ServiceError::Kind;
    // The facts are positional. Judging by the rows below, they are signed in, busy, ended
    // publication, project, source and live journal; the second and third must be false to pass.
    const LiveShareStartFacts good{true, false, false, true, true, true};
    struct Case {
        const char* name;
        LiveShareStartFacts facts;
        std::optional<ServiceError> refusal;
    };
    const Case cases[] = {
        {"all checks pass", good, std::nullopt},
        {"signed out before everything",
         {false, true, true, false, false, false},
         ServiceError::of(Kind::SignInRequired)},
        {"busy before the ended publication",
         {true, true, true, false, false, false},
         ServiceError::of(Kind::StillFinishing)},
        {"an ended publication before the project",
         {true, false, true, false, false, false},
         ServiceError::message("Finish the previous publication and sign in before sharing.")},
        {"project before the source",
         {true, false, false, false, false, false},
         ServiceError::of(Kind::AccessDenied)},
        {"source before the journal",
         {true, false, false, true, false, false},
         kReconnectMonitorError},
        {"no live journal", {true, false, false, true, true, false}, kRawCaptureUnavailableError},
    };
    for (const Case& c : cases) {
        // Presence is asserted before the texts are compared, as both sides are dereferenced next.
        const auto refusal = live_share_start_refusal(c.facts);
        ASSERT_EQ(refusal.has_value(), c.refusal.has_value()) << c.name;
        if (refusal) {
            // Errors are compared by the text the operator reads, so two errors with the same
            // wording would count as equal.
            EXPECT_EQ(format_service_error(*refusal), format_service_error(*c.refusal)) << c.name;
        }
    }
    EXPECT_EQ(format_service_error(kReconnectMonitorError),
              "Reconnect the monitor and review the live share again.");
    EXPECT_EQ(format_service_error(kLiveBoundaryFailedError),
              "Could not start a new live capture boundary.");
}

TEST(LiveSharingActions, AStreamNeedsAFreeMonitorTab) {
    // One monitor out of two, with an id left for another. The count must be at least one and
    // below the limit: 0 of 2 and 2 of 2 are both refused.
    const StreamRoomFacts room{false, false, 1, 2, true};
    struct Case {
        const char* name;
        StreamRoomFacts facts;
        bool room;
    };
    const Case cases[] = {
        {"one of two monitors", room, true},
        {"closing", {true, false, 1, 2, true}, false},
        {"a shared view is open", {false, true, 1, 2, true}, false},
        {"no monitor", {false, false, 0, 2, true}, false},
        {"every tab taken", {false, false, 2, 2, true}, false},
        {"no monitor id left", {false, false, 1, 2, false}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stream_room(c.facts), c.room) << c.name;
}

}  // namespace
}  // namespace morvel
