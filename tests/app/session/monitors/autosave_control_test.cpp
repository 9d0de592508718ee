/*
 * Checks how autosave commands get from a monitor to its worker, and what stays on the monitor
 * when they can't. The tests swap parts of AutosaveSystem: failing_spawn yields no worker,
 * HeldWorkers yields one that never reads its channel, and the restart test keeps the default
 * spawn but fixes the time used in the log's name. Results are read from the monitor's fields, and
 * in the restart test also from the replies the worker sends back.
 */
#include "app/session/monitors/autosave_control.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using morvel::testing::TempFolder;

// The braces build an initializer list, whose elements are copied into the vector even after the
// moves, so UnsavedPayload has to stay copyable.
template <class... P>
std::vector<UnsavedPayload> payloads_of(P... payloads) {
    return std::vector<UnsavedPayload>{std::move(payloads)...};
}

// Takes the title first, while SessionNotice stores the text first; swapping the two here would
// break every comparison that uses it.
SessionNotice error_notice(const char* title, const char* text) {
    return SessionNotice{text, title, true};
}

// A spawn that keeps the worker's body without running it: the command channel stays open
// and fills up, and dropping the kept bodies ends the "worker".
struct HeldWorkers {
    // Its size also tells how many workers were asked for.
    std::vector<std::function<void()>> bodies;
    AutosaveSystem system() {
        AutosaveSystem s;
        // The lambda holds a pointer to this object, so HeldWorkers must outlive each system it
        // hands out and must not be moved meanwhile.
        s.spawn = [this](std::string, std::function<void()> body) {
            bodies.push_back(std::move(body));
            // The caller needs a real handle, so it gets one for an empty body. Joining it returns
            // at once, whatever happens to the kept body.
            return spawn_worker("held", [] {});
        };
        return s;
    }
};

// The error text has no full stop; the notice expected below adds one after it.
AutosaveSystem failing_spawn() {
    AutosaveSystem s;
    s.spawn = [](std::string, std::function<void()>) -> Result<WorkerHandle<void>, std::string> {
        return err(std::string("Resource temporarily unavailable"));
    };
    return s;
}

// Needs autosave_link to be set. The 20 seconds keep a silent worker from hanging the run; on a
// timeout the failure is recorded and a default reply is returned, so the caller's own comparison
// still runs.
AutosaveReply next_reply(MonitorSession& monitor) {
    AutosaveReply reply;
    EXPECT_EQ(monitor.autosave_link->replies.recv_for(std::chrono::seconds(20), reply),
              RecvStatus::Received);
    return reply;
}

TEST(AutosaveControl, APendingCommandRefusesTheNextOne) {
    MonitorSession monitor;
    monitor.pending_command = AutosaveSetLimit{3};
    // With failing_spawn, an attempt to start a worker would set autosave_blocked. It stays false
    // below, so the refusal comes before any spawn.
    EXPECT_FALSE(send_autosave_command(monitor, AutosaveWrite{"x\n", 1}, failing_spawn()));
    SessionNotice busy = error_notice(
        "Autosave busy", "Autosave is busy. Wait for queued data before changing its settings.");
    busy.wait = NoticeWait::of(WaitedState::AutosaveQueued, monitor.id);
    EXPECT_EQ(monitor.notice, busy);
    EXPECT_EQ(monitor.pending_command, AutosaveCommand(AutosaveSetLimit{3}));
    EXPECT_FALSE(monitor.autosave_link);
    // A refused Write is not kept on the monitor, unlike a Write whose worker cannot start.
    EXPECT_TRUE(monitor.unsaved_payloads.empty());
    EXPECT_FALSE(monitor.autosave_blocked);
}

TEST(AutosaveControl, AWorkerThatCannotStartBlocksAutosaveAndKeepsPayloads) {
    MonitorSession monitor;
    EXPECT_FALSE(send_autosave_command(monitor, AutosaveWrite{"x\n", 9}, failing_spawn()));
    EXPECT_TRUE(monitor.autosave_blocked);
    EXPECT_EQ(monitor.autosave_notice,
              error_notice("Autosave start failed",
                           "Could not start autosave worker: Resource temporarily unavailable."));
    EXPECT_EQ(monitor.unsaved_payloads,
              payloads_of(UnsavedPayload{AutosaveWrite{"x\n", 9}, 0}));
    // Other commands are dropped.
    EXPECT_FALSE(send_autosave_command(monitor, AutosaveFinalize{}, failing_spawn()));
    EXPECT_EQ(monitor.unsaved_payloads.size(), 1u);
    EXPECT_FALSE(monitor.autosave_link);
}

