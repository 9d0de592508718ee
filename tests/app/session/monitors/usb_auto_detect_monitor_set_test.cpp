// USB auto-detect over the real monitor set and capture start: the opened port reaches a
// running capture reader, and a new monitor joins the set only when its capture started.
#include "app/session/monitors/usb_auto_detect_monitor_set.hpp"

#include <gtest/gtest.h>

#include "app/capture/usb_open_fakes.hpp"
#include "app/session/monitor_set_fixture.hpp"
#include "app/session/monitors/capture_start.hpp"
#include "app/session/monitors/monitor_guards.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using namespace morvel::testing;

// Runs USB auto-detect against a monitor set whose files live in a temporary folder, with a fake
// USB system behind the open worker. The snapshot and the fake list the same adapter, so a poll
// can pick the port and the worker can open it. A test calls poll once to begin an attempt, then
// step to wait for the worker and let the controller act on the outcome. The controller and the
// set's manager carry the state from one poll to the next.
struct RealSetRig {
    TempFolder data_home;
    // Members initialize in declaration order, so data_home must stay above the set that reads its
    // path.
    MonitorSetFixture set{{{"HOME", data_home.path().string()},
                           {"XDG_DATA_HOME", (data_home.path() / "share").string()}}};
    std::shared_ptr<FakeUsbSystem> fake = std::make_shared<FakeUsbSystem>();
    CaptureStartSystem capture_system;
    UsbDiscoveryState snapshot;
    AutoDetectPreferences preferences{true, kAdapter};
    // The callback holds its own shared_ptr to the fake system.
    UsbAutoDetect controller{[fake = fake](UsbOpenRequest request) {
        return spawn_usb_open_worker(std::move(request), fake->system());
    }};

    RealSetRig() {
        set.opened();
        capture_system.environment = set.manager.environment;
        fake->set_ports({adapter_on(kAdapterPort)});
        apply_usb_discovery_scan(snapshot, std::vector{adapter_on(kAdapterPort)});
    }
    // Readers are joined here, before the members they may still use are destroyed. The stop
    // request comes first, since join waits until the reader ends.
    ~RealSetRig() {
        for (MonitorSession& monitor : set.manager.monitors) {
            if (monitor.capture_drain) {
                request_capture_stop(monitor);
                monitor.capture_drain->reader.join();
            }
        }
    }

    void poll() {
        SessionAutoDetectMonitors monitors(set.manager, capture_system);
        poll_usb_auto_detect(controller, snapshot, preferences, monitors);
    }
    void step() {
        // A failed ASSERT returns from step alone: the poll is skipped, but the calling test
        // carries on.
        ASSERT_TRUE(wait_for_usb_open(controller));
        poll();
    }
};

// The first batch of a running capture.
std::vector<std::string> first_lines(MonitorSession& monitor) {
    FramedBatch batch;
    // No capture and no batch before the deadline both give an empty list, so a comparison with
    // "hello" fails instead of hanging.
    if (!monitor.capture_drain ||
        monitor.capture_drain->records.recv_for(kWorkerDeadline, batch) != RecvStatus::Received) {
        return {};
    }
    return {batch.text_lines.begin(), batch.text_lines.end()};
}

TEST(UsbAutoDetectOnTheMonitorSet, TheOpenedPortFeedsTheBlankMonitorsCapture) {
    RealSetRig rig;
    rig.poll();
    EXPECT_EQ(rig.set.manager.pending_auto_detect, (PendingAutoDetect{1, kAdapterPort}));

    rig.step();
    MonitorSession& monitor = rig.set.monitor(1);
    ASSERT_TRUE(monitor.capture_drain);
    EXPECT_EQ(monitor.port_name, kAdapterPort);
    EXPECT_EQ(monitor.detected_device, kAdapter);
    EXPECT_FALSE(monitor.connected_port_name);  // never reconnected by port name
    EXPECT_EQ(first_lines(monitor), std::vector<std::string>{"hello"});

    rig.step();  // the worker ended once the reader had the port
    EXPECT_FALSE(rig.controller.attempt_running());
    EXPECT_FALSE(rig.set.manager.pending_auto_detect);
    EXPECT_FALSE(rig.set.manager.notice);
    EXPECT_EQ(rig.set.manager.monitors.size(), 1u);
}

TEST(UsbAutoDetectOnTheMonitorSet, ANewMonitorJoinsOnlyWhenItsCaptureStarts) {
    {
        SCOPED_TRACE("the capture cannot start");
        RealSetRig rig;
        rig.set.monitor(1).port_name = "/dev/ttyS0";  // in use: the port needs a new monitor
        // Replaces the environment set by the rig's constructor; with neither HOME nor
        // XDG_DATA_HOME, no storage directory can be found.
        rig.capture_system.environment = fixed_environment({});
        rig.poll();
        // The pending request already names monitor 2, although the set still holds one monitor.
        EXPECT_EQ(rig.set.manager.pending_auto_detect, (PendingAutoDetect{2, kAdapterPort}));
        // The cap of 8 ends the loop even if the attempt never finishes.
        for (int frame = 0; frame < 8 && rig.controller.attempt_running(); ++frame) {
            rig.step();
        }
        EXPECT_EQ(rig.set.manager.monitors.size(), 1u);
        EXPECT_EQ(rig.set.manager.notice,
                  notice("Auto-connect failed",
                         "Device auto-detect on /dev/ttyUSB0: Could not locate the local capture "
                         "storage directory."));
        EXPECT_TRUE(rig.fake->port()->closed);
        EXPECT_FALSE(rig.set.manager.pending_auto_detect);
    }
    {
        SCOPED_TRACE("the capture starts");
        RealSetRig rig;
        rig.set.monitor(1).port_name = "/dev/ttyS0";
        rig.poll();
        rig.step();
        ASSERT_EQ(rig.set.manager.monitors.size(), 2u);
        MonitorSession& added = rig.set.manager.monitors.back();
        EXPECT_EQ(added.id, 2u);
        EXPECT_EQ(first_lines(added), std::vector<std::string>{"hello"});
        EXPECT_FALSE(rig.set.manager.notice);
    }
}

}  // namespace
}  // namespace morvel
