// Which refusal notice ends under which state: for every state a notice may wait on, the state
// holds as the refusal found it and is gone once what the operator waited for has happened.
// And the frame's settling drops exactly the notices whose state is gone.
#include "app/session/notice_waits.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "app/session/monitor_set_fixture.hpp"
#include "app/session/session_dispatcher.hpp"
#include "support/worker.hpp"

namespace morvel {
namespace {

using namespace morvel::testing;
using W = WaitedState;

std::shared_ptr<const LogRecord> record() {
    return std::make_shared<const LogRecord>(build_log_record(0, "[INFO] hello"));
}

NoticeWait wait_on(WaitedState state, std::uint64_t monitor_id = 0) {
    return NoticeWait::of(state, monitor_id);
}

NoticeWait on_port(WaitedState state, std::uint64_t monitor_id, std::string port) {
    NoticeWait wait = NoticeWait::of(state, monitor_id);
    wait.port_name = std::move(port);
    return wait;
}

NoticeWait on_dialog(std::uint64_t serial) {
    NoticeWait wait = NoticeWait::of(W::FileDialog);
    wait.file_dialog_serial = serial;
    return wait;
}

NoticeWait file_operation(std::uint64_t monitor_id, FileOperation operation,
                          std::optional<std::uint64_t> close_generation = std::nullopt) {
    NoticeWait wait = NoticeWait::of(W::FileOperation, monitor_id);
    wait.operation = operation;
    wait.close_generation = close_generation;
    return wait;
}

// Monitors 1 and 2 open, no dialog, nothing under way.
struct World : MonitorSetFixture {
    World() {
        opened();
        EXPECT_TRUE(add_monitor_session(manager).ok());
    }
    bool holds(const NoticeWait& wait) const { return notice_wait_holds(manager, dialog, wait); }
    void fail_storage(MonitorSession& m) {
        m.journal_status = make_journal_status();
        record_journal_failure(*m.journal_status, "disk full");
    }
    void hold_raw_bytes(MonitorSession& m, std::vector<std::uint8_t> bytes) {
        m.journal_status->with_lock(
            [&](JournalStatusFields& f) { f.pending_raw_bytes = std::move(bytes); });
    }
    // A raw fragment save that runs until `release` is set.
    void run_fragment_save(MonitorSession& m) {
        auto gate = release.get_future().share();
        auto worker = spawn_worker("morvel-raw-fragment-save", [gate] { gate.wait(); });
        ASSERT_TRUE(worker.ok());
        m.journal_status->with_lock(
            [&](JournalStatusFields& f) { f.fragment_save_worker = std::move(*worker); });
    }
    void end_fragment_save(MonitorSession& m) {
        release.set_value();
        m.journal_status->with_lock([](JournalStatusFields& f) {
            f.fragment_save_worker->join();
            f.fragment_save_worker.reset();
        });
    }

