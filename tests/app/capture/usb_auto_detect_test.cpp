/*
 * Drives automatic connection to a chosen USB adapter frame by frame, over a fake USB system but
 * with real worker threads. Each poll hands the controller a discovery snapshot, the preferences
 * and the monitor set; it may then start a worker, and the port that worker opens is picked up by
 * a later poll and passed to a capture. Tests wait for the worker between frames, so the outcome
 * does not depend on thread timing. Throughout they check that one arrival gets one attempt, that
 * a failure gives one notice while a cancelled attempt gives none, and that a port without a
 * capture ends up closed.
 */
#include "app/capture/usb_auto_detect.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <stdexcept>

#include "usb_open_fakes.hpp"

namespace morvel {
namespace {

using namespace morvel::testing;
using platform::PortErrorKind;

// Appears in no snapshot of these tests, so choosing it means choosing a device that is not
// attached.
const UsbDeviceId kOther{0x0403, 0x6001, "OTHER"};

// The target carries the line settings along with the monitor's id, so a test can change the baud
// rate alone and have a target that no longer equals the one the attempt began with.
AutoDetectTarget existing_monitor(std::uint64_t id, std::uint32_t baud_rate = 115200) {
    platform::SerialPortSettings settings;
    settings.line.baud_rate = baud_rate;
    return {AutoDetectTarget::Kind::ExistingMonitor, id, {kAdapterPort, settings}};
}

// The two numbers tell different stories. Raising present_since means the device left and came
// back, a new arrival; raising only bound_since means it stayed attached but its binding was made
// anew.
UsbDiscoveryState bound_snapshot(const std::string& port, std::uint64_t present_since = 1,
                                 std::uint64_t bound_since = 1) {
    UsbDiscoveryState state;
    state.sequence = bound_since;
    state.detected_ports = {{port + " (FTDI)", port}};
    state.devices[kAdapter] = UsbDeviceEntry{
        UsbBinding{port + " (FTDI)", port}, present_since, bound_since, {usb_port_key(port)}};
    return state;
}

// The monitor set as the controller sees it. A started capture keeps its HandedOverPort.
class FakeMonitorSet final : public AutoDetectMonitorSet {
  public:
    bool closing_window = false;
    std::set<std::uint64_t> monitor_ids{1};
    std::optional<AutoDetectTarget> target = existing_monitor(1);  // what every lookup gives
    // Both marker calls below clear this flag, so a closing request counts only for the attempt
    // that is marked at the time.
    bool closing_attempt = false;
    // When set, both start methods fail with this text and keep nothing.
    std::optional<std::string> start_error;

    std::optional<std::pair<std::uint64_t, std::string>> marker;
    std::vector<AutoDetectNotice> notices;
    std::vector<std::string> starts;
    // Owning this is what being captured means here. Until it is read the attempt stays open, and
    // resetting it gives the port up.
    std::unique_ptr<HandedOverPort> capture_port;
    // Mutable because the lookup is const. The log shows whether the controller asked at all, and
    // for which device and port.
    mutable std::vector<std::string> lookups;

    bool window_closing() const override { return closing_window; }
    bool has_monitors() const override { return !monitor_ids.empty(); }
    bool has_monitor(std::uint64_t id) const override { return monitor_ids.count(id) != 0; }
    // Gives the same target whatever is asked. Tests steer the controller by changing target
    // between frames, not by device or port.
    std::optional<AutoDetectTarget> find_monitor_for_port(
        const UsbDeviceId& device, std::string_view port_name) const override {
        lookups.push_back(device.serial + " on " + std::string(port_name));
        return target;
    }
    Result<void, std::string> start_detected_device_capture(
        std::uint64_t id, const UsbDeviceId& device, const std::string& port_name,
        std::unique_ptr<HandedOverPort> port) override {
        starts.push_back("monitor " + std::to_string(id) + ": " + device.serial + " on " +
                         port_name);
        return start(std::move(port));
    }
    Result<void, std::string> start_detected_device_capture_on_new_monitor(
        const UsbDeviceId& device, const std::string& port_name,
        std::unique_ptr<HandedOverPort> port) override {
        starts.push_back("new monitor: " + device.serial + " on " + port_name);
        return start(std::move(port));
    }
    void set_auto_detect_marker(std::uint64_t id, const std::string& port_name) override {
        marker = {id, port_name};
        closing_attempt = false;
    }
    void clear_auto_detect_marker() override {
        marker.reset();
        closing_attempt = false;
    }
    bool auto_detect_closing() const override { return closing_attempt; }
    void set_notice(AutoDetectNotice notice) override { notices.push_back(std::move(notice)); }

