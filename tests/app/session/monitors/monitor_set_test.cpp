/*
 * Tests how a set of monitors opens, hands out session ids, refuses actions and picks a target for
 * device auto-detect. The first test only compares refusal texts; the others work on a
 * MonitorSetFixture, whose opened() delivers the monitor defaults and so opens monitor 1. Until
 * then add_monitor_session refuses, so tests that need a monitor call opened() first. A refusal
 * comes back as the error value and also stays as a notice on the manager, and for some actions on
 * the addressed monitor too. Tests reach a state by writing fields of the manager and its monitors
 * directly, so the order of these writes and the calls between them matters.
 */
#include "app/session/monitors/monitor_set.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "app/session/monitor_set_fixture.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using namespace morvel::testing;
// The largest 64-bit id. It serves both as the longest owner id a refusal sentence must print and
// as the last session id that can be handed out.
constexpr std::uint64_t kSetMax = std::numeric_limits<std::uint64_t>::max();

// Each row pairs a refusal with its exact wording. Only port_owned carries a number, so it has two
// rows: ids 1 and 18446744073709551615 share a title, and the sentence shows the id in full
// without grouping or sign.
TEST(SessionRefusal, EveryKindHasItsTitleAndSentence) {
    struct Case {
        SessionRefusal refusal;
        const char* title;
        const char* text;
    };
    using K = SessionRefusalKind;
    const Case cases[] = {
        {SessionRefusal::of(K::Missing), "Session unavailable",
         "The addressed session no longer exists."},
        {SessionRefusal::of(K::LimitReached), "Monitor limit reached",
         "Session limit reached. Close a finished session before adding another."},
        {SessionRefusal::of(K::SessionIdsExhausted), "Session IDs exhausted",
         "Session identifiers exhausted. Existing evidence remains retained; save and restart "
         "Morvel."},
        {SessionRefusal::of(K::CloseIdsExhausted), "Close requests exhausted",
         "Close request identifiers exhausted. Existing sessions remain open."},
        {SessionRefusal::of(K::WindowClosing), "Window closing",
         "Keep the application open before starting another operation."},
        {SessionRefusal::of(K::SessionClosing), "Session closing",
         "Keep this session open before starting another operation."},
        {SessionRefusal::of(K::LastMonitor), "Last monitor open",
         "The last monitor stays open. Close the window to exit Morvel."},
        {SessionRefusal::of(K::SettingsLoading), "Loading monitor settings",
         "Monitor settings are loading. Try again when the first monitor opens."},
        {SessionRefusal::of(K::AutoDetectOpening), "Device connection pending",
         "Device auto-detect is opening this port. Wait for the connection attempt to finish."},
        {SessionRefusal::port_owned(1), "Port already in use",
         "This endpoint is still owned by session 1. Disconnect and finish its capture first."},
        {SessionRefusal::port_owned(kSetMax), "Port already in use",
         "This endpoint is still owned by session 18446744073709551615. Disconnect and finish "
         "its capture first."},
        {SessionRefusal::of(K::DestinationChanged), "Command destination changed",
         "The command destination changed. Review the current connection and send again."},
        {SessionRefusal::of(K::CloseDecisionStale), "Close request expired",
         "This close decision is no longer current."},
        {SessionRefusal::of(K::Rejected), "Action unavailable",
         "The addressed session could not accept the operation; review its status."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(session_refusal_title(c.refusal), c.title);
        EXPECT_EQ(fmt_session_refusal(c.refusal), c.text);
    }
}

// Follows the set from its state before the settings are loaded to the opened first monitor.
// Adding early is refused and leaves the list empty; the defaults then create monitor 1 by
// themselves, with no second call to add_monitor_session.
TEST(MonitorSet, TheFirstMonitorOpensWhenTheDefaultsArrive) {
    // The operator's documents folder names the autosave log.
    TempFolder home;
    // The folder has to exist on disk for the log to be placed in it. Where a home has no such
    // folder, the path falls back to the home folder itself, as a later test shows.
    std::filesystem::create_directory(home / "Documents");
    MonitorSetFixture set({{"HOME", home.path().string()}});
    auto refused = add_monitor_session(set.manager);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), SessionRefusal::of(SessionRefusalKind::SettingsLoading));
    // The notice names the state it waits for, here the first monitor, in addition to its title
    // and text. A plain notice with the same words would not compare equal.
    EXPECT_EQ(set.manager.notice,
              waiting_notice("Loading monitor settings",
                             "Monitor settings are loading. Try again when the first monitor "
                             "opens.",
                             NoticeWait::of(WaitedState::FirstMonitor)));
    EXPECT_TRUE(set.manager.monitors.empty());

    MonitorDefaults defaults;
    // 9600 differs from the 115200 a monitor gets when opened() is called without changed
    // defaults, so the check below can tell a copied value from one left alone.
    defaults.line.baud_rate = 9600;
    defaults.line.data_bits = platform::DataBits::Seven;
    defaults.line.parity = platform::Parity::Even;
    defaults.line.stop_bits = platform::StopBits::Two;
    defaults.line.flow_control = platform::FlowControl::Hardware;
    defaults.command_ending = CommandEnding::Lf;
    defaults.auto_clear_command = false;
    defaults.timestamp_format = TimestampFormat::UtcDateTime;
    defaults.log_encoding = LogEncoding::RawHexDump;
    defaults.auto_save_limit_mb = 7;
    defaults.preview_row_limit = 500;
    set.opened(defaults);

    ASSERT_EQ(set.manager.monitors.size(), 1u);
    const MonitorSession& m = set.manager.monitors[0];
    EXPECT_EQ(m.id, 1u);
    EXPECT_EQ(m.title, "Monitor 1");
    EXPECT_EQ(set.manager.active_monitor_id, 1u);
    // The counter holds the next unused id, not the last one given: monitor 1 took id 1, so 2 is
    // waiting.
    EXPECT_EQ(set.manager.next_session_id, 2u);
    EXPECT_EQ(m.port_name, "");
    EXPECT_EQ(m.line.baud_rate, 9600u);
    EXPECT_EQ(m.line.data_bits, platform::DataBits::Seven);
    EXPECT_EQ(m.line.parity, platform::Parity::Even);
    EXPECT_EQ(m.line.stop_bits, platform::StopBits::Two);
    EXPECT_EQ(m.line.flow_control, platform::FlowControl::Hardware);
    EXPECT_EQ(m.command_ending, CommandEnding::Lf);
    EXPECT_FALSE(m.auto_clear_command);
    EXPECT_EQ(m.timestamp_format, TimestampFormat::UtcDateTime);
    EXPECT_EQ(m.log_encoding, LogEncoding::RawHexDump);
    EXPECT_EQ(m.autosave_limit_mb, 7u);
    // The path below is filled in although autosave is off, so a monitor already has a destination
    // before autosave is turned on.
    EXPECT_FALSE(m.autosave_enabled);
    EXPECT_EQ(m.autosave_path, home / "Documents" / "Morvel.log");
    EXPECT_EQ(m.preview_row_limit, 500u);
    // 67,108,864 is 64 times 1,048,576 bytes. None of the defaults set above supplies it.
    EXPECT_EQ(m.retained_byte_limit, 67'108'864u);
    EXPECT_EQ(m.connection_id, std::nullopt);
    EXPECT_EQ(m.next_connection_id, 1u);
    EXPECT_EQ(m.batch_high_water, 0u);
    // Both times are compared for equality with a fresh reading, which holds only while the
    // fixture's clock has not moved since the monitor was created.
    EXPECT_EQ(m.created_at, set.clock.monotonic_now());
    EXPECT_EQ(m.last_connection_change, set.clock.monotonic_now());
    EXPECT_TRUE(is_open(m.close_state));
    // The four are joined with "or", so a single one that is set on a new monitor fails the check.
    EXPECT_FALSE(m.capture_drain || m.control_sender || m.stop_state || m.journal_status);
    EXPECT_FALSE(m.notice);

    // Applying the defaults again opens no second monitor.
    apply_monitor_defaults(set.manager, defaults);
    EXPECT_EQ(set.manager.monitors.size(), 1u);
}

