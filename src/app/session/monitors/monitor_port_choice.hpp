// The change of a monitor's port: a name the operator types, or an entry picked from the
// detected-port list. The port of a running capture never changes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/preferences/device_profiles/device_profile.hpp"

#include "app/session/monitors/monitor_session.hpp"

namespace morvel {

// One entry of the detected-port list as the port picker offers it.
struct DetectedPortChoice {
    std::string key;  // identifies the entry; compared byte for byte
    std::string description;
    std::string port_name;
};

// The port typed by the operator; the auto-detect note and the connected port are forgotten.
void set_monitor_port_name(MonitorSession& monitor, std::string_view name);

// The operator picked a detected port. An idle open monitor takes its port (unless it already
// has this entry's key and port) and remembers the key; a busy open monitor only remembers the
// key, and only when its capture owns that very port.
void select_detected_port(MonitorSession& monitor, const DetectedPortChoice& entry);

// Keeps each monitor's chosen device profile in line with the accepted profiles: a choice
// whose profile is gone is cleared; when the profile's port changed, an idle local monitor
// takes the new port and keeps the choice, any other monitor loses the choice.
void follow_device_profiles(std::vector<MonitorSession>& monitors,
                            const std::vector<DeviceProfile>& profiles);

}  // namespace morvel
