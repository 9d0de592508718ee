// The USB device table: what port discovery knows after its latest scan.
//
// Besides the detected ports and the scan's error, the state keeps a table of the USB
// devices that carry a verified identity, each bound to the one port where it can be
// reached without doubt. A device has a binding only while it is listed exactly once, on a
// port name that occurs once in the scan, and no port where it was seen before is now
// listed without an identity. Port keys inside the table are the port names in ASCII lower
// case.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/preferences/usb_device_id.hpp"
#include "platform/serial_ports.hpp"

namespace morvel {

// One entry of the detected-port list, in scan order.
struct DetectedPort {
    std::string label;
    std::string port_name;  // exactly as listed; what a monitor connects to

    friend bool operator==(const DetectedPort&, const DetectedPort&) = default;
};

struct UsbBinding {
    std::string label;
    std::string port_name;

    friend bool operator==(const UsbBinding&, const UsbBinding&) = default;
};

struct UsbDeviceEntry {
    std::optional<UsbBinding> binding;
    std::uint64_t present_since = 0;  // scan in which the device entered the table
    std::uint64_t bound_since = 0;    // scan since which it is bound to the same port
    std::set<std::string> ports;      // port keys where it was listed or is still suspected

    friend bool operator==(const UsbDeviceEntry&, const UsbDeviceEntry&) = default;
};

struct UsbDiscoveryState {
    std::vector<DetectedPort> detected_ports;
    std::optional<std::string> error;
    std::map<UsbDeviceId, UsbDeviceEntry> devices;
    std::uint64_t sequence = 0;  // scans applied

    friend bool operator==(const UsbDiscoveryState&, const UsbDiscoveryState&) = default;
};

// A scan that failed, with the listing's error text.
struct UsbScanFailure {
    std::string text;
};

// One scan: a failure, or the listed ports with their USB serial numbers already verified.
using UsbDiscoveryScan = std::variant<UsbScanFailure, std::vector<platform::SerialPortListing>>;

inline constexpr std::string_view kUsbSequenceExhaustedText =
    "USB discovery sequence exhausted. Restart Morvel.";

// Folds one scan into the state. A failure only sets the error; a list of ports rebuilds
// the detected ports and the device table and advances the sequence by one.
void apply_usb_discovery_scan(UsbDiscoveryState& state, const UsbDiscoveryScan& scan);

// The port name with A-Z turned to a-z, every other byte unchanged.
std::string usb_port_key(std::string_view port_name);

}  // namespace morvel
