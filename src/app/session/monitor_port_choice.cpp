/*
 * Applies a port picked from the detected ones to an open monitor. An idle local monitor takes the
 * port name and the device key; a capturing one takes only the key, and only if the entry names
 * the port in use.
 */
#include "app/session/monitor_port_choice.hpp"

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
        // Picking the same entry again must not reach set_monitor_port_name, which would clear the
        // detection note and the connected port name.
        const bool already_chosen = monitor.detected_device_key == entry.key &&
                                    platform::same_port(monitor.port_name, entry.port_name);
        if (!already_chosen) {
            set_monitor_port_name(monitor, entry.port_name);
        }
        monitor.detected_device_key = entry.key;
        return;
    }
    if (local && monitor.capture_port_name &&
        platform::same_port(*monitor.capture_port_name, entry.port_name)) {
        monitor.detected_device_key = entry.key;
    }
}

}  // namespace morvel
