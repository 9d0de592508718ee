// The port-discovery worker "morvel-port-discovery".
//
// One worker scans the serial ports about once a second for the life of the application,
// keeps the discovery state and publishes an immutable copy of it after every scan in a shared
// cell. The GUI thread takes a reference to the latest copy once per frame and reads only
// that copy for the whole frame. The cell's lock is held only to swap or take a reference,
// never during a scan.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/capture/usb_device_table.hpp"
#include "app/capture/usb_identity.hpp"
#include "support/worker.hpp"

namespace morvel {

inline constexpr std::string_view kPortDiscoveryWorkerName = "morvel-port-discovery";
inline constexpr std::chrono::milliseconds kPortDiscoveryPeriod{1000};
inline constexpr std::string_view kPortDiscoveryStoppedText =
    "Serial device discovery stopped unexpectedly.";
inline constexpr std::string_view kPortDiscoveryStartFailedTitle = "Device discovery failed";

using UsbDiscoverySnapshot = std::shared_ptr<const UsbDiscoveryState>;
using DiscoverySleeper = std::function<void(std::chrono::milliseconds)>;

// The cell shared by the worker and the GUI thread. It starts with an empty snapshot.
class PortDiscoveryCell {
  public:
    PortDiscoveryCell();

    // The latest snapshot; once the cell is poisoned, a new empty state that carries the
    // stopped-discovery error instead.
    UsbDiscoverySnapshot snapshot() const;

    // Replaces the snapshot. False, with nothing replaced, once the cell is poisoned.
    bool publish(UsbDiscoverySnapshot next);

    // Marks the cell as left behind by a failed worker. Readers then see the stopped-
    // discovery error, and the worker stops at its next publish.
    void poison();
    bool poisoned() const;

    // The application ends: the worker publishes nothing more and a wait between scans ends
    // at once, so the worker ends within one scan. Readers keep the last snapshot.
    void stop();
    // Waits `period`, or until stop().
    void wait_unless_stopped(std::chrono::milliseconds period);

  private:
    mutable std::mutex mutex_;
    std::condition_variable stop_signal_;
    bool poisoned_ = false;
    bool stopped_ = false;
    UsbDiscoverySnapshot current_;
};

// Folds one enumeration into the worker's state. A listing failure becomes the state's
// error; ports whose identities could not be verified replace the detected-port list and
// set the error, leaving the device table and the sequence as they were.
void apply_port_enumeration(UsbDiscoveryState& state, SerialPortEnumeration enumeration);

// The worker body: scan, publish, sleep one period, again. Returns when the cell is found
// poisoned or stopped. An exception that escapes a pass poisons the cell before it leaves, so the GUI
// learns that discovery stopped rather than keeping a stale list.
void run_port_discovery(const std::shared_ptr<PortDiscoveryCell>& cell,
                        const SerialPortScanner& scan, const DiscoverySleeper& sleep);

struct PortDiscovery {
    std::shared_ptr<PortDiscoveryCell> cell;
    WorkerHandle<void> worker;
    std::optional<std::string> start_error;  // the full notice text when the spawn failed
};

// Creates the cell with its empty snapshot and spawns the worker. When the thread cannot be
// started the cell keeps its empty snapshot and start_error holds the notice text. Without a
// sleeper the worker waits on the cell (wait_unless_stopped).
PortDiscovery start_port_discovery(SerialPortScanner scan, DiscoverySleeper sleep = {});
PortDiscovery start_port_discovery();  // the system's ports

}  // namespace morvel