  private:
    // Both start methods end here. A successful start only stores the port and does not read it,
    // so the test decides when the capture fetches it.
    Result<void, std::string> start(std::unique_ptr<HandedOverPort> port) {
        if (start_error) {
            return err(*start_error);  // the port is dropped here, as a failed start drops it
        }
        capture_port = std::move(port);
        return {};
    }
};

// A controller whose workers run on real threads over a fake system, with the adapter bound
// to its port in the frame's snapshot.
struct AutoDetectRig {
    std::shared_ptr<FakeUsbSystem> fake = std::make_shared<FakeUsbSystem>();
    FakeMonitorSet monitors;
    AutoDetectPreferences preferences{true, kAdapter};
    UsbDiscoveryState snapshot = bound_snapshot(kAdapterPort);
    int spawns = 0;
    std::optional<std::string> spawn_error;
    // Declared last because its spawner uses the members above, which must exist before it and
    // outlive it. The lambda holds this, so a rig must stay where it was built.
    UsbAutoDetect controller{[this](UsbOpenRequest request) {
        // Counted before the error check, so a thread that fails to start counts as an attempt
        // too.
        ++spawns;
        if (spawn_error) {
            return Result<WorkerHandle<void>, std::string>(err(*spawn_error));
        }
        return spawn_usb_open_worker(std::move(request), fake->system());
    }};

    // The worker scans for itself before it opens anything, so the fake system has to list the
    // same adapter on the same port as the snapshot does.
    AutoDetectRig() { fake->set_ports({adapter_on(kAdapterPort)}); }
    ~AutoDetectRig() {
        // Whatever a test left running ends here: nobody wants its port any more.
        if (controller.attempt_running()) {
            // The flag is shared with the worker, hence the atomic store. It only asks the worker
            // to finish; the frames run below see it through.
            controller.attempt()->cancel->store(true);
        }
        // A test may end with a port handed over but never read. Dropping it releases the attempt,
        // which would otherwise go on waiting for the capture's fetch.
        monitors.capture_port.reset();
        run_to_end();
    }

    void poll() { poll_usb_auto_detect(controller, snapshot, preferences, monitors); }

    // One frame after the worker has answered or ended.
    void step() {
        // A failed assertion leaves only this function, not the test that called it, so the test
        // goes on without the poll.
        ASSERT_TRUE(wait_for_usb_open(controller));
        poll();
    }