// The flag is set before the defaults arrive, because their arrival is what would open the first
// monitor.
TEST(MonitorSet, NoFirstMonitorWhileTheWindowCloses) {
    MonitorSetFixture set;
    set.manager.window_closing = true;
    set.opened();
    EXPECT_TRUE(set.manager.monitors.empty());
}

// The row limit is kept within 1 to 100,000: 0 becomes 1, 250,000 becomes 100,000, and both ends
// pass unchanged. The second half checks the autosave path with a configured folder and with no
// home at all.
TEST(MonitorSet, PreviewRowLimitIsClampedAndTheAutosavePathFollowsTheFolder) {
    const std::pair<std::uint64_t, std::uint64_t> limits[] = {
        {0, 1}, {1, 1}, {100'000, 100'000}, {250'000, 100'000}};
    for (auto [given, kept] : limits) {
        // Each row needs a set of its own, since a monitor takes its limit when it is created and
        // later defaults do not reach it.
        MonitorSetFixture set;
        MonitorDefaults defaults;
        defaults.preview_row_limit = given;
        set.opened(defaults);
        EXPECT_EQ(set.monitor(1).preview_row_limit, kept) << given;
    }

    MonitorSetFixture with_folder;
    MonitorDefaults defaults;
    defaults.auto_save_directory = "/logs";
    with_folder.opened(defaults);
    EXPECT_EQ(with_folder.monitor(1).autosave_path, std::filesystem::path("/logs/Morvel.log"));

    // With an empty environment there is no HOME to build on, so the path is the bare file name,
    // relative to the working directory.
    MonitorSetFixture homeless(std::map<std::string, std::string>{});
    homeless.opened();
    EXPECT_EQ(homeless.monitor(1).autosave_path, std::filesystem::path("Morvel.log"));
}

