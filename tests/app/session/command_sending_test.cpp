// Command sending: the destination check, trimming, the byte bound with the ending, the recent
// commands, the control queue's answers, and whole sends through a capture on a
// pseudo-terminal.
#include "app/session/command_sending.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "app/session/monitor_set_fixture.hpp"
#include "app/session/monitors/monitor_pump.hpp"
#include "app/session/notice_waits.hpp"
#include "app/session/session_dispatcher.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using namespace morvel::testing;
namespace act = session_action;

// The manager's notice carries this general text when the queue refuses a command, while the
// monitor's own notice gives the exact cause.
const char* const kRejected = "The addressed session could not accept the operation; review its status.";

// Monitor 1 connected on connection 3 to a control queue that the test holds.
struct SendFixture : MonitorSetFixture {
    // The test plays the capture's part: it reads this end to see what was queued, leaves it
    // unread to fill the queue, or resets it to end the capture.
    Receiver<CaptureControl> queue;

    SendFixture() {
        opened();
        // The full-queue test relies on this capacity: it sends 16 commands before the one that
        // must be refused.
        auto [sender, receiver] = make_channel<CaptureControl>(16);
        queue = std::move(receiver);
        MonitorSession& m = monitor(1);
        m.control_sender.emplace(std::move(sender));
        m.connected = true;
        m.connection_id = 3;
        m.command_ending = CommandEnding::CrLf;
    }

    // Sends through the dispatcher to monitor 1. The default connection matches the fixture's, so
    // a test changes the monitor to make the destination stale. The result lists the commands to
    // count for a device, not everything that was queued.
    std::vector<SentCommand> send(std::string text, std::uint64_t connection = 3) {
        FileDialogSlot file_dialog;
        return apply_session_action(manager, file_dialog,
                                    {act::SendCommand{std::move(text), 1, connection}});
    }

    // Takes one queued command without waiting. An empty queue and one whose sender is gone both
    // give nullopt, so the "no control queue" case can use it as well.
    std::optional<std::string> queued() {
        CaptureControl control;
        if (queue.try_recv(control) != RecvStatus::Received) {
            return std::nullopt;
        }
        return std::string(control.bytes.begin(), control.bytes.end());
    }
};

// Each case breaks one condition of a valid destination after the user has typed the command. The
// text must return to the bar untrimmed, and nothing may be queued or remembered.
TEST(CommandSending, AChangedDestinationPutsTheTextBack) {
    struct Case {
        const char* name;
        std::function<void(SendFixture&)> change;
    };
    const Case cases[] = {
        {"reconnected since", [](SendFixture& f) { f.monitor(1).connection_id = 4; }},
        {"disconnected", [](SendFixture& f) { f.monitor(1).connected = false; }},
        {"no control queue", [](SendFixture& f) { f.monitor(1).control_sender.reset(); }},
        {"closing", [](SendFixture& f) { f.monitor(1).close_state = MonitorDraining{}; }},
        {"a shared recording",
         [](SendFixture& f) { f.monitor(1).source_kind = MonitorSourceKind::SharedRecording; }},
        {"the window closing", [](SendFixture& f) { f.manager.window_closing = true; }},
    };
    const auto changed = notice("Command destination changed",
                                "The command destination changed. Review the current connection "
                                "and send again.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendFixture f;
        // With a device key set, the empty result below comes from the refusal and not from a
        // missing key.
        f.monitor(1).detected_device_key = "usb-1";
        c.change(f);
        EXPECT_TRUE(f.send("  status ").empty());
        EXPECT_EQ(f.monitor(1).command_input, "  status ");  // as typed
        EXPECT_EQ(f.monitor(1).notice, changed);
        // The manager repeats the monitor's notice under the same title, with the monitor named in
        // front of the text.
        EXPECT_EQ(f.manager.notice,
                  notice("Command destination changed",
                         "Action for Monitor 1: " + changed.text));
        EXPECT_TRUE(f.monitor(1).recent_commands.empty());
        EXPECT_EQ(f.queued(), std::nullopt);
    }

    SendFixture f;
    FileDialogSlot file_dialog;
    // Monitor 9 does not exist, so there is no bar to restore and the notice appears on the
    // manager alone, without the "Action for Monitor" prefix.
    auto sent = apply_session_action(f.manager, file_dialog, {act::SendCommand{"status", 9, 3}});
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(f.manager.notice, changed);  // no monitor to name
}

