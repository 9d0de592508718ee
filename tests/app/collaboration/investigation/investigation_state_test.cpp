#include "app/collaboration/investigation/investigation_state.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "app/collaboration/investigation/loaded_record_filter.hpp"
#include "app/collaboration/investigation/record_inspection_request.hpp"
#include "app/collaboration/investigation/remote_view_selection.hpp"
#include "investigation_fixture.hpp"

namespace morvel {
namespace {

using investigation_test::HeldSpawn;
using investigation_test::InvestigationFixture;
using investigation_test::kViewId;

class InvestigationStateTest : public ::testing::Test, protected InvestigationFixture {
  protected:
    InvestigationStateTest() {
        load({"INFO one"});
        state.spawn = held.spawn();
        refilter_loaded_window(state, read, window());
    }
    ~InvestigationStateTest() override {
        held.release();
        if (state.filter_worker)
            static_cast<void>(state.filter_worker->thread.join());
        if (state.inspection_worker)
            static_cast<void>(state.inspection_worker->thread.join());
    }
    HeldSpawn held;
};

TEST_F(InvestigationStateTest, ResetAsksRunningWorkersToStopAndAdmitsAllLevelsAgain) {
    ASSERT_TRUE(set_loaded_record_filter(state, read, window(), kViewId, {"one", LogLevelSet{1}}).ok());
    ASSERT_TRUE(request_record_inspection(
                    state, read, RecordInspectionRequest::page_of(state.scope, rows()[0], 0))
                    .ok());
    const SharedCancelFlag filter_cancel = state.filter_worker->cancel;
    const SharedCancelFlag inspection_cancel = state.inspection_worker->cancel;
    ASSERT_FALSE(is_cancelled(*inspection_cancel));

    for (int round = 0; round < 2; ++round) {  // twice in a row is harmless
        reset_investigation_state(state);
        EXPECT_TRUE(is_cancelled(*filter_cancel));
        EXPECT_TRUE(is_cancelled(*inspection_cancel));
        EXPECT_TRUE(state.filter_worker);  // taken back by the frame once the thread ended
        EXPECT_FALSE(state.scope);
        EXPECT_FALSE(state.window);
        EXPECT_FALSE(state.filter_result);
        EXPECT_FALSE(state.pending_filter_job);
        EXPECT_EQ(state.filter.search_text, "");
        EXPECT_EQ(state.filter.levels.bits, 63);
    }
}

TEST_F(InvestigationStateTest, SelectionIsCurrentOnlyForTheOpenViewAndTheCurrentScopeObject) {
    const SharedInvestigationScope scope = state.scope;
    const RemoteViewTab tab{3, kViewId, true};
    struct Case {
        const char* name;
        std::function<void(std::optional<RemoteViewTab>&, bool&, SharedInvestigationScope&)> change;
        bool current;
    };
    const std::vector<Case> cases = {
        {"open and current", [](auto&, bool&, auto&) {}, true},
        {"no view open", [](auto& t, bool&, auto&) { t.reset(); }, false},
        {"another view", [](auto& t, bool&, auto&) { t->view_id = kViewId + 1; }, false},
        {"monitor set closing", [](auto&, bool& closing, auto&) { closing = true; }, false},
        {"monitor closing or gone", [](auto& t, bool&, auto&) { t->monitor_open = false; }, false},
        {"an equal-looking scope", [](auto&, bool&, auto& s) {
             s = std::make_shared<InvestigationScope>(*s);
         }, false},
    };
    for (const Case& c : cases) {
        std::optional<RemoteViewTab> open = tab;
        bool closing = false;
        SharedInvestigationScope asked = scope;
        c.change(open, closing, asked);
        const RemoteViewSelection selection =
            check_remote_view_selection(open, closing, state, read, asked);
        EXPECT_EQ(selection.current, c.current) << c.name;
        if (selection.current)
            EXPECT_EQ(selection.monitor_id, 3u);
    }

    // The read state moved on: a new read generation, a new sign-in, a view no longer
    // viewable, another recording in the same view.
    const std::vector<std::function<void(CollaborationReadState&)>> read_changes = {
        [](auto& r) { ++r.request_generation; },
        [](auto& r) { r.access_token = make_shared_access_token("token-a").value(); },
        [](auto& r) { r.open_remote_view->recording.can_view = false; },
        [](auto& r) { r.open_remote_view->recording.epoch = 2; },
        [](auto& r) { r.service_address.reset(); },
    };
    for (std::size_t i = 0; i < read_changes.size(); ++i) {
        CollaborationReadState changed = read;
        read_changes[i](changed);
        EXPECT_FALSE(check_remote_view_selection(tab, false, state, changed, scope).current) << i;
    }
}

}  // namespace
}  // namespace morvel