// The fixture's set has room for two monitors: the second add succeeds and becomes the active
// monitor, the third is refused.
TEST(MonitorSet, AddingStopsAtTheCapacityAndWhileTheWindowCloses) {
    MonitorSetFixture set;
    set.opened();
    // An old notice is planted so that the check after the add can show that a successful add
    // clears it.
    set.manager.notice = notice("Old", "old notice");
    auto second = add_monitor_session(set.manager);
    ASSERT_TRUE(second);
    EXPECT_EQ(second.value(), 2u);
    EXPECT_EQ(set.monitor(2).title, "Monitor 2");
    EXPECT_EQ(set.manager.active_monitor_id, 2u);
    EXPECT_EQ(set.manager.next_session_id, 3u);
    EXPECT_FALSE(set.manager.notice);

    auto third = add_monitor_session(set.manager);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().kind, SessionRefusalKind::LimitReached);
    EXPECT_EQ(set.manager.notice,
              waiting_notice("Monitor limit reached",
                             "Session limit reached. Close a finished session before adding "
                             "another.",
                             NoticeWait::of(WaitedState::MonitorLimit)));
    // A refused add leaves the list and the active monitor as they were.
    EXPECT_EQ(set.manager.monitors.size(), 2u);
    EXPECT_EQ(set.manager.active_monitor_id, 2u);

    // The set is still full here, so the refusal below also fixes the order of the checks: a
    // closing window is reported before a reached limit.
    set.manager.window_closing = true;
    auto closing = add_monitor_session(set.manager);
    ASSERT_FALSE(closing);
    EXPECT_EQ(closing.error().kind, SessionRefusalKind::WindowClosing);
    // The refusal reaches the set only, not the monitors.
    EXPECT_FALSE(set.monitor(1).notice || set.monitor(2).notice);
}

// Starts the counter at the largest value instead of counting up to it. That id is still valid and
// is given out once; only the add after it is refused.
TEST(MonitorSet, TheLargestSessionIdIsHandedOutOnceThenIdsAreExhausted) {
    MonitorSetFixture set;
    // Two monitors will be open when the refusal is expected. Room for a third keeps the limit
    // from being reached first, so the exhausted ids are the reason reported.
    set.manager.capacity = 3;
    set.opened();
    set.manager.next_session_id = kSetMax;
    auto last = add_monitor_session(set.manager);
    ASSERT_TRUE(last);
    EXPECT_EQ(last.value(), kSetMax);
    // Adding one to the largest id would wrap to 0 and lead to ids being used again. The empty
    // optional marks that no id is left.
    EXPECT_EQ(set.manager.next_session_id, std::nullopt);

    auto refused = add_monitor_session(set.manager);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SessionRefusalKind::SessionIdsExhausted);
    EXPECT_EQ(set.manager.notice->title, "Session IDs exhausted");
    EXPECT_EQ(set.manager.monitors.size(), 2u);
}

