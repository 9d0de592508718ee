/*
 * Scans the ports periodically on a worker and hands the results to readers through a shared cell.
 * The worker keeps the mutable state to itself: each pass folds a scan into it, publishes a copy
 * and waits one period, so readers hold references to states that no longer change. One mutex
 * guards the current reference and two flags that are never cleared. A stopped cell keeps its last
 * copy readable, while a poisoned one shows an error in its place.
 */
#include "app/capture/port_discovery.hpp"

#include <utility>

#include "app/capture/port_discovery_labels.hpp"
#include "support/text_helpers.hpp"
#include "support/worker.hpp"

namespace morvel {

PortDiscoveryCell::PortDiscoveryCell() : current_(std::make_shared<const UsbDiscoveryState>()) {}

UsbDiscoverySnapshot PortDiscoveryCell::snapshot() const {
    {
        std::lock_guard lock(mutex_);
        if (!poisoned_)
            return current_;
    }
    // Built outside the lock, since it uses nothing from the cell; each call on a poisoned cell
    // makes a fresh state.
    auto stopped = std::make_shared<UsbDiscoveryState>();
    apply_usb_discovery_scan(*stopped, UsbScanFailure{std::string(kPortDiscoveryStoppedText)});
    return stopped;
}

bool PortDiscoveryCell::publish(UsbDiscoverySnapshot next) {
    UsbDiscoverySnapshot previous;  // released after the lock, on this thread
    std::lock_guard lock(mutex_);
    if (poisoned_ || stopped_)
        return false;
    previous = std::exchange(current_, std::move(next));
    return true;
}

void PortDiscoveryCell::poison() {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
}

bool PortDiscoveryCell::poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
}

void PortDiscoveryCell::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    // The flag was set under the mutex that the waiter holds while checking it, so a stop between
    // that check and the sleep is not missed.
    stop_signal_.notify_all();
}

void PortDiscoveryCell::wait_unless_stopped(std::chrono::milliseconds period) {
    std::unique_lock lock(mutex_);
    // The predicate ends the wait at once when stop() came first, and sends a spurious wake back
    // to waiting.
    stop_signal_.wait_for(lock, period, [this] { return stopped_; });
}

void apply_port_enumeration(UsbDiscoveryState& state, SerialPortEnumeration enumeration) {
    if (!enumeration) {
        apply_usb_discovery_scan(state, UsbScanFailure{std::move(enumeration).error()});
        return;
    }
    SerialPortScan scan = std::move(enumeration).value();
    if (!scan.identity_error) {
        apply_usb_discovery_scan(state, std::move(scan.ports));
        return;
    }
    state.detected_ports.clear();
    for (auto& listing : scan.ports) {
        // Braced initializers are evaluated from left to right, so the label is built from
        // port_name before the name is moved away.
        state.detected_ports.push_back({describe_port_type(listing), std::move(listing.port_name)});
    }
    state.error = std::move(scan.identity_error);
}

void run_port_discovery(const std::shared_ptr<PortDiscoveryCell>& cell,
                        const SerialPortScanner& scan, const DiscoverySleeper& sleep) {
    UsbDiscoveryState state;
    try {
        for (;;) {
            UsbDiscoveryState before = state;
            apply_port_enumeration(state, scan());
            if (!cell->publish(std::make_shared<const UsbDiscoveryState>(state)))
                return;
            // A resting window sees ports come and go (and reconnects) without input.
            before.sequence = state.sequence;
            // Publishing comes before the wake, so the woken frame can find the new state. With
            // the sequences made equal, a scan that moves only the sequence, say from 7 to 8,
            // wakes nothing.
            if (!(before == state))
                request_frame_wake();
            sleep(kPortDiscoveryPeriod);
        }
    } catch (...) {
        cell->poison();
        throw;
    }
}

PortDiscovery start_port_discovery(SerialPortScanner scan, DiscoverySleeper sleep) {
    PortDiscovery discovery;
    discovery.cell = std::make_shared<PortDiscoveryCell>();
    if (!sleep) {
        // The sleeper and the worker body each hold a share of the cell, so it lives as long as
        // either can use it.
        sleep = [cell = discovery.cell](std::chrono::milliseconds period) {
            cell->wait_unless_stopped(period);
        };
    }
    auto spawned =
        spawn_worker(std::string(kPortDiscoveryWorkerName),
                     [cell = discovery.cell, scan = std::move(scan), sleep = std::move(sleep)] {
                         run_port_discovery(cell, scan, sleep);
                     });
    if (spawned) {
        discovery.worker = std::move(spawned).value();
    } else {
        discovery.start_error =
            as_sentence("Could not start serial device discovery: " + spawned.error());
    }
    return discovery;
}

PortDiscovery start_port_discovery() {
    return start_port_discovery(system_serial_port_scanner());
}

}  // namespace morvel