TEST(CommandSending, TrimsBoundsAndQueuesTheCommandWithItsEnding) {
    SendFixture f;
    MonitorSession& m = f.monitor(1);
    m.command_input = "  AT+GMR  ";
    // A notice left from an earlier refusal must go once a command is queued.
    m.notice = notice("Command queue full", "earlier");
    EXPECT_TRUE(f.send("  AT+GMR  ").empty());  // no device key: nothing to count
    EXPECT_EQ(f.queued(), "AT+GMR\r\n");
    EXPECT_EQ(m.recent_commands, (std::vector<std::string>{"AT+GMR"}));
    EXPECT_EQ(m.command_input, "");
    EXPECT_FALSE(m.notice);
    EXPECT_FALSE(f.manager.notice);

    // Every ending, and a command kept in the bar when clearing is off.
    m.auto_clear_command = false;
    // The bar holds something other than the command sent, so the check after the loop shows that
    // a send leaves it alone.
    m.command_input = "kept";
    const std::pair<CommandEnding, const char*> endings[] = {
        {CommandEnding::Lf, "x\n"}, {CommandEnding::Cr, "x\r"}, {CommandEnding::None, "x"}};
    for (const auto& [ending, bytes] : endings) {
        m.command_ending = ending;
        // The em space takes three bytes in UTF-8, so trimming has to work on characters and not
        // on single ASCII bytes.
        f.send("\t x\xE2\x80\x83");  // a tab, a space and an em space around it
        EXPECT_EQ(f.queued(), bytes);
    }
    EXPECT_EQ(m.command_input, "kept");

    // Nothing, or only white space: ignored, with nothing sent and nothing shown.
    for (const char* empty : {"", "   ", "\t\xE2\x80\x83"}) {
        SCOPED_TRACE(empty);
        m.command_input = empty;
        f.send(empty);
        EXPECT_EQ(f.queued(), std::nullopt);
        EXPECT_FALSE(m.notice);
        EXPECT_FALSE(f.manager.notice);
        // Ignored input stays in the bar as typed; it is not even trimmed.
        EXPECT_EQ(m.command_input, empty);
        // "x" was sent three times with different endings but is listed once: the ending is not
        // part of the remembered command.
        EXPECT_EQ(m.recent_commands, (std::vector<std::string>{"AT+GMR", "x"}));
    }
}

TEST(CommandSending, TheBoundCountsTheEnding) {
    SendFixture f;
    MonitorSession& m = f.monitor(1);
    // With CR LF this makes 4095 + 2 = 4097 bytes, one over the limit. With LF alone it makes
    // 4096, which still fits.
    const std::string command(4095, 'A');
    // The outer spaces are trimmed before the length is measured, so they do not count towards the
    // limit.
    f.send(" " + command + " ");
    EXPECT_EQ(f.queued(), std::nullopt);
    EXPECT_EQ(m.notice, notice("Command too large",
                               "Command exceeds the 4096-byte limit; edit it before retrying."));
    EXPECT_EQ(m.command_input, command);  // trimmed, kept for editing
    EXPECT_TRUE(m.recent_commands.empty());

    m.command_ending = CommandEnding::Lf;
    f.send(command);
    EXPECT_EQ(f.queued(), command + "\n");
    EXPECT_FALSE(m.notice);
}

TEST(CommandSending, RecentCommandsKeepTheNewestTwentyWithoutDuplicates) {
    std::vector<std::string> recent = {"a", "b", "c", "d"};
    // A repeated command moves to the newest end instead of being added again: a b c d becomes a c
    // d b.
    remember_recent_command(recent, "b");
    EXPECT_EQ(recent, (std::vector<std::string>{"a", "c", "d", "b"}));

    recent.clear();
    // The 21st command pushes out the oldest, so cmd1 is gone and cmd2 comes first.
    for (int i = 1; i <= 21; ++i) {
        remember_recent_command(recent, "cmd" + std::to_string(i));
    }
    ASSERT_EQ(recent.size(), 20u);
    EXPECT_EQ(recent.front(), "cmd2");
    EXPECT_EQ(recent.back(), "cmd21");
}

