// Add and close sequences of the monitor set: close requests and their generations, the last
// monitor rule, the window's close, the end of a close, and exhausted counters.
#include <gtest/gtest.h>

#include <limits>

#include "app/session/monitor_set_fixture.hpp"
#include "app/session/monitors/monitor_set.hpp"

namespace morvel {
namespace {

using namespace morvel::testing;
using K = SessionRefusalKind;
// A counter set to this value has one number left to give, which lets the exhaustion test reach
// the end without counting up to it.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The ids come out in the manager's own order, so a comparison checks the order of the monitors as
// well as which ones are left.
std::vector<std::uint64_t> ids_of(const SessionManager& manager) {
    std::vector<std::uint64_t> ids;
    for (const MonitorSession& monitor : manager.monitors) {
        ids.push_back(monitor.id);
    }
    return ids;
}

// Titles carry a monitor's number, so they tell a replacement from the monitor it replaced: after
// monitor 2 is removed, the next add is "Monitor 3".
std::vector<std::string> titles_of(const SessionManager& manager) {
    std::vector<std::string> titles;
    for (const MonitorSession& monitor : manager.monitors) {
        titles.push_back(monitor.title);
    }
    return titles;
}

// One step of a sequence and what it must give.
struct Step {
    // Add, Close and RemoveFinished call the functions under test. Finish and MakeShared write a
    // monitor's field directly, so a sequence needs neither a running capture nor a real
    // recording.
    enum class Op { Add, Close, Finish, RemoveFinished, MakeShared } op;
    // For Add this is the id the new monitor must get; for Close, Finish and MakeShared it is the
    // monitor addressed. RemoveFinished and a refused Add do not read it.
    std::uint64_t id = 0;
    // Expected: the refusal (none for success) and, for a close, the generation.
    std::optional<K> refusal = std::nullopt;
    // Compared only when the close succeeds, so a refused Close can leave it at 0. The first close
    // accepted in a fresh set gets 1.
    std::uint64_t generation = 0;
};

// A failed ASSERT returns from this function only. The remaining steps are skipped, but the caller
// still makes its final checks, so later failures in the same case may merely follow from the
// first one.
void run(MonitorSetFixture& set, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        // The index counts from 0 and is reported together with the case name traced by the
        // caller.
        SCOPED_TRACE("step " + std::to_string(i));
        switch (s.op) {
            case Step::Op::Add: {
                auto added = add_monitor_session(set.manager);
                if (s.refusal) {
                    ASSERT_FALSE(added);
                    EXPECT_EQ(added.error().kind, *s.refusal);
                } else {
                    ASSERT_TRUE(added);
                    EXPECT_EQ(added.value(), s.id);
                }
                break;
            }
            case Step::Op::Close: {
                auto closed = request_monitor_close(set.manager, s.id, set.clock.monotonic_now());
                if (s.refusal) {
                    ASSERT_FALSE(closed);
                    EXPECT_EQ(closed.error().kind, *s.refusal);
                } else {
                    ASSERT_TRUE(closed);
                    EXPECT_EQ(closed.value(), (CloseRequest{s.id, s.generation}));
                }
                break;
            }
            case Step::Op::Finish:
                // This only marks the close as ended. The monitor and its close request stay in
                // the manager until a RemoveFinished step.
                set.monitor(s.id).close_state = MonitorFinished{};
                break;
            case Step::Op::RemoveFinished:
                remove_finished_monitors(set.manager);
                break;
            case Step::Op::MakeShared:
                // The last monitor rule refuses to close the only local monitor, but lets a lone
                // shared recording close. This step is what gets a sequence past that rule with a
                // single monitor.
                set.monitor(s.id).source_kind = MonitorSourceKind::SharedRecording;
                break;
        }
    }
}

TEST(MonitorClose, AddAndCloseSequences) {
    using Op = Step::Op;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> titles;
        // Adding a monitor makes it active, so after one add the value is 2 even where only
        // monitor 1 is being closed.
        std::uint64_t active;
        // The whole notice is compared, including the state it waits on. An empty value means that
        // the steps must leave no notice behind.
        std::optional<SessionNotice> notice;
    };
    // Each sequence starts with monitor 1 alone. In the case where a closed monitor leaves, the
    // add gives id 2, its close gets generation 1, finishing and removing it leaves monitor 1, and
    // the next add gives 3, because the id 2 is not used again.
    const Case cases[] = {
        {"a third monitor is refused",
         {{Op::Add, 2}, {Op::Add, 0, K::LimitReached}},
         {"Monitor 1", "Monitor 2"},
         2,
         waiting_notice("Monitor limit reached",
                        "Session limit reached. Close a finished session before adding another.",
                        NoticeWait::of(WaitedState::MonitorLimit))},
        {"the only local monitor stays open",
         {{Op::Close, 1, K::LastMonitor}},
         {"Monitor 1"},
         1,
         waiting_notice("Last monitor open",
                        "The last monitor stays open. Close the window to exit Morvel.",
                        NoticeWait::of(WaitedState::LastOpenMonitor, 1))},
        {"with two monitors the first close succeeds and the second is refused",
         {{Op::Add, 2}, {Op::Close, 1, std::nullopt, 1}, {Op::Close, 2, K::LastMonitor}},
         {"Monitor 1", "Monitor 2"},
         2,
         waiting_notice("Last monitor open",
                        "The last monitor stays open. Close the window to exit Morvel.",
                        NoticeWait::of(WaitedState::LastOpenMonitor, 2))},
        {"a double close gives the same generation",
         {{Op::Add, 2}, {Op::Close, 1, std::nullopt, 1}, {Op::Close, 1, std::nullopt, 1}},
         {"Monitor 1", "Monitor 2"},
         2,
         std::nullopt},
        {"a closed monitor leaves and the one in its place becomes active",
         {{Op::Add, 2},
          {Op::Close, 2, std::nullopt, 1},
          {Op::Finish, 2},
          {Op::RemoveFinished},
          {Op::Add, 3}},
         {"Monitor 1", "Monitor 3"},
         3,
         std::nullopt},
        {"a closed first monitor leaves the second as the last one",
         {{Op::Add, 2},
          {Op::Close, 1, std::nullopt, 1},
          {Op::Finish, 1},
          {Op::RemoveFinished},
          {Op::Close, 2, K::LastMonitor}},
         {"Monitor 2"},
         2,
         waiting_notice("Last monitor open",
                        "The last monitor stays open. Close the window to exit Morvel.",
                        NoticeWait::of(WaitedState::LastOpenMonitor, 2))},
        {"the only monitor finishing is replaced by the next one, made active",
         {{Op::MakeShared, 1},
          {Op::Close, 1, std::nullopt, 1},
          {Op::Finish, 1},
          {Op::RemoveFinished}},
         {"Monitor 2"},
         2,
         std::nullopt},
        {"a monitor that is not finished stays",
         {{Op::Add, 2}, {Op::Close, 1, std::nullopt, 1}, {Op::RemoveFinished}},
         {"Monitor 1", "Monitor 2"},
         2,
         std::nullopt},
        {"a missing monitor",
         {{Op::Close, 7, K::Missing}},
         {"Monitor 1"},
         1,
         notice("Session unavailable", "The addressed session no longer exists.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case starts ids and generations afresh; with a shared one, the
        // expected numbers would depend on the order of the table.
        MonitorSetFixture set;
        set.opened();
        run(set, c.steps);
        EXPECT_EQ(titles_of(set.manager), c.titles);
        EXPECT_EQ(set.manager.active_monitor_id, c.active);
        EXPECT_EQ(set.manager.notice, c.notice);
        // A request must leave together with its monitor. If removing monitor 2 kept the request
        // {2, 1}, the lookup would return null here.
        for (const CloseRequest& request : set.manager.close_requests) {
            EXPECT_NE(find_monitor(set.manager, request.monitor_id), nullptr);
        }
    }
}

TEST(MonitorClose, ACloseStopsTheCaptureAndWithdrawsAPendingAutoDetect) {
    MonitorSetFixture set;
    set.opened();
    ASSERT_TRUE(add_monitor_session(set.manager));
    MonitorSession& monitor = set.monitor(2);
    // These fields imitate a running capture without a thread or a port. Both port names are set
    // so that the checks can tell the connection, which ends at once, from the port, which the
    // capture still holds.
    monitor.stop_state = std::make_shared<CaptureStopFlag>();
    monitor.connected = true;
    monitor.connected_port_name = "COM3";
    monitor.capture_port_name = "COM3";
    // The pending request names the monitor about to be closed, which is why its cancellation is
    // expected. The second set below names monitor 1 while closing monitor 2.
    set.manager.pending_auto_detect = PendingAutoDetect{2, "COM5"};

    const auto started = set.clock.monotonic_now();
    ASSERT_TRUE(request_monitor_close(set.manager, 2, started));
    ASSERT_TRUE(std::holds_alternative<MonitorDraining>(monitor.close_state));
    EXPECT_EQ(std::get<MonitorDraining>(monitor.close_state).started, started);
    EXPECT_TRUE(monitor.stop_state->stop_requested());
    EXPECT_FALSE(monitor.connected);
    EXPECT_FALSE(monitor.connected_port_name);
    EXPECT_EQ(monitor.capture_port_name, "COM3");  // owned until the capture has ended
    EXPECT_TRUE(set.manager.cancel_pending_auto_detect);

    // A second begin leaves the close as it was.
    set.clock.advance(std::chrono::seconds(3));
    // Called directly, since a repeated request need not get this far. If the second call
    // restarted the close, the start time would be three seconds later.
    begin_monitor_close(monitor, set.clock.monotonic_now());
    EXPECT_EQ(std::get<MonitorDraining>(monitor.close_state).started, started);

    // The request of another monitor's auto-detect stays.
    MonitorSetFixture other;
    other.opened();
    ASSERT_TRUE(add_monitor_session(other.manager));
    other.manager.pending_auto_detect = PendingAutoDetect{1, "COM5"};
    ASSERT_TRUE(request_monitor_close(other.manager, 2, other.clock.monotonic_now()));
    EXPECT_FALSE(other.manager.cancel_pending_auto_detect);
}

TEST(MonitorClose, TheWindowsCloseClosesEveryMonitorOnce) {
    MonitorSetFixture set;
    set.opened();
    ASSERT_TRUE(add_monitor_session(set.manager));
    // Monitor 1 is already closing when the window closes, so the shutdown meets one closing and
    // one open monitor.
    ASSERT_TRUE(request_monitor_close(set.manager, 1, set.clock.monotonic_now()));  // gen 1
    set.manager.pending_auto_detect = PendingAutoDetect{2, "COM5"};
    // Set beforehand so that the shutdown's reset of the flag can be seen.
    set.manager.force_exit = true;

    ASSERT_TRUE(begin_monitors_shutdown(set.manager, set.clock.monotonic_now()));
    // The window's close takes a new generation for each monitor, including the one already
    // closing. Generation 1 was spent above, so monitor 1 gets 2, monitor 2 gets 3 and the counter
    // stands at 4. The old request {1, 1} is replaced, not kept beside the new one.
    EXPECT_EQ(set.manager.close_requests, (std::vector<CloseRequest>{{1, 2}, {2, 3}}));
    EXPECT_EQ(set.manager.next_close_generation, 4u);
    EXPECT_TRUE(set.manager.window_closing);
    EXPECT_FALSE(set.manager.force_exit);
    EXPECT_TRUE(set.manager.cancel_pending_auto_detect);
    EXPECT_FALSE(is_open(set.monitor(1).close_state));
    EXPECT_FALSE(is_open(set.monitor(2).close_state));

    // Again while closing: nothing changes. Closing one monitor and finished monitors wait.
    ASSERT_TRUE(begin_monitors_shutdown(set.manager, set.clock.monotonic_now()));
    // A second pass that handed out generations again would have moved the counter to 6.
    EXPECT_EQ(set.manager.next_close_generation, 4u);
    auto refused = request_monitor_close(set.manager, 2, set.clock.monotonic_now());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, K::WindowClosing);
    EXPECT_EQ(set.monitor(2).notice->title, "Window closing");
    set.monitor(1).close_state = MonitorFinished{};
    remove_finished_monitors(set.manager);
    // Monitor 1 is finished but stays listed, because removal waits while the window is closing.
    EXPECT_EQ(ids_of(set.manager), (std::vector<std::uint64_t>{1, 2}));
}

TEST(MonitorClose, ExhaustedCountersRefuseInOrder) {
    const auto closes_exhausted =
        notice("Close requests exhausted",
               "Close request identifiers exhausted. Existing sessions remain open.");
    {
        // The largest generation is handed out once.
        MonitorSetFixture set;
        set.opened();
        // The second monitor keeps the last monitor rule out of the way, so the closes of monitor
        // 1 below depend on the generation counter alone.
        ASSERT_TRUE(add_monitor_session(set.manager));
        ASSERT_TRUE(add_monitor_session(set.manager).error().kind == K::LimitReached);
        set.manager.next_close_generation = kMax;
        auto last = request_monitor_close(set.manager, 1, set.clock.monotonic_now());
        ASSERT_TRUE(last);
        EXPECT_EQ(last.value().generation, kMax);
        // After the largest value the counter becomes empty instead of wrapping to 0, so no
        // generation can be given twice.
        EXPECT_EQ(set.manager.next_close_generation, std::nullopt);
        // Keeping it open and closing again: no generation is left.
        set.manager.close_requests.clear();
        // A monitor still closing is answered with the generation it already has, as in the double
        // close case. It must be open again for the request to need a new one.
        set.monitor(1).close_state = MonitorOpen{};
        auto refused = request_monitor_close(set.manager, 1, set.clock.monotonic_now());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, K::CloseIdsExhausted);
        EXPECT_EQ(set.manager.notice, closes_exhausted);
        // The refusal is reported on the manager and on the addressed monitor alike.
        EXPECT_EQ(set.monitor(1).notice, closes_exhausted);
        EXPECT_TRUE(is_open(set.monitor(1).close_state));
    }
    {
        // The window's close needs one generation per monitor, or changes nothing.
        MonitorSetFixture set;
        set.opened();
        ASSERT_TRUE(add_monitor_session(set.manager));
        // One generation is left for two monitors. A shutdown that took them one by one would
        // close monitor 1 and then fail on monitor 2, so the checks below look for any trace of
        // such a partial close.
        set.manager.next_close_generation = kMax;
        auto refused = begin_monitors_shutdown(set.manager, set.clock.monotonic_now());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, K::CloseIdsExhausted);
        EXPECT_EQ(set.manager.notice, closes_exhausted);
        EXPECT_EQ(set.manager.next_close_generation, kMax);
        EXPECT_TRUE(set.manager.close_requests.empty());
        EXPECT_FALSE(set.manager.window_closing);
        EXPECT_TRUE(is_open(set.monitor(1).close_state));
        EXPECT_TRUE(is_open(set.monitor(2).close_state));
    }
    {
        // The only monitor cannot be replaced when ids ran out: it stays and opens again.
        MonitorSetFixture set;
        set.opened();
        ASSERT_TRUE(add_monitor_session(set.manager));
        // Only the session ids run out here; close generations come from another counter, so
        // closes are still accepted.
        set.manager.next_session_id.reset();
        ASSERT_TRUE(request_monitor_close(set.manager, 2, set.clock.monotonic_now()));
        set.monitor(2).close_state = MonitorFinished{};
        // Monitor 1 remains, so this removal needs no replacement and succeeds without an id.
        remove_finished_monitors(set.manager);
        // As a local monitor it is refused, which shows that it is now the last one. Turning it
        // into a shared recording lets the same request through.
        ASSERT_TRUE(request_monitor_close(set.manager, 1, set.clock.monotonic_now()).error().kind ==
                    K::LastMonitor);
        set.monitor(1).source_kind = MonitorSourceKind::SharedRecording;
        ASSERT_TRUE(request_monitor_close(set.manager, 1, set.clock.monotonic_now()));
        set.monitor(1).close_state = MonitorFinished{};
        remove_finished_monitors(set.manager);
        // With an id available a new monitor would take its place. Without one, the finished
        // monitor keeps its id, returns to open and loses its close request, so the set is never
        // left empty.
        EXPECT_EQ(ids_of(set.manager), (std::vector<std::uint64_t>{1}));
        EXPECT_TRUE(is_open(set.monitor(1).close_state));
        EXPECT_TRUE(set.manager.close_requests.empty());
        EXPECT_EQ(set.manager.notice,
                  notice("Session IDs exhausted",
                         "Session identifiers exhausted. Existing evidence remains retained; save "
                         "and restart Morvel."));
    }
}

}  // namespace
}  // namespace morvel
