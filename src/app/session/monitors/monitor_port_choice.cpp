/*
 * Changes a monitor's port, either directly or through a detected entry, and keeps the remembered
 * entry key in step with the device profiles. A port change from an entry or a profile goes
 * through set_monitor_port_name, so the note and connected port tied to the old name are cleared
 * with it. Monitors that are not idle keep their port.
 */
#include "app/session/monitors/monitor_port_choice.hpp"

#include <algorithm>

#include "platform/port_identity.hpp"

namespace morvel {

void set_monitor_port_name(MonitorSession& monitor, std::string_view name) {
    monitor.port_name = std::string(name);
    monitor.auto_detect_note.reset();
    monitor.connected_port_name.reset();
}

void select_detected_port(MonitorSession& monitor, const DetectedPortChoice& entry) {
    const bool local = monitor.source_kind == MonitorSourceKind::LocalSerial;
    const bool idle =
        local && !monitor.connected && !monitor.capture_drain && !monitor.capture_port_name;
    if (!is_open(monitor.close_state)) {
        return;
    }
    if (idle) {
        // Picking the same entry again must not call set_monitor_port_name, which would clear the
        // auto-detect note although nothing changed. Both key and port have to match.
        const bool already_chosen = monitor.detected_device_key == entry.key &&
                                    platform::same_port(monitor.port_name, entry.port_name);
        if (!already_chosen) {
            set_monitor_port_name(monitor, entry.port_name);
        }
        monitor.detected_device_key = entry.key;
        return;
    }
    // The key is taken only if the entry names the port being captured, so it cannot point to a
    // different device than the one in use.
    if (local && monitor.capture_port_name &&
        platform::same_port(*monitor.capture_port_name, entry.port_name)) {
        monitor.detected_device_key = entry.key;
    }
}

void follow_device_profiles(std::vector<MonitorSession>& monitors,
                            const std::vector<DeviceProfile>& profiles) {
    for (MonitorSession& monitor : monitors) {
        if (!monitor.detected_device_key)
            continue;
        const auto profile = std::find_if(profiles.begin(), profiles.end(), [&](const auto& p) {
            return p.id == *monitor.detected_device_key;
        });
        if (profile == profiles.end()) {
            monitor.detected_device_key.reset();
            continue;
        }
        // The choice still fits the port, so it is kept even while the monitor is busy.
        if (platform::same_port(profile->port, monitor.port_name))
            continue;
        const bool idle = monitor.source_kind == MonitorSourceKind::LocalSerial &&
                          !monitor.connected && !monitor.capture_drain &&
                          !monitor.capture_port_name && is_open(monitor.close_state);
        // The ports differ here, so select_detected_port takes the new one. If a profile moves
        // from COM3 to COM5, an idle monitor follows to COM5, while a busy one keeps COM3 and
        // loses the key.
        if (idle)
            select_detected_port(monitor,
                                 DetectedPortChoice{profile->id, profile->device_type, profile->port});
        else
            monitor.detected_device_key.reset();
    }
}

}  // namespace morvel
