#include "app/capture/usb_auto_detect.hpp"

#include <atomic>
#include <utility>
#include <variant>

namespace morvel {

namespace {

std::optional<UsbDeviceId> configured_device(const AutoDetectPreferences& preferences) {
    if (!preferences.enabled) {
        return std::nullopt;
    }
    return preferences.device;
}

// The device's entry when the snapshot is clean and binds the device to a port.
const UsbDeviceEntry* bound_entry(const UsbDiscoveryState& snapshot, const UsbDeviceId& device) {
    if (snapshot.error) {
        return nullptr;
    }
    auto entry = snapshot.devices.find(device);
    if (entry == snapshot.devices.end() || !entry->second.binding) {
        return nullptr;
    }
    return &entry->second;
}

bool attempt_still_wanted(const AutoDetectAttempt& attempt,
                          const std::optional<UsbDeviceId>& configured,
                          const UsbDiscoveryState& snapshot, const AutoDetectMonitorSet& monitors) {
    if (!configured || *configured != attempt.device) {
        return false;
    }
    const UsbDeviceEntry* entry = bound_entry(snapshot, attempt.device);
    if (entry == nullptr || entry->present_since != attempt.present_since ||
        entry->bound_since != attempt.bound_since ||
        entry->binding->port_name != attempt.port_name) {
        return false;
    }
    if (monitors.auto_detect_closing()) {
        return false;
    }
    // The same monitor is enough here; changed settings are reported when the port arrives.
    auto target = monitors.find_monitor_for_port(attempt.device, attempt.port_name);
    return target && target->same_monitor(attempt.target);
}

// Gives the open port to the target's capture; the error text when that cannot be done.
std::optional<std::string> start_capture(const AutoDetectAttempt& attempt,
                                         AutoDetectMonitorSet& monitors,
                                         std::unique_ptr<HandedOverPort> port) {
    auto target = monitors.find_monitor_for_port(attempt.device, attempt.port_name);
    if (!target || *target != attempt.target) {
        return std::string(kAutoDetectTargetChangedText);
    }
    Result<void, std::string> started;
    if (target->kind == AutoDetectTarget::Kind::ExistingMonitor) {
        if (!monitors.has_monitor(target->monitor_id)) {
            return std::string(kAutoDetectMonitorClosedText);
        }
        started = monitors.start_detected_device_capture(target->monitor_id, attempt.device,
                                                         attempt.port_name, std::move(port));
    } else {
        started = monitors.start_detected_device_capture_on_new_monitor(
            attempt.device, attempt.port_name, std::move(port));
    }
    if (!started) {
        return std::move(started).error();
    }
    return std::nullopt;
}

// Takes the worker's answer when one is waiting, never blocking.
void take_answer(AutoDetectAttempt& attempt, AutoDetectMonitorSet& monitors) {
    std::optional<UsbOpenAnswer> answer = attempt.answer.try_recv();
    if (!answer) {
        return;
    }
    attempt.answer_taken = true;
    if (attempt.cancel->load(std::memory_order_acquire)) {
        return;  // no longer wanted: dropping a HandedOverPort closes the port
    }

    std::optional<std::string> error;
    if (auto* failed = std::get_if<UsbOpenFailed>(&*answer)) {
        error = std::move(failed->text);
    } else {
        error = start_capture(attempt, monitors, std::move(std::get<UsbOpenOpened>(*answer).port));
    }
    if (error) {
        monitors.set_notice(auto_connect_failed_notice(attempt.port_name, *error));
    }
}

}  // namespace

UsbOpenWorkerSpawner system_usb_open_spawner() {
    return [](UsbOpenRequest request) {
        return spawn_usb_open_worker(std::move(request), system_usb_open());
    };
}

UsbAutoDetect::UsbAutoDetect(UsbOpenWorkerSpawner spawn) : spawn_(std::move(spawn)) {}

UsbAutoDetect::~UsbAutoDetect() {
    if (attempt_) {
        attempt_->cancel->store(true, std::memory_order_release);
    }
}

void poll_usb_auto_detect(UsbAutoDetect& controller, const UsbDiscoveryState& snapshot,
                          const AutoDetectPreferences& preferences,
                          AutoDetectMonitorSet& monitors) {
    // 1. A changed choice forgets the arrival that was last tried.
    const std::optional<UsbDeviceId> configured = configured_device(preferences);
    if (configured != controller.remembered_device_) {
        controller.remembered_device_ = configured;
        controller.last_tried_.reset();
    }

    if (auto& attempt = controller.attempt_) {
        // 2. Watch the attempt until its answer is taken.
        if (!attempt->answer_taken &&
            !attempt_still_wanted(*attempt, configured, snapshot, monitors)) {
            attempt->cancel->store(true, std::memory_order_release);
        }

        // 3. Take the answer. Whether the worker had let go of its sending end is read
        // first: then nothing can arrive after the look at the channel.
        const bool worker_released = attempt->answer.senders_gone();
        if (!attempt->answer_taken) {
            take_answer(*attempt, monitors);
        }

        // 4. The attempt ends with its worker. A worker lets go of the channel only as the
        // last step of its body, so joining it here waits for nothing but its return.
        if (!worker_released) {
            return;
        }
        const bool faulted = !attempt->worker.join().has_value();
        attempt.reset();
        monitors.clear_auto_detect_marker();
        if (faulted) {
            monitors.set_notice(usb_worker_stopped_notice());
        }
    }

    // 5. At most one attempt for each arrival of the device.
    if (!configured) {
        return;
    }
    const UsbDeviceEntry* entry = bound_entry(snapshot, *configured);
    if (entry == nullptr || controller.last_tried_ == entry->present_since) {
        return;
    }
    if (monitors.window_closing() || !monitors.has_monitors()) {
        return;
    }
    controller.last_tried_ = entry->present_since;

    const std::string port_name = entry->binding->port_name;
    std::optional<AutoDetectTarget> target = monitors.find_monitor_for_port(*configured, port_name);
    if (!target) {
        monitors.set_notice(auto_connect_skipped_notice(port_name));
        return;
    }

    auto cancel = make_cancel_flag();
    auto [answer_sender, answer] = make_channel<UsbOpenAnswer>(1);
    auto worker = controller.spawn_(UsbOpenRequest{std::move(answer_sender), *configured, port_name,
                                                   target->port_settings, cancel});
    if (!worker) {
        monitors.set_notice(auto_detect_start_failed_notice(worker.error()));
        return;
    }

    controller.attempt_.emplace(AutoDetectAttempt{
        *target, *configured, port_name, entry->present_since, entry->bound_since,
        std::move(cancel), std::move(answer), false, std::move(worker).value()});
    monitors.set_auto_detect_marker(target->monitor_id, port_name);
}

}  // namespace morvel