TEST(CommandSending, AFullOrEndedQueueKeepsTheCommandInTheBar) {
    SendFixture f;
    MonitorSession& m = f.monitor(1);
    // The key makes each accepted send return one entry, which the loop uses to check that all 16
    // were queued.
    m.detected_device_key = "usb-0403-6001-A1";
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(f.send("fill " + std::to_string(i)).size(), 1u);
    }
    EXPECT_TRUE(f.send("  reset  ").empty());
    // The wait names both the monitor and its connection, so the notice is tied to the queue of
    // connection 3.
    NoticeWait full = NoticeWait::of(WaitedState::CommandQueueFull, 1);
    full.connection_id = 3;
    EXPECT_EQ(m.notice,
              waiting_notice("Command queue full",
                             "Command queue is full; the command is retained for retry.", full));
    EXPECT_EQ(m.command_input, "reset");
    EXPECT_EQ(m.recent_commands.back(), "reset");  // recorded even though the queue refused
    EXPECT_EQ(f.manager.notice,
              notice("Action unavailable", std::string("Action for Monitor 1: ") + kRejected));

    // The capture ended: its receiving end is gone.
    f.queue.reset();
    // The monitor is still marked as connected, so the command passes the destination check and
    // fails only at the queue. An ended queue must be told apart from a full one, although 16
    // commands were left unread.
    EXPECT_TRUE(f.send("reset").empty());
    EXPECT_EQ(m.notice, notice("Device disconnected",
                               "Could not send command because the connection ended."));
    EXPECT_EQ(m.command_input, "reset");
}

TEST(CommandSending, ACommandThatReachedTheQueueIsCountedForItsDevice) {
    SendFixture f;
    f.monitor(1).detected_device_key = "profile-7";
    auto sent = f.send("  AT+GMR ");
    // The counted text is the command as typed, spaces included, unlike the trimmed form in the
    // queue and the recent commands.
    EXPECT_EQ(sent, (std::vector<SentCommand>{{"profile-7", "  AT+GMR "}}));
}

// A real capture on a pseudo-terminal, started and fed through the dispatcher.
struct PtyFixture {
    // Declared before the monitor set because members are initialised in this order and the set's
    // environment is built from this folder's path.
    TempFolder data_home;
    MonitorSetFixture set{{{"HOME", data_home.path().string()},
                           {"XDG_DATA_HOME", (data_home.path() / "share").string()}}};
    SessionActionSystem system;

    PtyFixture() {
        set.opened();
        // The capture gets the manager's environment, so both resolve HOME and XDG_DATA_HOME to
        // the temporary folder.
        system.capture.environment = set.manager.environment;
    }
    std::vector<SentCommand> apply(std::vector<SessionAction> actions) {
        FileDialogSlot file_dialog;
        return apply_session_action(set.manager, file_dialog, std::move(actions), system);
    }
    // Stops the monitor's capture and waits for its reader.
    void stop(std::uint64_t id) {
        // Disconnecting only asks the capture to end; the join waits until its reader has. The end
        // is not yet applied to the monitor, which takes a later pump_monitors.
        MonitorSession& m = set.monitor(id);
        apply({act::Disconnect{id}});
        if (m.capture_drain) {
            m.capture_drain->reader.join();
        }
    }
};

std::string hex_of(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps bytes from 0x80 up from turning negative, so both digit indexes stay
    // within 0 to 15. Byte 0x0D gives "0D".
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(CommandSending, CommandsReachTheDeviceOfARealCapture) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PtyFixture f;
    MonitorSession& m = f.set.monitor(1);
    m.port_name = pty.path();
    f.apply({act::Connect{1}});
    ASSERT_TRUE(m.connected) << (m.notice ? m.notice->text : "");
    // The sends below name connection 1, so a different id here would make them fail as a changed
    // destination.
    ASSERT_EQ(m.connection_id, 1u);

    f.apply({act::SendCommand{"  AT+GMR  ", 1, 1}});
    // Eight bytes are six for "AT+GMR" and two for CR LF, the ending a new monitor has when none
    // is chosen.
    EXPECT_EQ(hex_of(pty.device_read(8)), "41 54 2B 47 4D 52 0D 0A");

    const std::string long_command(4095, 'B');
    f.apply({act::SendCommand{long_command, 1, 1}});
    EXPECT_EQ(m.notice->title, "Command too large");
    EXPECT_EQ(m.command_input, long_command);
    m.command_ending = CommandEnding::Lf;
    f.apply({act::SendCommand{long_command, 1, 1}});
    EXPECT_FALSE(m.notice);
    EXPECT_EQ(pty.device_read(4096), long_command + "\n");

    // The device hangs up: the capture ends and a command stays in the bar.
    pty.close_device();
    // Waiting for the reader makes sure that the capture has ended before the next send; otherwise
    // the command could still be queued.
    m.capture_drain->reader.join();
    f.apply({act::SendCommand{"AT", 1, 1}});
    EXPECT_EQ(m.notice->title, "Device disconnected");
    EXPECT_EQ(m.command_input, "AT");
}