TEST(MonitorSet, NewDefaultsReachOnlyMonitorsCreatedLater) {
    MonitorSetFixture set;
    set.opened();
    MonitorDefaults changed;
    changed.line.baud_rate = 57600;
    changed.auto_save_directory = "/logs";
    // This call replaces the set's stored defaults, but monitor 1 is already open and keeps the
    // line settings and the path it was created with.
    apply_monitor_defaults(set.manager, changed);
    EXPECT_EQ(set.manager.defaults, changed);
    EXPECT_EQ(set.monitor(1).line.baud_rate, 115200u);
    // No documents folder exists under the fixture's home: the home folder stands in.
    EXPECT_EQ(set.monitor(1).autosave_path, std::filesystem::path("/home/op/Morvel.log"));

    ASSERT_TRUE(add_monitor_session(set.manager));
    EXPECT_EQ(set.monitor(2).line.baud_rate, 57600u);
    EXPECT_EQ(set.monitor(2).autosave_path, std::filesystem::path("/logs/Morvel.log"));
}

// Looks up by id alone, as an ordinary action does. The steps go from an open monitor to an
// unknown id, then a closing monitor, then a closing window.
TEST(MonitorSet, FindingAMonitorForAnAction) {
    MonitorSetFixture set;
    set.opened();
    ASSERT_TRUE(add_monitor_session(set.manager));

    auto found = find_session_for_action(set.manager, 1);
    ASSERT_TRUE(found);
    // The result points at the monitor held in the set, not at a copy, so a caller's changes reach
    // the set.
    EXPECT_EQ(found.value(), &set.monitor(1));

    // No monitor has id 9, so the refusal can be left only on the manager, and as a plain notice
    // that waits for nothing.
    auto missing = find_session_for_action(set.manager, 9);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, SessionRefusalKind::Missing);
    EXPECT_EQ(set.manager.notice,
              notice("Session unavailable", "The addressed session no longer exists."));

    set.monitor(2).close_state = MonitorDraining{set.clock.monotonic_now()};
    auto closing = find_session_for_action(set.manager, 2);
    ASSERT_FALSE(closing);
    EXPECT_EQ(closing.error().kind, SessionRefusalKind::SessionClosing);
    // The awaited state carries the monitor's id, 2, so the notice is tied to this monitor's close
    // and not to another's. Manager and monitor receive equal notices.
    const auto session_closing = waiting_notice(
        "Session closing", "Keep this session open before starting another operation.",
        NoticeWait::of(WaitedState::MonitorClose, 2));
    EXPECT_EQ(set.manager.notice, session_closing);
    EXPECT_EQ(set.monitor(2).notice, session_closing);

    set.manager.window_closing = true;
    // Monitor 1 is open itself, so only the window's flag can refuse it. Unlike a refused add,
    // this refusal also lands on the addressed monitor.
    auto window = find_session_for_action(set.manager, 1);
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().kind, SessionRefusalKind::WindowClosing);
    EXPECT_EQ(set.monitor(1).notice->title, "Window closing");
}

