/*
 * Checks how a monitor's state becomes the command bar's destination: the text that names it, the
 * connection id to send to, and seven flags for what the user may do. Each table row starts from
 * an idle monitor 1, changes its session or the manager that holds both monitors, and then
 * compares the description with the expected text and a seven-digit string of flags. Several rows
 * first connect the monitor and then spoil one condition, so the order of those steps matters.
 */
#include "app/session/command_destination.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app/session/monitor_set_fixture.hpp"

namespace morvel {
namespace {

using namespace morvel::testing;

// Monitor 1 of two: idle on COM3 unless a case changes it.
struct DestinationFixture : MonitorSetFixture {
    // Holds the receiving end for the fixture's lifetime, so that a connected monitor has a live
    // control channel.
    Receiver<CaptureControl> queue;

    DestinationFixture() {
        opened();
        // Monitor 2 exists for the case where another session owns the port.
        EXPECT_TRUE(add_monitor_session(manager));
        monitor(1).port_name = "COM3";
    }

    // Monitor 1 connected on connection 5 with a running capture.
    void connect(std::optional<std::string> port = "COM3") {
        MonitorSession& m = monitor(1);
        auto [sender, receiver] = make_channel<CaptureControl>(16);
        queue = std::move(receiver);
        m.control_sender.emplace(std::move(sender));
        m.capture_drain.emplace();
        m.connected = true;
        m.connection_id = 5;
        // A null port still counts as connected; the text then falls back to "connected device".
        m.capture_port_name = std::move(port);
    }
};

// The gates in one word: sendable, connect, accepts input, save, open into, export, clear.
std::string gates(const CommandDestination& d) {
    std::string g;
    // The order here fixes what each digit means. "1110001" reads: sendable, may connect, accepts
    // input, no save, no open, no export, may clear.
    for (bool b : {d.sendable, d.can_connect, d.accepts_input, d.can_save_session, d.can_open_into,
                   d.can_export_filtered, d.can_clear}) {
        g += b ? '1' : '0';
    }
    return g;
}

TEST(CommandDestination, TextsAndGates) {
    struct Case {
        const char* name;
        std::function<void(DestinationFixture&)> prepare;
        const char* text;
        const char* gates;  // sendable connect input save open export clear
    };
    const Case cases[] = {
        {"idle", [](DestinationFixture&) {}, "Monitor 1 · disconnected", "0111111"},
        {"idle without a port", [](DestinationFixture& f) { f.monitor(1).port_name.clear(); },
         "Monitor 1 · disconnected", "0011111"},
        {"connected", [](DestinationFixture& f) { f.connect(); }, "Send to Monitor 1 · COM3",
         "1110001"},
        {"connected without a port name", [](DestinationFixture& f) { f.connect(std::nullopt); },
         "Send to Monitor 1 · connected device", "1110001"},
        {"draining",
         [](DestinationFixture& f) {
             f.connect();
             // The drain set by connect() stays, so the capture is unfinished: connecting and
             // opening a file are refused, while saving and exporting are allowed.
             f.monitor(1).connected = false;
             f.monitor(1).control_sender.reset();
         },
         "Monitor 1 · capture draining", "0011011"},
        {"recovered records",
         [](DestinationFixture& f) {
             f.monitor(1).source_notes.recovery = RecoveryOutcome::Clean;
             // The retained record is what closes the open gate; connecting stays possible.
             f.monitor(1).retained.push_back(std::make_shared<LogRecord>());
         },
         "Monitor 1 · recovered raw capture · disconnected", "0111011"},
        {"an opened session",
         [](DestinationFixture& f) { f.monitor(1).source_label = "/logs/a.morvel"; },
         "Monitor 1 · saved session · disconnected", "0111111"},
        {"a remote view accepts input but is never sendable",
         [](DestinationFixture& f) {
             f.connect();
             f.monitor(1).source_kind = MonitorSourceKind::SharedRecording;
         },
         "Monitor 1 · remote · read-only", "0010000"},
        {"closing",
         [](DestinationFixture& f) {
             f.connect();
             f.monitor(1).close_state = MonitorDraining{};
         },
         "Send to Monitor 1 · COM3", "0000000"},
        {"the window closing keeps the text and closes every gate",
         [](DestinationFixture& f) {
             f.connect();
             f.manager.window_closing = true;
         },
         "Send to Monitor 1 · COM3", "0000000"},
        {"another monitor owns the port in another letter case",
         [](DestinationFixture& f) { f.monitor(2).capture_port_name = "com3"; },
         "Monitor 1 · disconnected", "0011111"},
        {"auto-detect is opening the port",
         [](DestinationFixture& f) {
             // The attempt belongs to monitor 2, but "com3" and "COM3" count as one port, so
             // monitor 1 may not connect.
             f.manager.pending_auto_detect = PendingAutoDetect{2, "com3"};
         },
         "Monitor 1 · disconnected", "0011111"},
        {"auto-detect is opening another port for this monitor",
         [](DestinationFixture& f) {
             // Here the ports differ, and the connect gate closes because the attempt is monitor
             // 1's own.
             f.manager.pending_auto_detect = PendingAutoDetect{1, "COM9"};
         },
         "Monitor 1 · disconnected", "0011111"},
        {"connection ids exhausted",
         [](DestinationFixture& f) { f.monitor(1).next_connection_id.reset(); },
         "Monitor 1 · disconnected", "0011111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DestinationFixture f;
        c.prepare(f);
        auto d = describe_command_destination(f.manager, 1);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->monitor_id, 1u);
        EXPECT_EQ(d->title, "Monitor 1");
        EXPECT_EQ(d->text, c.text);
        EXPECT_EQ(gates(*d), c.gates);
        // The remote and closing cases have connection 5 too, yet no id may be given out unless
        // the destination is sendable.
        EXPECT_EQ(d->connection_id, d->sendable ? std::optional<std::uint64_t>(5) : std::nullopt);
    }
}

TEST(CommandDestination, AnUnknownMonitorHasNone) {
    DestinationFixture f;
    // The fixture has monitors 1 and 2, so 3 is the first unknown id.
    EXPECT_EQ(describe_command_destination(f.manager, 3), std::nullopt);
}

}  // namespace
}  // namespace morvel