TEST(AutosaveControl, AFullChannelKeepsTheCommandPendingAndAnEndedWorkerKeepsPayloads) {
    HeldWorkers held;
    MonitorSession monitor;
    // Both flags are set as if an earlier worker had shut down, to show that starting a new one
    // clears them.
    monitor.autosave_shutdown_requested = true;
    monitor.autosave_finished = true;
    // Nothing reads the channel, so exactly kAutosaveChannelCapacity commands fit and
    // pending_command stays empty until the next one.
    for (std::uint64_t id = 0; id < kAutosaveChannelCapacity; ++id) {
        ASSERT_TRUE(send_autosave_command(monitor, AutosaveWrite{"a\n", id}, held.system()));
    }
    ASSERT_EQ(held.bodies.size(), 1u);  // one worker for all commands
    EXPECT_FALSE(monitor.autosave_shutdown_requested);
    EXPECT_FALSE(monitor.autosave_finished);
    EXPECT_FALSE(monitor.pending_command);

    // Still returns true: a command that finds the channel full is accepted and parked in
    // pending_command.
    EXPECT_TRUE(send_autosave_command(monitor, AutosaveWrite{"b\n", 64}, held.system()));
    EXPECT_EQ(monitor.pending_command, AutosaveCommand(AutosaveWrite{"b\n", 64}));

    // The worker ends: a Write sent now joins the unsaved payloads.
    monitor.pending_command.reset();
    held.bodies.clear();
    // held.system() could start another worker, but the Write is kept as unsaved and autosave is
    // blocked instead.
    EXPECT_FALSE(send_autosave_command(monitor, AutosaveWrite{"c\n", 65}, held.system()));
    EXPECT_EQ(monitor.unsaved_payloads,
              payloads_of(UnsavedPayload{AutosaveWrite{"c\n", 65}, 0}));
    EXPECT_TRUE(monitor.autosave_blocked);
    EXPECT_EQ(monitor.autosave_notice,
              error_notice("Autosave worker stopped",
                           "Autosave worker ended. Pending data remains in memory; export "
                           "unsaved payloads before closing."));
}

TEST(AutosaveControl, ARestartIsRefusedWhileWorkIsOutstanding) {
    auto refused = error_notice(
        "Autosave restart blocked",
        "Autosave has pending finalization or unsaved data. Export logs before restarting.");
    // Built before any monitor exists, so the id is written as 0, that of a default
    // MonitorSession.
    refused.wait = NoticeWait::of(WaitedState::AutosaveRestartHeld, 0);
    // Each entry sets a single condition on a fresh monitor, which shows that any one of them is
    // enough to refuse.
    const std::function<void(MonitorSession&)> outstanding[] = {
        [](MonitorSession& m) { m.autosave_shutdown_requested = true; },
        [](MonitorSession& m) { m.autosave_finalize_pending = true; },
        [](MonitorSession& m) { m.unsaved_payloads.push_back({{"x\n", 1}, 0}); },
    };
    for (const auto& make_outstanding : outstanding) {
        MonitorSession monitor;
        // A restart that went ahead would clear this flag, as the next test shows, so finding it
        // still set confirms the refusal.
        monitor.autosave_blocked = true;
        make_outstanding(monitor);
        EXPECT_FALSE(restart_session_autosave(monitor, failing_spawn()));
        EXPECT_EQ(monitor.notice, refused);
        EXPECT_TRUE(monitor.autosave_blocked);
        EXPECT_FALSE(monitor.autosave_active);
        EXPECT_FALSE(monitor.autosave_link);
    }
}

TEST(AutosaveControl, ARestartAfterAFailureStartsTheLogWithTheMonitorsSettings) {
    TempFolder folder;
    MonitorSession monitor;
    monitor.autosave_path = folder / "logs" / "device.txt";
    monitor.autosave_limit_mb = 7;
    monitor.next_log_number = 4;
    monitor.autosave_blocked = true;
    monitor.autosave_notice = error_notice("Autosave write failed", "earlier");

    AutosaveSystem system;
    std::vector<std::pair<std::filesystem::path, std::uint32_t>> opened;
    system.opener = [&opened](const std::filesystem::path& base, std::uint32_t number) {
        opened.emplace_back(base, number);
        // The fixed time makes the file name predictable: base device.txt, number 4 and this time
        // give device_2026-01-31_23-59-58_004.txt.
        return open_rotated_log_file(base, number, [] {
            return platform::LocalDateTime{2026, 1, 31, 23, 59, 58};
        });
    };
    ASSERT_TRUE(restart_session_autosave(monitor, system));
    EXPECT_FALSE(monitor.autosave_blocked);
    EXPECT_TRUE(monitor.autosave_active);
    EXPECT_FALSE(monitor.autosave_notice);
    // The reply carries 5, the number after the 4 just used.
    EXPECT_EQ(next_reply(monitor),
              AutosaveReply(AutosaveOpened{folder / "logs" / "device_2026-01-31_23-59-58_004.txt", 5}));

    // The worker runs the commands that follow, and ends on Shutdown.
    ASSERT_TRUE(send_autosave_command(monitor, AutosaveWrite{"hello\n", 1}, system));
    // "hello\n" is five letters and a newline, which gives the 6 bytes reported.
    EXPECT_EQ(next_reply(monitor), AutosaveReply(AutosaveProgress{1, 6, 6}));
    ASSERT_TRUE(send_autosave_command(monitor, AutosaveShutdown{}, system));
    EXPECT_EQ(next_reply(monitor), AutosaveReply(AutosaveFinished{}));
    // The join comes before `opened` is read and before the locals that the opener refers to are
    // destroyed.
    monitor.autosave_link->worker.join();
    EXPECT_EQ(opened, (std::vector<std::pair<std::filesystem::path, std::uint32_t>>{
                          {folder / "logs" / "device.txt", 4}}));
}

}  // namespace
}  // namespace morvel