// The lookup with a third argument serves answers to a close request. The generation has to match
// the recorded request and the monitor has to be blocked in its close.
TEST(MonitorSet, OnlyTheCurrentCloseDecisionFindsItsMonitor) {
    MonitorSetFixture set;
    set.opened();
    ASSERT_TRUE(add_monitor_session(set.manager));
    set.manager.window_closing = true;  // not consulted for close decisions
    // The pairs are monitor id and request generation: 4 is current for monitor 1 and 5 for
    // monitor 2.
    set.manager.close_requests = {{1, 4}, {2, 5}};
    set.monitor(1).close_state = MonitorBlocked{"Autosave has pending data."};

    auto current = find_session_for_action(set.manager, 1, 4);
    ASSERT_TRUE(current);
    EXPECT_EQ(current.value()->id, 1u);

    struct Case {
        std::uint64_t id;
        std::uint64_t generation;
    };
    // An older generation; a monitor whose close is not blocked; a monitor without a request.
    set.monitor(2).close_state = MonitorDraining{};
    // The pair 2 and 5 matches the recorded request, so the draining state alone makes it stale.
    // The pair 1 and 3 fails on the generation although monitor 1 is still blocked.
    for (auto [id, generation] : {Case{1, 3}, Case{2, 5}, Case{3, 1}}) {
        auto stale = find_session_for_action(set.manager, id, generation);
        ASSERT_FALSE(stale) << id;
        EXPECT_EQ(stale.error().kind, SessionRefusalKind::CloseDecisionStale);
        EXPECT_EQ(set.manager.notice,
                  notice("Close request expired", "This close decision is no longer current."));
    }
}

// The id passed in is the monitor that asks. Its configured port name is compared with the capture
// port of the other monitors.
TEST(MonitorSet, AnotherMonitorsCaptureOwnsThePortIgnoringAsciiCase) {
    MonitorSetFixture set;
    set.opened();
    ASSERT_TRUE(add_monitor_session(set.manager));
    set.monitor(1).port_name = "COM3";
    set.monitor(2).port_name = "com3";
    // Both monitors are configured for the same port, yet neither captures. A configured name
    // alone does not make a monitor the owner.
    EXPECT_EQ(find_other_session_on_port(set.manager.monitors, 1), std::nullopt);

    set.monitor(2).capture_port_name = "com3";
    EXPECT_EQ(find_other_session_on_port(set.manager.monitors, 1), 2u);
    // Its own capture does not count, nor does a port of another length.
    EXPECT_EQ(find_other_session_on_port(set.manager.monitors, 2), std::nullopt);
    // "com33" starts with "com3", so a comparison that stopped at the shorter name would wrongly
    // report monitor 2.
    set.monitor(2).capture_port_name = "com33";
    EXPECT_EQ(find_other_session_on_port(set.manager.monitors, 1), std::nullopt);
    // An asking id without a monitor has no port to look for and gives no owner.
    EXPECT_EQ(find_other_session_on_port(set.manager.monitors, 7), std::nullopt);
}

// The search only proposes a target and changes nothing in the set: an unused monitor comes first,
// then a new one if there is room, otherwise none.
TEST(MonitorSet, AutoDetectTargetsAnUnusedMonitorThenANewOne) {
    const UsbDeviceId device{0x0403, 0x6001, "A1"};
    MonitorSetFixture set;
    // Before the defaults arrive there is no monitor and none may be added, so there is no target
    // either.
    EXPECT_EQ(find_monitor_for_port(set.manager, device, "/dev/ttyUSB0"), std::nullopt);
    set.opened();

    auto unused = find_monitor_for_port(set.manager, device, "/dev/ttyUSB0");
    ASSERT_TRUE(unused);
    EXPECT_FALSE(unused->new_monitor);
    EXPECT_EQ(unused->monitor_id, 1u);
    EXPECT_EQ(unused->port_name, "/dev/ttyUSB0");
    EXPECT_EQ(target_port_settings(*unused).read_timeout, std::chrono::milliseconds(50));

    // A running file operation uses the monitor: an open's reply channel, a recovery export.
    {
        // The sender stays alive until the end of this block, so the channel remains open while
        // file_work holds its receiver.
        auto [sender, receiver] = make_channel<SessionOpenReply>(1);
        set.monitor(1).file_work = FileWork(std::move(receiver));
        auto busy = find_monitor_for_port(set.manager, device, "/dev/ttyUSB0");
        ASSERT_TRUE(busy);
        EXPECT_TRUE(busy->new_monitor);
        // Cleared before the next flag is set, so that each of the two conditions is shown to keep
        // the monitor busy by itself.
        set.monitor(1).file_work.reset();
        set.monitor(1).autosave_export_pending = true;
        busy = find_monitor_for_port(set.manager, device, "/dev/ttyUSB0");
        ASSERT_TRUE(busy);
        EXPECT_TRUE(busy->new_monitor);
        set.monitor(1).autosave_export_pending = false;
    }

    // Monitor 1 in use: a new monitor with the next id and the defaults' line settings.
    set.monitor(1).port_name = "/dev/ttyACM0";
    set.monitor(1).line.baud_rate = 9600;
    // Monitor 1 runs at 9600 and the defaults say 230400, so the speed in the target shows which
    // of the two it was taken from.
    set.manager.defaults.line.baud_rate = 230400;
    auto fresh = find_monitor_for_port(set.manager, device, "/dev/ttyUSB0");
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->new_monitor);
    EXPECT_EQ(fresh->monitor_id, 2u);
    EXPECT_EQ(fresh->line.baud_rate, 230400u);
    EXPECT_EQ(set.manager.next_session_id, 2u);  // not taken here

    // The set full of used monitors: no target.
    ASSERT_TRUE(add_monitor_session(set.manager));
    set.monitor(2).port_name = "/dev/ttyS1";
    EXPECT_EQ(find_monitor_for_port(set.manager, device, "/dev/ttyUSB0"), std::nullopt);

    set.manager.window_closing = true;
    // Monitor 2 becomes unused again and would be a valid target, which leaves the closing window
    // as the only reason for the empty result.
    set.monitor(2).port_name.clear();
    EXPECT_EQ(find_monitor_for_port(set.manager, device, "/dev/ttyUSB0"), std::nullopt);
}