    std::optional<std::uint64_t> dialog;  // the serial number of the open file dialog
    std::promise<void> release;
    std::optional<Receiver<CaptureControl>> commands;
};

TEST(NoticeWaits, EachStateHoldsUntilWhatWasWaitedForHappens) {
    struct Case {
        const char* name;
        NoticeWait wait;
        std::function<void(World&)> arrange;  // the state as the refusal found it
        std::function<void(World&)> ends;     // what the operator waited for
    };
    const Case cases[] = {
        {"the window's close, kept open", wait_on(W::WindowClose),
         [](World& w) { w.manager.window_closing = true; },
         [](World& w) { cancel_monitors_shutdown(w.manager); }},
        {"a monitor's close, kept open", wait_on(W::MonitorClose, 2),
         [](World& w) { ASSERT_TRUE(request_monitor_close(w.manager, 2, {}).ok()); },
         [](World& w) { keep_monitor_open(w.manager, 2); }},
        {"the set full, a monitor gone", wait_on(W::MonitorLimit), [](World&) {},
         [](World& w) { w.manager.monitors.pop_back(); }},
        {"no monitor yet, the first opens", wait_on(W::FirstMonitor),
         [](World& w) { w.manager.monitors.clear(); },
         [](World& w) { apply_monitor_defaults(w.manager, {}); }},
        {"the last open monitor, another kept open", wait_on(W::LastOpenMonitor, 1),
         [](World& w) { ASSERT_TRUE(request_monitor_close(w.manager, 2, {}).ok()); },
         [](World& w) { keep_monitor_open(w.manager, 2); }},
        {"an auto-detect opening the port, done", on_port(W::AutoDetectOpen, 0, "/dev/ttyUSB0"),
         [](World& w) {
             set_monitor_set_pending_request(w.manager, PendingAutoDetect{2, "/dev/ttyUSB0"});
         },
         [](World& w) { set_monitor_set_pending_request(w.manager, std::nullopt); }},
        {"an auto-detect opening the port, on to another port",
         on_port(W::AutoDetectOpen, 0, "/dev/ttyUSB0"),
         [](World& w) {
             set_monitor_set_pending_request(w.manager, PendingAutoDetect{2, "/dev/ttyUSB0"});
         },
         [](World& w) {
             set_monitor_set_pending_request(w.manager, PendingAutoDetect{2, "/dev/ttyUSB1"});
         }},
        {"a port owned, its capture ended", on_port(W::PortOwner, 2, "/dev/ttyUSB0"),
         [](World& w) { w.monitor(2).capture_port_name = "/dev/ttyUSB0"; },
         [](World& w) { w.monitor(2).capture_port_name.reset(); }},
        {"a port owned, its monitor gone", on_port(W::PortOwner, 2, "/dev/ttyUSB0"),
         [](World& w) { w.monitor(2).capture_port_name = "/dev/ttyUSB0"; },
         [](World& w) { w.manager.monitors.pop_back(); }},
        {"a file dialog open, closed", on_dialog(7), [](World& w) { w.dialog = 7; },
         [](World& w) { w.dialog.reset(); }},
        {"a file dialog open, closed and another opened", on_dialog(7),
         [](World& w) { w.dialog = 7; }, [](World& w) { w.dialog = 8; }},
        {"a save while connected, disconnected", file_operation(1, FileOperation::SaveSession),
         [](World& w) { w.monitor(1).connected = true; },
         [](World& w) { w.monitor(1).connected = false; }},
        {"an open into records, cleared", file_operation(1, FileOperation::OpenSession),
         [](World& w) { w.monitor(1).retained.push_back(record()); },
         [](World& w) { clear_retained_history(w.monitor(1)); }},
        {"raw bytes without a failure, the failure came",
         file_operation(1, FileOperation::SavePendingRawBytes), [](World&) {},
         [](World& w) {
             w.fail_storage(w.monitor(1));
             w.hold_raw_bytes(w.monitor(1), {1, 2});
         }},
        {"raw bytes from the exit window, the close kept open",
         file_operation(1, FileOperation::SavePendingRawBytes, 4),
         [](World& w) {
             w.manager.close_requests.push_back({1, 4});
             w.monitor(1).close_state = MonitorDraining{};
         },
         [](World& w) { keep_monitor_open(w.manager, 1); }},
        {"a save, disconnected", wait_on(W::SaveBlocked, 1),
         [](World& w) { w.monitor(1).connected = true; },
         [](World& w) { w.monitor(1).connected = false; }},
        {"an export, finalized", wait_on(W::ExportBlocked, 1),
         [](World& w) { w.monitor(1).close_state = MonitorDraining{}; },
         [](World& w) { w.monitor(1).close_state = MonitorOpen{}; }},
        {"an open, the capture drained", wait_on(W::OpenBlocked, 1),
         [](World& w) { w.monitor(1).autosave_finalize_pending = true; },
         [](World& w) { w.monitor(1).autosave_finalize_pending = false; }},
        {"an open into records, cleared", wait_on(W::RecordsRetained, 1),
         [](World& w) { w.monitor(1).retained.push_back(record()); },
         [](World& w) { clear_retained_history(w.monitor(1)); }},
        {"a storage failure, acknowledged", wait_on(W::StorageUnresolved, 1),
         [](World& w) { w.fail_storage(w.monitor(1)); },
         [](World& w) {
             ASSERT_TRUE(acknowledge_storage_failure(*w.monitor(1).journal_status).ok());
         }},
        {"the previous connection, disconnected", wait_on(W::ConnectionBusy, 1),
         [](World& w) { w.monitor(1).capture_stopped = true; },
         [](World& w) { w.monitor(1).capture_stopped = false; }},
        {"no port, one chosen", wait_on(W::NoPortChosen, 1), [](World&) {},
         [](World& w) { w.monitor(1).port_name = "/dev/ttyUSB0"; }},
        {"file work, answered", wait_on(W::FileWork, 1),
         [](World& w) {
             auto [sender, receiver] = make_channel<SessionSaveReply>(1);
             w.monitor(1).file_work = FileWork(std::move(receiver));
         },
         [](World& w) { w.monitor(1).file_work.reset(); }},
        {"a command waiting for the autosave queue, taken", wait_on(W::AutosaveQueued, 1),
         [](World& w) { w.monitor(1).pending_command = AutosaveCommand{AutosaveFinalize{}}; },
         [](World& w) { w.monitor(1).pending_command.reset(); }},
        {"autosave finalizing, finalized", wait_on(W::AutosaveWork, 1),
         [](World& w) { w.monitor(1).autosave_finalize_pending = true; },
         [](World& w) { w.monitor(1).autosave_finalize_pending = false; }},
        {"unsaved payloads before a restart, exported", wait_on(W::AutosaveRestartHeld, 1),
         [](World& w) { w.monitor(1).unsaved_payloads.push_back(UnsavedPayload{}); },
         [](World& w) { w.monitor(1).unsaved_payloads.clear(); }},
        {"a raw fragment save, done", wait_on(W::FragmentSave, 1),
         [](World& w) {
             w.fail_storage(w.monitor(1));
             w.run_fragment_save(w.monitor(1));
         },
         [](World& w) { w.end_fragment_save(w.monitor(1)); }},
        {"raw bytes held, saved", wait_on(W::RawBytesHeld, 1),
         [](World& w) {
             w.fail_storage(w.monitor(1));
             w.hold_raw_bytes(w.monitor(1), {1, 2, 3});
         },
         [](World& w) { w.hold_raw_bytes(w.monitor(1), {}); }},
        {"a recovery export on its way, answered", wait_on(W::RecoveryExportHeld, 1),
         [](World& w) {
             w.monitor(1).unsaved_payloads.push_back(UnsavedPayload{});
             w.monitor(1).autosave_export_pending = true;
         },
         [](World& w) { w.monitor(1).autosave_export_pending = false; }},
        {"a full command queue, taken by the capture",
         [] {
             NoticeWait wait = NoticeWait::of(W::CommandQueueFull, 1);
             wait.connection_id = 3;
             return wait;
         }(),
         [](World& w) {
             auto [sender, receiver] = make_channel<CaptureControl>(1);
             ASSERT_EQ(sender.try_send(CaptureControl{}), SendStatus::Sent);
             w.monitor(1).control_sender.emplace(std::move(sender));
             w.monitor(1).connection_id = 3;
             w.commands.emplace(std::move(receiver));
         },
         [](World& w) {
             CaptureControl taken;
             ASSERT_EQ(w.commands->try_recv(taken), RecvStatus::Received);
         }},
        {"a monitor's work, the monitor gone", wait_on(W::FileWork, 2),
         [](World& w) {
             auto [sender, receiver] = make_channel<SessionSaveReply>(1);
             w.monitor(2).file_work = FileWork(std::move(receiver));
         },
         [](World& w) { w.manager.monitors.pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        c.arrange(w);
        EXPECT_TRUE(w.holds(c.wait));
        c.ends(w);
        EXPECT_FALSE(w.holds(c.wait));
    }
}

// The frame drops the notices whose state is gone, the set's and each monitor's, keeps those
// that still wait and those that tell a fact, and the set's "could not accept" with the
// monitor's notice that explained it. A refusal stays on screen for its reading time once
// drawn, and one the window has not drawn yet stays for a drawing even when its state is
// already gone.
TEST(NoticeWaits, SettlingDropsOnlyTheNoticesWhoseStateIsGone) {
    World w;
    FileDialogSlot no_dialog;
    // Monitor 2 cannot connect without a port: its notice says so, the set's points at it.
    w.monitor(1).notice = notice("Command too large", "Edit it before retrying.");
    SessionActionSystem system;
    apply_session_action(w.manager, no_dialog, {session_action::Connect{2}}, system);
    ASSERT_EQ(w.monitor(2).notice->title, "Select a port");
    ASSERT_EQ(w.manager.notice->title, "Action unavailable");
    note_session_notices_drawn(w.manager, {.set_notice = true, .monitor_notices = {2}});

    settle_session_notices(w.manager, no_dialog);
    EXPECT_TRUE(w.monitor(2).notice);
    EXPECT_TRUE(w.manager.notice);

    w.monitor(2).port_name = "/dev/ttyUSB0";
    w.clock.advance(kNoticeReadingTime - std::chrono::milliseconds(1));
    settle_session_notices(w.manager, no_dialog);
    EXPECT_TRUE(w.monitor(2).notice) << "not on screen long enough to be read";
    w.clock.advance(std::chrono::milliseconds(1));
    settle_session_notices(w.manager, no_dialog);
    EXPECT_FALSE(w.monitor(2).notice);
    EXPECT_FALSE(w.manager.notice);
    EXPECT_EQ(w.monitor(1).notice, notice("Command too large", "Edit it before retrying."));

    // Refused again after a drawing, and a port chosen before the next one: the refusal is
    // still drawn once, then goes.
    w.monitor(2).port_name.clear();
    apply_session_action(w.manager, no_dialog, {session_action::Connect{2}}, system);
    ASSERT_EQ(w.monitor(2).notice->title, "Select a port");
    w.monitor(2).port_name = "/dev/ttyUSB0";
    settle_session_notices(w.manager, no_dialog);
    EXPECT_TRUE(w.monitor(2).notice);
    EXPECT_TRUE(w.manager.notice);
    note_session_notices_drawn(w.manager, {.set_notice = true, .monitor_notices = {2}});
    settle_session_notices(w.manager, no_dialog);
    EXPECT_TRUE(w.monitor(2).notice) << "drawn, and to be read";
    w.clock.advance(kNoticeReadingTime);
    settle_session_notices(w.manager, no_dialog);
    EXPECT_FALSE(w.monitor(2).notice);
    EXPECT_FALSE(w.manager.notice);
}

// "File picker unavailable" waits on the chooser that was open when it was refused: the
// operator who cancels that chooser and opens another while the refusal is still being read
// does not keep the refusal for as long as the new chooser is open.
TEST(NoticeWaits, ARefusedFilePickerWaitsOnTheChooserThatWasOpen) {
    World w;
    FileDialogSlot slot;
    SessionActionSystem system;
    apply_session_action(
        w.manager, slot,
        {session_action::OpenFilePicker{FileOperation::ChooseLogFile, std::nullopt, 1}}, system);
    ASSERT_TRUE(slot);
    apply_session_action(
        w.manager, slot,
        {session_action::OpenFilePicker{FileOperation::ChooseLogFile, std::nullopt, 2}}, system);
    ASSERT_TRUE(w.manager.notice);
    ASSERT_EQ(w.manager.notice->title, "File picker unavailable");
    note_session_notices_drawn(w.manager, {.set_notice = true});

    slot.reset();  // cancelled, and another chooser opened within the reading time
    apply_session_action(
        w.manager, slot,
        {session_action::OpenFilePicker{FileOperation::ChooseLogFile, std::nullopt, 1}}, system);
    ASSERT_TRUE(slot);
    settle_session_notices(w.manager, slot);
    EXPECT_TRUE(w.manager.notice) << "not on screen long enough to be read";
    w.clock.advance(kNoticeReadingTime);
    settle_session_notices(w.manager, slot);
    EXPECT_FALSE(w.manager.notice) << "the chooser it waited on has closed";
}

// Only the notices that the frame drew are marked: the set's when a monitor workspace showed
// it, a monitor's when its panel drew the chip. A background tab's notice, and the set's while
// the settings page or the projects view is in front, stay unmarked; a notice marked earlier
// stays marked.
TEST(NoticeWaits, OnlyTheNoticesTheFrameDrewAreMarkedDrawn) {
    struct Case {
        const char* name;
        SessionNoticesDrawn drawn;
        bool set, first, second;
    };
    const Case cases[] = {
        {"no workspace and no panel drawn", {}, false, false, false},
        {"the displayed monitor's panel only", {.monitor_notices = {1}}, false, true, false},
        {"the workspace and the displayed monitor's panel", {true, {1}}, true, true, false},
        {"a monitor gone since it was drawn", {.monitor_notices = {7}}, false, false, false},
        {"the set's notice and both monitors'", {true, {2, 1}}, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.manager.notice = notice("Action unavailable", "Monitor 2 could not accept it.");
        w.monitor(1).notice =
            waiting_notice("Select a port", "Select a port first.", wait_on(W::NoPortChosen, 1));
        w.monitor(2).notice =
            waiting_notice("Select a port", "Select a port first.", wait_on(W::NoPortChosen, 2));
        note_session_notices_drawn(w.manager, c.drawn);
        EXPECT_EQ(w.manager.notice->drawn, c.set);
        EXPECT_EQ(w.monitor(1).notice->drawn, c.first);
        EXPECT_EQ(w.monitor(2).notice->drawn, c.second);

        note_session_notices_drawn(w.manager, {});
        EXPECT_EQ(w.monitor(1).notice->drawn, c.first);
    }
}

// A background monitor's refusal whose state ends while only the displayed monitor is drawn
// stays, however long, and goes once a frame has drawn it and it has been on screen for its
// reading time: not after a single frame that could not be read.
TEST(NoticeWaits, ARefusalNotDrawnOutlivesItsStateUntilAFrameDrawsIt) {
    World w;
    FileDialogSlot no_dialog;
    w.manager.active_monitor_id = 1;
    SessionActionSystem system;
    apply_session_action(w.manager, no_dialog, {session_action::Connect{2}}, system);
    ASSERT_EQ(w.monitor(2).notice->title, "Select a port");
    const SessionNoticesDrawn displayed_only{true, {1}};
    note_session_notices_drawn(w.manager, displayed_only);

    w.monitor(2).port_name = "/dev/ttyUSB0";
    for (int frame = 0; frame < 3; ++frame) {
        settle_session_notices(w.manager, no_dialog);
        ASSERT_TRUE(w.monitor(2).notice) << "frame " << frame;
        note_session_notices_drawn(w.manager, displayed_only);
        w.clock.advance(kNoticeReadingTime);
    }

    // Its tab comes to the front: the panel draws it, for its reading time, and then it goes.
    settle_session_notices(w.manager, no_dialog);
    ASSERT_TRUE(w.monitor(2).notice);
    const SessionNoticesDrawn second_shown{.monitor_notices = {2}};
    note_session_notices_drawn(w.manager, second_shown);
    for (auto shown = std::chrono::milliseconds(0); shown < kNoticeReadingTime;
         shown += std::chrono::milliseconds(50)) {
        settle_session_notices(w.manager, no_dialog);
        ASSERT_TRUE(w.monitor(2).notice) << "on screen for " << shown.count() << " ms";
        note_session_notices_drawn(w.manager, second_shown);
        w.clock.advance(std::chrono::milliseconds(50));
    }
    settle_session_notices(w.manager, no_dialog);
    EXPECT_FALSE(w.monitor(2).notice);
}

}  // namespace
}  // namespace morvel
