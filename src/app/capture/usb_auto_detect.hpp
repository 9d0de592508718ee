// USB auto-detect: the per-frame controller that connects the chosen USB adapter by itself.
//
// With auto-detect enabled and a device chosen, every frame looks at the frame's discovery
// snapshot. When the device shows up bound, unambiguously, to a port, the controller picks
// a monitor for it and starts one "morvel-usb-open" worker, which opens the port off the GUI
// thread. While the worker runs, the monitor set carries the auto-detect marker, so that a
// manual connect to that port is refused. The controller cancels the attempt as soon as it
// is no longer wanted (the device left or moved, the choice changed, the monitor closed or
// is no longer the one the port would go to) and drops whatever the worker then answers; a
// dropped port is closed. A wanted open port goes to the monitor's capture as a
// HandedOverPort. Every failure becomes the monitor set's notice.
//
// One attempt is made for each arrival of the device (its entry's present_since): a failed
// or skipped attempt is not repeated until the device leaves the table and comes back, or
// another device is chosen.
//
// The GUI thread never waits here: it polls the answer channel and notices the worker's end
// when the worker has let go of the channel's sending end, the last thing it does.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/capture/handed_over_port.hpp"
#include "app/capture/usb_auto_detect_notices.hpp"
#include "app/capture/usb_device_table.hpp"
#include "app/capture/usb_open_worker.hpp"
#include "app/preferences/preferences.hpp"
#include "app/preferences/usb_device_id.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

// The monitor that an auto-detected port goes to, as the monitor set's lookup gives it: an
// existing monitor with its id, or a new monitor with the id it will get, and the settings
// the port is opened with (that monitor's line settings, or the monitor defaults).
struct AutoDetectTarget {
    enum class Kind : std::uint8_t { ExistingMonitor, NewMonitor };
    Kind kind = Kind::ExistingMonitor;
    std::uint64_t monitor_id = 0;
    UsbOpenPortSettings port_settings;

    // Same monitor, whatever its settings.
    bool same_monitor(const AutoDetectTarget& other) const {
        return kind == other.kind && monitor_id == other.monitor_id;
    }
    friend bool operator==(const AutoDetectTarget&, const AutoDetectTarget&) = default;
};

// What the controller needs of the monitor set. The application implements it over its
// monitor set; tests use fakes. Every call is made on the GUI thread.
class AutoDetectMonitorSet {
  public:
    virtual ~AutoDetectMonitorSet() = default;

    virtual bool window_closing() const = 0;
    virtual bool has_monitors() const = 0;
    virtual bool has_monitor(std::uint64_t monitor_id) const = 0;

    // The target for a device on a port, or none when the port is in use or no monitor may
    // take it.
    virtual std::optional<AutoDetectTarget> find_monitor_for_port(
        const UsbDeviceId& device, std::string_view port_name) const = 0;

    // Starts the capture on an existing monitor. The port is consumed either way; the error
    // is the text to show.
    virtual Result<void, std::string> start_detected_device_capture(
        std::uint64_t monitor_id, const UsbDeviceId& device, const std::string& port_name,
        std::unique_ptr<HandedOverPort> port) = 0;

    // Takes the next monitor id, builds a monitor from the monitor defaults, starts the
    // capture on it and adds the monitor to the set only when that succeeds. With the ids
    // exhausted the error is the set's refusal text for that case.
    virtual Result<void, std::string> start_detected_device_capture_on_new_monitor(
        const UsbDeviceId& device, const std::string& port_name,
        std::unique_ptr<HandedOverPort> port) = 0;

    // The auto-detect marker: set while an attempt runs, cleared when its worker ends.
    // Closing the marked monitor, or all monitors, raises auto_detect_closing.
    virtual void set_auto_detect_marker(std::uint64_t monitor_id, const std::string& port_name) = 0;
    virtual void clear_auto_detect_marker() = 0;
    virtual bool auto_detect_closing() const = 0;

    // Replaces the monitor set's notice.
    virtual void set_notice(AutoDetectNotice notice) = 0;
};

// Starts a "morvel-usb-open" worker for a request; the error is the system's text.
using UsbOpenWorkerSpawner =
    std::function<Result<WorkerHandle<void>, std::string>(UsbOpenRequest request)>;
UsbOpenWorkerSpawner system_usb_open_spawner();

// The running attempt; at most one at a time.
struct AutoDetectAttempt {
    AutoDetectTarget target;
    UsbDeviceId device;
    std::string port_name;  // exactly as bound in the table
    std::uint64_t present_since = 0;
    std::uint64_t bound_since = 0;
    SharedCancelFlag cancel;
    Receiver<UsbOpenAnswer> answer;
    bool answer_taken = false;
    WorkerHandle<void> worker;
};

// The controller's memory between frames, owned by the application object.
class UsbAutoDetect {
  public:
    explicit UsbAutoDetect(UsbOpenWorkerSpawner spawn = system_usb_open_spawner());
    UsbAutoDetect(const UsbAutoDetect&) = delete;
    UsbAutoDetect& operator=(const UsbAutoDetect&) = delete;
    // A worker still running is cancelled and left to end on its own.
    ~UsbAutoDetect();

    bool attempt_running() const { return attempt_.has_value(); }
    const std::optional<AutoDetectAttempt>& attempt() const { return attempt_; }

  private:
    friend void poll_usb_auto_detect(UsbAutoDetect&, const UsbDiscoveryState&,
                                     const AutoDetectPreferences&, AutoDetectMonitorSet&);

    UsbOpenWorkerSpawner spawn_;
    std::optional<UsbDeviceId> remembered_device_;
    std::optional<std::uint64_t> last_tried_;
    std::optional<AutoDetectAttempt> attempt_;
};

// The controller step, once per frame on the GUI thread, after the session actions and the
// monitor pump and before the window is drawn.
void poll_usb_auto_detect(UsbAutoDetect& controller, const UsbDiscoveryState& snapshot,
                          const AutoDetectPreferences& preferences, AutoDetectMonitorSet& monitors);

}  // namespace morvel