// Monitor 2 stays free throughout, so an empty result here means that the port is blocked and not
// that a target was lacking.
TEST(MonitorSet, APortInUseBlocksAutoDetectUnlessPreparedForThatDevice) {
    const UsbDeviceId device{0x0403, 0x6001, "A1"};
    MonitorSetFixture set;
    set.opened();
    ASSERT_TRUE(add_monitor_session(set.manager));  // monitor 2 stays unused
    // No monitor is added after this reference is taken, so growth of the list cannot move what it
    // refers to.
    MonitorSession& configured = set.monitor(1);
    configured.port_name = "COM3";
    configured.line.baud_rate = 9600;

    // Configured for the port with no device, or for another device: blocked.
    EXPECT_EQ(find_monitor_for_port(set.manager, device, "com3"), std::nullopt);
    // Differs from the detected device only in the last field, "B2" against "A1": equal first two
    // numbers are not enough to count as the same device.
    configured.detected_device = UsbDeviceId{0x0403, 0x6001, "B2"};
    EXPECT_EQ(find_monitor_for_port(set.manager, device, "com3"), std::nullopt);

    // Prepared for this very device and idle: the scan goes on to the unused monitor.
    configured.detected_device = device;
    auto target = find_monitor_for_port(set.manager, device, "com3");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->monitor_id, 2u);

    // The same monitor while capturing blocks, and any capture owning the port blocks.
    configured.connected = true;
    EXPECT_EQ(find_monitor_for_port(set.manager, device, "com3"), std::nullopt);
    configured.connected = false;
    // The configured name now points elsewhere and the device still matches, so the capture port
    // alone has to block. It does so even with connected set to false.
    configured.port_name = "COM4";
    configured.capture_port_name = "COM3";
    EXPECT_EQ(find_monitor_for_port(set.manager, device, "com3"), std::nullopt);
}

// A cancel belongs to the request that was pending when it was made. If the flag survived, it
// would also apply to the request stored next.
TEST(MonitorSet, SettingThePendingAutoDetectForgetsAnEarlierCancel) {
    MonitorSetFixture set;
    set.manager.cancel_pending_auto_detect = true;
    set_monitor_set_pending_request(set.manager, PendingAutoDetect{2, "COM3"});
    EXPECT_EQ(set.manager.pending_auto_detect, (PendingAutoDetect{2, "COM3"}));
    EXPECT_FALSE(set.manager.cancel_pending_auto_detect);
    set_monitor_set_pending_request(set.manager, std::nullopt);
    EXPECT_EQ(set.manager.pending_auto_detect, std::nullopt);
}

}  // namespace
}  // namespace morvel
