/*
 * Checks how the investigation state is reset or dropped, when a selection still belongs to it,
 * and how its workers replace one another over many frames. Records loaded into the cursor become
 * a window under a scope, and filter and inspection requests made under that scope start a worker
 * or wait behind the running one. The fixture tests hold their workers at a gate so that cancel
 * flags can be read while the threads are alive. The stress test lets workers run freely and plays
 * the frame's part itself, storing a filter result or page only if its scope object is still the
 * state's.
 */
#include "app/collaboration/investigation/investigation_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "domain/log/record_query.hpp"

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
        // The held spawn has to be in place before the refilter, which starts the first filter
        // worker. Every test here thus begins with a scope, a window and one worker waiting at the
        // gate.
        state.spawn = held.spawn();
        refilter_loaded_window(state, read, window());
    }
};

TEST_F(InvestigationStateTest, ResetAsksRunningWorkersToStopAndAdmitsAllLevelsAgain) {
    // The worker from the constructor still fills the slot, so this changed filter leaves a
    // pending job behind it, which gives the reset something to clear.
    ASSERT_TRUE(
        set_loaded_record_filter(state, read, window(), kViewId, {"one", LogLevelSet{1}}).ok());
    ASSERT_TRUE(request_record_inspection(
                    state, read, RecordInspectionRequest::page_of(state.scope, rows()[0], 0))
                    .ok());
    const SharedCancelFlag filter_cancel = state.filter_worker->cancel;
    const SharedCancelFlag inspection_cancel = state.inspection_worker->cancel;
    // Only the inspection flag can be expected to be clear: the changed filter above has already
    // cancelled the filter worker that was running.
    ASSERT_FALSE(is_cancelled(*inspection_cancel));
    // The last export's record and progress belong to the view it ran for.
    state.export_run = ExportRun{"one", LogLevelSet{1}, "Bench", 1, 1, "/tmp/export.log"};
    state.export_status = ExportStatusExported{std::nullopt, 1};
    state.export_progress = std::make_shared<std::atomic<std::uint64_t>>(1);

    // The second round runs on a state that is already empty, with both worker slots still filled
    // and their flags already raised.
    for (int round = 0; round < 2; ++round) {  // twice in a row is harmless
        reset_investigation_state(state);
        EXPECT_FALSE(state.export_run);
        EXPECT_FALSE(state.export_status);
        EXPECT_FALSE(state.export_progress);
        EXPECT_TRUE(is_cancelled(*filter_cancel));
        EXPECT_TRUE(is_cancelled(*inspection_cancel));
        EXPECT_TRUE(state.filter_worker);  // taken back by the frame once the thread ended
        EXPECT_FALSE(state.scope);
        EXPECT_FALSE(state.window);
        EXPECT_FALSE(state.filter_result);
        EXPECT_FALSE(state.pending_filter_job);
        EXPECT_EQ(state.filter.search_text, "");
        // 63 is binary 111111, one bit for each of the six levels, so the reset filter admits them
        // all.
        EXPECT_EQ(state.filter.levels.bits, 63);
    }
}

TEST_F(InvestigationStateTest, DroppingTheStateAsksItsWorkersToStop) {
    SharedCancelFlag cancel;
    {
        // The gate is still closed when this state goes out of scope, so dropping it must not wait
        // for the thread, or the test would hang. The fixture opens the gate at its end.
        InvestigationState dropped;
        dropped.inspection_worker = start_investigation_worker<InspectionAnswer>(
            held.spawn(), kRecordInspectionWorkerName, nullptr,
            [](const CancelFlag&) { return InspectionAnswer{}; });
        ASSERT_TRUE(dropped.inspection_worker);
        // The flag has shared ownership, and this copy keeps it readable after the state and its
        // worker slot are gone.
        cancel = dropped.inspection_worker->cancel;
    }
    EXPECT_TRUE(is_cancelled(*cancel));
}

TEST_F(InvestigationStateTest, SelectionIsCurrentOnlyForTheOpenViewAndTheCurrentScopeObject) {
    const SharedInvestigationScope scope = state.scope;
    const RemoteViewTab tab{3, kViewId};
    struct Case {
        const char* name;
        // The open view, the monitor set's closing flag, the view monitor's open flag, the scope.
        std::function<void(std::optional<RemoteViewTab>&, bool&, bool&, SharedInvestigationScope&)>
            change;
        bool current;
    };
    // Every row starts from a selection that is current and changes one input. The last one copies
    // the scope field by field and must still fail, because scopes are compared as objects and not
    // by their contents.
    const std::vector<Case> cases = {
        {"open and current", [](auto&, bool&, bool&, auto&) {}, true},
        {"no view open", [](auto& t, bool&, bool&, auto&) { t.reset(); }, false},
        {"another view", [](auto& t, bool&, bool&, auto&) { t->view_id = kViewId + 1; }, false},
        {"monitor set closing", [](auto&, bool& closing, bool&, auto&) { closing = true; }, false},
        {"monitor closing or gone",
         [](auto&, bool&, bool& monitor_open, auto&) { monitor_open = false; }, false},
        {"an equal-looking scope",
         [](auto&, bool&, bool&, auto& s) { s = std::make_shared<InvestigationScope>(*s); }, false},
    };
    for (const Case& c : cases) {
        std::optional<RemoteViewTab> open = tab;
        bool closing = false;
        bool monitor_open = true;
        SharedInvestigationScope asked = scope;
        // The order of the two flags differs between the calls: `change` takes closing before
        // monitor open, and check_remote_view_selection takes monitor open before closing. Both
        // are bools, so a swap would compile.
        c.change(open, closing, monitor_open, asked);
        const RemoteViewSelection selection =
            check_remote_view_selection(open, monitor_open, closing, state, read, asked);
        EXPECT_EQ(selection.current, c.current) << c.name;
        if (selection.current) {
            EXPECT_EQ(selection.monitor_id, 3u);
        }
    }

    // The read state moved on: a new read generation, a new sign-in, a view no longer
    // viewable, another recording in the same view.
    const std::vector<std::function<void(CollaborationReadState&)>> read_changes = {
        [](auto& r) { ++r.request_generation; },
        [](auto& r) { r.sign_in_credential = make_shared_access_token("token-a").value(); },
        [](auto& r) { r.open_remote_view->recording.can_view = false; },
        [](auto& r) { r.open_remote_view->recording.epoch = 2; },
        [](auto& r) { r.service_address.reset(); },
    };
    for (std::size_t i = 0; i < read_changes.size(); ++i) {
        // The read state owns its running read and cannot be copied: carry over what the
        // selection reads.
        CollaborationReadState changed;
        changed.service_address = read.service_address;
        changed.sign_in_credential = read.sign_in_credential;
        changed.request_generation = read.request_generation;
        changed.open_remote_view = read.open_remote_view;
        read_changes[i](changed);
        // The tab, the flags and the scope are all the accepted ones here, so only the change to
        // the read state can make the selection expire.
        EXPECT_FALSE(check_remote_view_selection(tab, true, false, state, changed, scope).current)
            << i;
    }
}

}  // namespace
}  // namespace morvel

