// The operator's place in the Account & Team view over frames in which its content shrinks
// and comes back, and when the view holds it at all.
#include "ui/settings/held_scroll_place.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "ui/settings/profile_view.hpp"

namespace morvel::ui {
namespace {

// One frame as the toolkit gives it: where the area stands and the lowest place allowed.
struct Frame {
    // Scroll offset the area has in this frame, already limited to max by the toolkit.
    float y;
    // Zero means the content has nothing to scroll. A y equal to a max that has just shrunk is a
    // place pulled up by the content, not chosen by the operator.
    float max;
    ScrollHold hold;
    std::optional<float> back;  // the place asked for in this frame
};

TEST(HeldScrollPlace, ThePlaceAtTheReadingsStartReturnsWithTheContentUntilTheOperatorScrolls) {
    using H = ScrollHold;
    struct Case {
        const char* name;
        std::vector<Frame> frames;
    };
    // Traced for "pulled up in two steps": the area stands at 400 of 900, is cut to 250 and then
    // to 0 while held, and 400 is asked for once the hold ends, since it fits under 500. The cuts
    // must not replace 400 as the held place. In the fifth case 120 of 300 does replace it,
    // because a place short of max can only come from the operator.
    const std::vector<Case> cases = {
        {"pulled up while reading, back when the content is",
         {{400, 900, H::Keep, {}},
          {0, 0, H::Hold, {}},
          {0, 300, H::Hold, {}},
          {0, 900, H::Keep, 400.0f},
          {400, 900, H::Keep, {}}}},
        {"pulled up in two steps: the first place is held",
         {{400, 900, H::Keep, {}},
          {250, 250, H::Hold, {}},
          {0, 0, H::Hold, {}},
          {0, 500, H::Keep, 400.0f}}},
        {"pulled up again after the reading (cards measuring): back again",
         {{400, 900, H::Keep, {}},
          {0, 0, H::Hold, {}},
          {0, 900, H::Keep, 400.0f},
          {400, 900, H::Keep, {}},
          {89, 89, H::Keep, {}},
          {89, 900, H::Keep, 400.0f}}},
        {"the operator scrolls after it came back: let go",
         {{400, 900, H::Keep, {}},
          {0, 0, H::Hold, {}},
          {0, 900, H::Keep, 400.0f},
          {300, 900, H::Keep, {}},
          {100, 100, H::Keep, {}},
          {100, 900, H::Keep, {}}}},
        {"the operator scrolls while it is read: the new place is held",
         {{400, 900, H::Keep, {}},
          {0, 0, H::Hold, {}},
          {0, 300, H::Hold, {}},
          {120, 300, H::Hold, {}},
          {60, 60, H::Hold, {}},
          {60, 900, H::Keep, 120.0f}}},
        {"the content shrinks by the operator's doing: nothing is held",
         {{400, 900, H::Keep, {}}, {100, 100, H::Keep, {}}, {100, 900, H::Keep, {}}}},
        {"signed out while held: forgotten",
         {{400, 900, H::Keep, {}},
          {0, 0, H::Hold, {}},
          {0, 0, H::Forget, {}},
          {0, 900, H::Keep, {}}}},
        {"scrolling while it is read only moves the held place along",
         {{400, 900, H::Hold, {}},
          {200, 900, H::Hold, {}},
          {900, 900, H::Hold, {}},
          {900, 900, H::Keep, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldScrollPlace place;
        // Makes the first frame look like no movement; otherwise its y could count as a scroll
        // from the default place.
        place.last_y = c.frames.front().y;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            const Frame& f = c.frames[i];
            // One place is carried through all frames of a case, so their order matters: each
            // answer depends on what the earlier calls left in it.
            EXPECT_EQ(keep_scroll_place(place, f.y, f.max, f.hold), f.back) << "frame " << i;
        }
    }
}

TEST(HeldScrollPlace, TheViewHoldsWhileItsTeamDataIsReadForAVerifiedAccount) {
    using S = ProfileAccountState;
    struct Case {
        S state;
        bool loading;
        ScrollHold hold;
    };
    // The two states without a verified account forget even while loading, and TeamPending holds
    // even when nothing is loading. The flag decides just for the two organization states, where
    // the end of loading turns Hold into Keep.
    for (const Case c : {Case{S::LocalOnly, true, ScrollHold::Forget},
                         Case{S::AccountPending, true, ScrollHold::Forget},
                         Case{S::TeamPending, false, ScrollHold::Hold},
                         Case{S::NoOrganization, true, ScrollHold::Hold},
                         Case{S::NoOrganization, false, ScrollHold::Keep},
                         Case{S::WithOrganization, true, ScrollHold::Hold},
                         Case{S::WithOrganization, false, ScrollHold::Keep}}) {
        SCOPED_TRACE(static_cast<int>(c.state));
        EXPECT_EQ(account_team_scroll_hold(c.state, c.loading), c.hold) << c.loading;
    }
}

}  // namespace
}  // namespace morvel::ui