    // Frames until the running attempt is over; for attempts that end without a capture.
    void run_to_end() {
        // Eight frames are the ceiling, so an attempt that hangs on fails the expectation below
        // instead of looping forever.
        for (int frame = 0; frame < 8 && controller.attempt_running(); ++frame) {
            wait_for_usb_open(controller);
            poll();
        }
        EXPECT_FALSE(controller.attempt_running());
    }
};

// A read error is returned as text in angle brackets, so a failed comparison shows the reason in
// place of the data.
std::string read_text(platform::SerialPort& port) {
    std::array<std::uint8_t, 64> buffer{};
    auto read = port.read(buffer);
    if (!read) {
        return "<" + read.error().message + ">";
    }
    return std::string(reinterpret_cast<const char*>(buffer.data()), *read);
}

TEST(UsbAutoDetect, OneAttemptPerArrivalHandsThePortToTheTargetsCapture) {
    AutoDetectRig rig;
    rig.poll();  // already attached at start: the first snapshot that binds it
    EXPECT_EQ(rig.spawns, 1);
    ASSERT_TRUE(rig.controller.attempt_running());
    // The marker is set in the frame that starts the attempt, before any port has been opened.
    EXPECT_EQ(rig.monitors.marker, std::make_pair(std::uint64_t{1}, kAdapterPort));
    EXPECT_EQ(rig.monitors.lookups, std::vector<std::string>{"A50285BI on /dev/ttyUSB0"});

    rig.step();  // the opened port arrives and goes to monitor 1
    EXPECT_EQ(rig.monitors.starts, std::vector<std::string>{"monitor 1: A50285BI on /dev/ttyUSB0"});
    ASSERT_TRUE(rig.monitors.capture_port);
    ASSERT_TRUE(rig.fake->last_open());
    EXPECT_EQ(rig.fake->last_open()->first, kAdapterPort);
    EXPECT_EQ(rig.fake->last_open()->second.line.baud_rate, 115200u);
    // The attempt lasts until the capture fetches the port.
    rig.poll();
    EXPECT_TRUE(rig.controller.attempt_running());
    EXPECT_TRUE(rig.monitors.marker);

    // Reading fetches the port from the worker, which lets the worker end. The step below waits
    // for that end and clears the attempt.
    EXPECT_EQ(read_text(*rig.monitors.capture_port), "hello\n");  // the capture's first read
    rig.step();
    EXPECT_FALSE(rig.controller.attempt_running());
    EXPECT_FALSE(rig.monitors.marker);
    EXPECT_TRUE(rig.monitors.notices.empty());
    // Ending the attempt must not close the port, because ownership has passed to the capture.
    EXPECT_FALSE(rig.fake->port()->closed);  // the capture holds it

    // The same snapshot goes in three more times. Its arrival has been used up, so a device that
    // stays attached is not opened again and again.
    for (int frame = 0; frame < 3; ++frame) {
        rig.poll();
    }
    EXPECT_EQ(rig.spawns, 1);

    // Unplugged and plugged in again: a new arrival, a new attempt.
    rig.monitors.capture_port.reset();
    // One frame without the device, then one with present_since 3 in place of 1. This pair is what
    // the controller sees when the cable is pulled and put back.
    rig.snapshot = UsbDiscoveryState{};
    rig.poll();
    rig.snapshot = bound_snapshot(kAdapterPort, 3, 3);
    rig.poll();
    EXPECT_EQ(rig.spawns, 2);
}

TEST(UsbAutoDetect, AFailedArrivalIsRetriedOnlyAfterARenewedChoiceOrArrival) {
    AutoDetectRig rig;
    // The failure is not used up by one attempt: all four below end the same way.
    rig.fake->fail_open({PortErrorKind::Busy, "device or resource busy"});
    rig.poll();
    rig.run_to_end();
    const AutoDetectNotice busy{"Auto-connect failed",
                                "Device auto-detect on /dev/ttyUSB0: device or resource busy."};
    // The system's text has no full stop, and the notice adds one. The frames that follow show
    // that the failure is not tried again by itself.
    EXPECT_EQ(rig.monitors.notices, std::vector<AutoDetectNotice>{busy});
    EXPECT_FALSE(rig.monitors.marker);
    for (int frame = 0; frame < 3; ++frame) {
        rig.poll();
    }
    EXPECT_EQ(rig.spawns, 1);

    rig.preferences.device = kOther;  // not attached: nothing to try
    rig.poll();
    EXPECT_EQ(rig.spawns, 1);
    rig.preferences.device = kAdapter;  // chosen again: the arrival may be tried again
    rig.poll();
    EXPECT_EQ(rig.spawns, 2);
    rig.run_to_end();

    // The poll between the two changes is needed. The controller learns of preferences only when
    // polled, so switching off and on within one frame would go unnoticed.
    rig.preferences.enabled = false;
    rig.poll();
    rig.preferences.enabled = true;
    rig.poll();
    EXPECT_EQ(rig.spawns, 3);
    rig.run_to_end();

    // Here no frame lacks the device. The changed numbers alone are enough to mark a new arrival.
    rig.snapshot = bound_snapshot(kAdapterPort, 9, 9);
    rig.poll();
    EXPECT_EQ(rig.spawns, 4);
    rig.run_to_end();
    // One notice each for the first try, the renewed choice, the switch turned back on and the new
    // arrival.
    EXPECT_EQ(rig.monitors.notices.size(), 4u);
}

TEST(UsbAutoDetect, StartsNothingUnlessTheChosenDeviceIsBoundAndAMonitorCanTakeIt) {
    struct Case {
        const char* name;
        std::function<void(AutoDetectRig&)> arrange;
    };
    // Every case spoils one condition of a rig that would otherwise start an attempt on its first
    // poll, so a spawn points straight at the check that did not hold.
    const std::vector<Case> cases = {
        {"auto-detect off", [](AutoDetectRig& r) { r.preferences.enabled = false; }},
        {"no device chosen", [](AutoDetectRig& r) { r.preferences.device.reset(); }},
        {"snapshot with an error", [](AutoDetectRig& r) { r.snapshot.error = "listing failed"; }},
        {"device not attached", [](AutoDetectRig& r) { r.preferences.device = kOther; }},
        {"two adapters with one identity: no binding",
         [](AutoDetectRig& r) { r.snapshot.devices.at(kAdapter).binding.reset(); }},
        {"window closing", [](AutoDetectRig& r) { r.monitors.closing_window = true; }},
        {"no monitor", [](AutoDetectRig& r) { r.monitors.monitor_ids.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutoDetectRig rig;
        c.arrange(rig);
        rig.poll();
        EXPECT_EQ(rig.spawns, 0);
        // No lookup means these conditions are settled before the monitor set is asked for a
        // target. No notice follows either, since nothing was tried that the user would need to
        // hear about.
        EXPECT_TRUE(rig.monitors.lookups.empty());
        EXPECT_TRUE(rig.monitors.notices.empty());
        EXPECT_FALSE(rig.monitors.marker);
    }
}

TEST(UsbAutoDetect, ANewMonitorTakesThePortUnderTheIdItWillGet) {
    AutoDetectRig rig;
    // Monitor 1 is the only one that exists. The target names 2 in advance, so the marker can
    // point at a monitor that has yet to be created.
    rig.monitors.target =
        AutoDetectTarget{AutoDetectTarget::Kind::NewMonitor, 2, existing_monitor(2).port_settings};
    rig.poll();
    EXPECT_EQ(rig.monitors.marker, std::make_pair(std::uint64_t{2}, kAdapterPort));
    rig.step();
    EXPECT_EQ(rig.monitors.starts,
              std::vector<std::string>{"new monitor: A50285BI on /dev/ttyUSB0"});
    // The port is left unread on purpose, and the attempt is still running here; the rig's
    // destructor brings it to an end.
    EXPECT_TRUE(rig.monitors.capture_port);
}

// Every notice of the controller, each from its own situation. Whenever a port was opened
// and no capture took it, it ends up closed.
TEST(UsbAutoDetect, EveryFailureBecomesItsNotice) {
    struct Case {
        const char* name;
        std::function<void(AutoDetectRig&)> arrange;        // before the attempt starts
        std::function<void(AutoDetectRig&)> before_answer;  // while the worker runs
        AutoDetectNotice notice;
    };
    // Opens the message of the failures that happen once a worker is running. The skipped port,
    // the thread that does not start and the worker that stops have wordings of their own.
    const std::string on = "Device auto-detect on /dev/ttyUSB0: ";
    auto nothing = [](AutoDetectRig&) {};
    const std::vector<Case> cases = {
        {"no monitor can take the port",
         [](AutoDetectRig& r) { r.monitors.target.reset(); },
         nothing,
         {"Auto-connect skipped",
          "Device auto-detect skipped /dev/ttyUSB0: the port is in use or there is no unused "
          "monitor. Connect manually when ready."}},
        {"the worker thread does not start",
         [](AutoDetectRig& r) { r.spawn_error = "Resource temporarily unavailable"; },
         nothing,
         {"Auto-detect start failed",
          "Could not start USB auto-detect: Resource temporarily unavailable."}},
        {"the check's scan fails",
         [](AutoDetectRig& r) {
             // The worker's own scan fails here while the snapshot still looks good, and the
             // scan's error reaches the notice with a full stop added.
             r.fake->set_scans({[] {
                 return SerialPortEnumeration(
                     err(std::string("could not read /sys/class/tty: Permission denied")));
             }});
         },
         nothing,
         {"Auto-connect failed", on + "could not read /sys/class/tty: Permission denied."}},
        {"the device is not unique on the port",
         [](AutoDetectRig& r) {
             // The snapshot still shows the adapter bound to one port, but the worker's scan finds
             // the same identity twice. The worker goes by its own scan, so no port is handed
             // over.
             r.fake->set_ports({adapter_on(kAdapterPort), adapter_on("/dev/ttyUSB1")});
         },
         nothing,
         {"Auto-connect failed",
          on + "The selected USB device is no longer uniquely available on this port."}},
        {"the port does not open",
         [](AutoDetectRig& r) {
             r.fake->fail_open({PortErrorKind::PermissionDenied, "permission denied"});
         },
         nothing,
         {"Auto-connect failed", on + "permission denied."}},
        {"unplugged between opening and the second check",
         [](AutoDetectRig& r) {
             // The worker scans once before opening and once after. The first scan lets the port
             // open, the second finds nothing, and so this case has an open port that must be
             // closed again.
             r.fake->set_scans(
                 {[] {
                      return SerialPortEnumeration(SerialPortScan{{adapter_on(kAdapterPort)}, {}});
                  },
                  [] { return SerialPortEnumeration(SerialPortScan{}); }});
         },
         nothing,
         {"Auto-connect failed",
          on + "The selected USB device is no longer uniquely available on this port."}},
        {"the monitor's baud rate changed",
         nothing,
         [](AutoDetectRig& r) { r.monitors.target = existing_monitor(1, 9600); },
         {"Auto-connect failed", on + "The monitor or port changed before auto-detect finished."}},
        {"the monitor is gone",
         nothing,
         [](AutoDetectRig& r) { r.monitors.monitor_ids = {3}; },
         {"Auto-connect failed", on + "The auto-detect monitor closed."}},
        {"the capture does not start",
         [](AutoDetectRig& r) {
             // The port has opened and been offered by now, so this failure comes from the
             // monitor's side. Dropping the port in the failed start is what closes it.
             r.monitors.start_error =
                 "Could not start capture: Capture batch identifiers exhausted";
         },
         nothing,
         {"Auto-connect failed",
          on + "Could not start capture: Capture batch identifiers exhausted."}},
        {"no id for a new monitor",
         [](AutoDetectRig& r) {
             r.monitors.target = AutoDetectTarget{AutoDetectTarget::Kind::NewMonitor, 2,
                                                  existing_monitor(2).port_settings};
             // This text already ends in a full stop, and the expected notice has just one: the
             // stop is added only where it is missing.
             r.monitors.start_error =
                 "Session identifiers exhausted. Existing evidence remains retained; save and "
                 "restart Morvel.";
         },
         nothing,
         {"Auto-connect failed",
          on + "Session identifiers exhausted. Existing evidence remains retained; save and "
               "restart Morvel."}},
        {"the worker thread fails",
         [](AutoDetectRig& r) {
             // The exception ends the worker's thread. The notice uses a fixed sentence, and the
             // thrown text is not shown.
             r.fake->set_scans(
                 {[]() -> SerialPortEnumeration { throw std::runtime_error("scan blew up"); }});
         },
         nothing,
         {"USB worker stopped", "The USB open worker stopped unexpectedly."}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutoDetectRig rig;
        c.arrange(rig);
        rig.poll();
        // Whatever the worker has done by now, its answer is only taken in a poll on this thread,
        // so the change always comes first. For the baud rate, the port was opened for 115200 and
        // the monitor now wants 9600, so the two no longer match.
        c.before_answer(rig);
        // Runs no frame for the cases that end in the poll above, where no worker was started.
        rig.run_to_end();
        EXPECT_EQ(rig.monitors.notices, std::vector<AutoDetectNotice>{c.notice});
        EXPECT_FALSE(rig.monitors.marker);
        EXPECT_FALSE(rig.monitors.capture_port);
        // Null in the cases that fail before a port is opened, hence the condition.
        if (auto port = rig.fake->port()) {
            EXPECT_TRUE(port->closed);
        }
        rig.poll();  // never repeated for the same arrival
        EXPECT_EQ(rig.monitors.notices.size(), 1u);
    }
}

// An attempt that is no longer wanted is cancelled; the port that then arrives is dropped,
// which closes it, and nothing is shown.
TEST(UsbAutoDetect, AnUnwantedAttemptIsCancelledAndItsPortClosedQuietly) {
    struct Case {
        const char* name;
        std::function<void(AutoDetectRig&)> change;
    };
    // Each change is of a kind that makes the running attempt pointless. For the last one the
    // target goes from monitor 1 to monitor 2, although monitor 1 is still there.
    const std::vector<Case> cases = {
        {"the device left", [](AutoDetectRig& r) { r.snapshot = UsbDiscoveryState{}; }},
        {"auto-detect turned off", [](AutoDetectRig& r) { r.preferences.enabled = false; }},
        {"another device chosen", [](AutoDetectRig& r) { r.preferences.device = kOther; }},
        {"the device was rebound",
         [](AutoDetectRig& r) { r.snapshot = bound_snapshot(kAdapterPort, 1, 2); }},
        {"the device moved",
         [](AutoDetectRig& r) { r.snapshot = bound_snapshot("/dev/ttyUSB1", 1, 2); }},
        {"discovery failed", [](AutoDetectRig& r) { r.snapshot.error = "listing failed"; }},
        {"the target monitor is closing",
         [](AutoDetectRig& r) { r.monitors.closing_attempt = true; }},
        {"the port would go to another monitor",
         [](AutoDetectRig& r) { r.monitors.target = existing_monitor(2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutoDetectRig rig;
        rig.poll();
        // Waiting first means that a port has been opened and is ready to be taken, so each case
        // tests the giving back of a port and not a worker cancelled before it opened one.
        ASSERT_TRUE(wait_for_usb_open(rig.controller));  // the port is on its way
        c.change(rig);
        // The controller meets the change and the waiting answer in the same frame, and the change
        // has to win: no capture may be started with this port.
        rig.poll();
        rig.run_to_end();
        EXPECT_TRUE(rig.monitors.notices.empty());
        EXPECT_TRUE(rig.monitors.starts.empty());
        EXPECT_FALSE(rig.monitors.marker);
        ASSERT_TRUE(rig.fake->port());
        EXPECT_TRUE(rig.fake->port()->closed);
        // Closed without being read, so no data was taken from the device for a capture that never
        // began.
        EXPECT_EQ(rig.fake->port()->reads, 0);
        // Only the frames up to the end of the cancelled attempt have run, and none of them
        // started another one.
        EXPECT_EQ(rig.spawns, 1);
    }
}

TEST(UsbAutoDetect, TurningAutoDetectOffWhileThePortOpensClosesItWithoutANotice) {
    AutoDetectRig rig;
    // Holds the worker inside the open call, so switching off lands while the port is neither
    // closed nor delivered.
    auto gate = std::make_shared<Gate>();
    rig.fake->gate_open(gate);
    rig.poll();
    ASSERT_TRUE(gate->wait_arrival());  // the worker is opening the port

    rig.preferences.enabled = false;
    rig.poll();
    ASSERT_TRUE(rig.controller.attempt_running());
    // The frame does not wait for the worker. It raises the flag and keeps the attempt, because
    // the open call may still produce a port that someone has to close.
    EXPECT_TRUE(rig.controller.attempt()->cancel->load());
    EXPECT_TRUE(rig.monitors.marker);  // until the worker has ended

    // Must come after the checks above; once the gate is open the worker may end at any moment.
    gate->open();
    rig.run_to_end();
    EXPECT_TRUE(rig.monitors.notices.empty());
    EXPECT_TRUE(rig.monitors.starts.empty());
    EXPECT_FALSE(rig.monitors.marker);
    // The open that was under way still completes, and its port is closed afterwards. No second
    // open follows.
    EXPECT_EQ(rig.fake->opens(), 1);
    EXPECT_TRUE(rig.fake->port()->closed);
}

TEST(UsbAutoDetect, ADeviceThatReturnsDuringAnAttemptGetsAFreshOne) {
    AutoDetectRig rig;
    rig.poll();
    ASSERT_TRUE(wait_for_usb_open(rig.controller));
    // No frame without the device comes between, so the controller can tell only by present_since
    // going from 1 to 4 that the port on its way belongs to an earlier arrival.
    rig.snapshot = bound_snapshot(kAdapterPort, 4, 4);  // unplugged and back between frames
    rig.poll();
    // The first attempt has to wind down before the next one starts. How many frames that takes is
    // left open, up to eight.
    for (int frame = 0; frame < 8 && rig.spawns == 1; ++frame) {
        rig.step();
    }
    EXPECT_EQ(rig.spawns, 2);
    // Index 0 is the port of the first attempt. It is closed even though the same device is back
    // on the same port.
    EXPECT_TRUE(rig.fake->port(0)->closed);
    EXPECT_TRUE(rig.monitors.notices.empty());
    rig.step();  // the second arrival's port goes to the monitor
    // One start in all, so the first arrival's port was never offered to a monitor.
    EXPECT_EQ(rig.monitors.starts.size(), 1u);
    EXPECT_TRUE(rig.monitors.capture_port);
}

}  // namespace
}  // namespace morvel