namespace morvel {
namespace {

// Takes back ended workers as the frame does, keeping answers that still belong to the state,
// and starts what waits.
void take_back_ended_workers(InvestigationState& state) {
    // Taking an answer joins the thread, so a worker is taken back only once it has finished. A
    // frame must not block on one that is still running.
    if (state.filter_worker && state.filter_worker->thread.is_finished()) {
        auto answer = investigation_test::take_answer(state.filter_worker);
        if (answer && std::holds_alternative<SharedFilterResult>(*answer)) {
            const SharedFilterResult& result = std::get<SharedFilterResult>(*answer);
            const auto& positions = *result->positions;
            EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
            const std::string query = search_query_of(result->search_text);
            for (std::uint64_t p : positions) {
                // The ASSERT guards the index on the next line. It leaves this helper only, and
                // the calling test goes on with its next frame.
                ASSERT_LT(p, result->window->row_count);
                EXPECT_TRUE(record_matches_query(*(*result->window->rows)[p], query));
            }
            // Both the scope object and the filter must still be the state's. A result that was
            // finished for an earlier text or sign-in is dropped here.
            if (result->window->scope == state.scope &&
                LoadedRecordFilter{result->search_text, result->levels} == state.filter)
                state.filter_result = result;
        }
    }
    // This comes after the slot may have been emptied, because a waiting job can start only in a
    // free slot.
    start_loaded_record_filter(state);
    if (state.inspection_worker && state.inspection_worker->thread.is_finished()) {
        // The scope is copied first, since take_answer empties the slot it is read from.
        const SharedInvestigationScope scope = state.inspection_worker->scope;
        auto answer = investigation_test::take_answer(state.inspection_worker);
        if (answer && scope == state.scope) {
            // Only a page is kept. A copy's text or an error also ends the worker but leaves the
            // shown page alone.
            if (const auto* page = std::get_if<SharedInspectionPage>(&*answer)) {
                EXPECT_LE((*page)->page_text.size(), kInspectionPageMaxBytes);
                state.inspection_page = *page;
            }
        }
    }
    start_record_inspection(state);
}

TEST(InvestigationStress, RecordsArriveWhileFiltersAndInspectionsSupersedeEachOther) {
    InvestigationFixture f;
    // The fixed seed repeats the same requests on every run, while the timing of the threads still
    // varies.
    std::mt19937 random(67);
    const char* const words[] = {"", "error", "  Ready ", "ΟΔΟΣ", "x", "zzz"};
    for (int frame = 0; frame < 150; ++frame) {
        f.load({"ERROR boot failed at step", "INFO ready ΟΔΟΣ", "WARN low x"});
        refilter_loaded_window(f.state, f.read, f.window());
        if (random() % 3 == 0) {
            // Braced initializers are evaluated from left to right, so the word is always drawn
            // before the levels. The remainder by 64 covers every combination of the six level
            // bits, including none.
            const LoadedRecordFilter filter{words[random() % 6],
                                            LogLevelSet{static_cast<std::uint8_t>(random() % 64)}};
            static_cast<void>(
                set_loaded_record_filter(f.state, f.read, f.window(), kViewId, filter));
        }
        if (random() % 2 == 0 && f.state.scope) {
            const auto& rows = f.rows();
            const SharedLogRecord record = rows[random() % rows.size()];
            // One request in four is a copy. Page numbers run from 0 to 2, and these short records
            // have one message page and one raw page, so page 2 also exercises the refusal of a
            // page that does not exist.
            auto request =
                random() % 4 == 0
                    ? RecordInspectionRequest::copy_of(f.state.scope, record)
                    : RecordInspectionRequest::page_of(f.state.scope, record, random() % 3);
            static_cast<void>(request_record_inspection(f.state, f.read, std::move(request)));
        }
        // This happens on frames 49, 99 and 149, after the requests. Workers of the old sign-in
        // may still be running when the next frame's refilter replaces the scope.
        if (frame % 50 == 49)  // signed in again
            f.read.sign_in_credential = make_shared_access_token("token-a").value();
        take_back_ended_workers(f.state);
    }
}

}  // namespace
}  // namespace morvel