TEST(CommandSending, ALinkToAPortAndThePortItselfAreOnePort) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    TempFolder links;
    const std::string link = (links / "usb-Device_A1-if00").string();
    std::filesystem::create_symlink(pty.path(), link);

    // Both orders are tried, because the path of either monitor may be the one that needs
    // resolving.
    for (const bool link_first : {false, true}) {
        SCOPED_TRACE(link_first ? "link first" : "device first");
        PtyFixture f;
        f.apply({act::AddMonitor{}});
        f.set.monitor(1).port_name = link_first ? link : pty.path();
        f.set.monitor(2).port_name = link_first ? pty.path() : link;
        // Both connects go in one batch, so the second must already see the port that the first
        // has just taken.
        f.apply({act::Connect{1}, act::Connect{2}});
        EXPECT_TRUE(f.set.monitor(1).connected);
        EXPECT_FALSE(f.set.monitor(2).connected);
        EXPECT_FALSE(f.set.monitor(2).capture_drain);
        const std::string owned =
            "This endpoint is still owned by session 1. Disconnect and finish its capture first.";
        // Both last while monitor 1's capture holds the port as it opened it.
        const NoticeWait owner = port_owner(1, f.set.monitor(1).port_name);
        EXPECT_EQ(f.set.monitor(2).notice, waiting_notice("Port already in use", owned, owner));
        EXPECT_EQ(f.set.manager.notice,
                  waiting_notice("Port already in use", "Action for Monitor 2: " + owned, owner));
        // Ends the capture so that the next round finds the port free.
        f.stop(1);
    }
}

// The refusal because monitor 1's capture owned the port lasts until that capture has ended:
// disconnecting alone does not free the port while its capture still drains.
TEST(CommandSending, APortOwnedRefusalEndsWithTheOwnersCapture) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PtyFixture f;
    f.apply({act::AddMonitor{}});
    f.set.monitor(1).port_name = pty.path();
    f.set.monitor(2).port_name = pty.path();
    f.apply({act::Connect{1}, act::Connect{2}});
    ASSERT_EQ(f.set.monitor(2).notice->title, "Port already in use");
    // Marks both notices as drawn, since the reading time can only count for a notice that has
    // been on screen.
    note_session_notices_drawn(f.set.manager, {.set_notice = true, .monitor_notices = {2}});
    FileDialogSlot no_dialog;
    settle_session_notices(f.set.manager, no_dialog);
    // The notice must stay while the owner still holds the port.
    EXPECT_TRUE(f.set.manager.notice);

    f.stop(1);
    settle_session_notices(f.set.manager, no_dialog);
    ASSERT_TRUE(f.set.monitor(1).capture_port_name) << "the ended capture is not applied yet";
    EXPECT_TRUE(f.set.monitor(2).notice);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The pump applies the ended capture and thereby clears the port name; the deadline turns a
    // capture that never ends into a failure instead of a hang.
    while (f.set.monitor(1).capture_port_name && std::chrono::steady_clock::now() < deadline)
        pump_monitors(f.set.manager);
    ASSERT_FALSE(f.set.monitor(1).capture_port_name);
    f.set.clock.advance(kNoticeReadingTime);  // on screen long enough to be read
    settle_session_notices(f.set.manager, no_dialog);
    EXPECT_FALSE(f.set.monitor(2).notice);
    EXPECT_FALSE(f.set.manager.notice);
}

}  // namespace
}  // namespace morvel
