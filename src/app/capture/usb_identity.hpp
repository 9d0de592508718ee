// USB identities of serial ports.
//
// The port listing's own serial numbers are never trusted. enumerate_serial_ports drops the
// serial number of every USB port and gives one back only when the device tree shows that
// the port belongs to a USB device whose instance id is unique and whose vendor and product
// ids agree with the listing's. A USB adapter without such a verified serial number has no
// identity: it can neither be chosen for auto-detect nor be found again by it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/preferences/usb_device_id.hpp"
#include "platform/device_tree.hpp"
#include "platform/serial_ports.hpp"
#include "support/result.hpp"

namespace morvel {

using platform::SerialPortListing;

// A successful listing. identity_error is set when the device-tree query itself failed;
// then no USB listing has a serial number.
struct SerialPortScan {
    std::vector<SerialPortListing> ports;
    std::optional<std::string> identity_error;
};

// The scan, or the listing's failure text.
using SerialPortEnumeration = Result<SerialPortScan, std::string>;

using SerialPortLister = std::function<Result<std::vector<SerialPortListing>, std::string>()>;
// One whole scan: list the ports and verify their identities. Blocking; workers only.
using SerialPortScanner = std::function<SerialPortEnumeration()>;

// The most device-tree lookups one identity walk makes.
inline constexpr int kIdentityWalkLimit = 8;

inline constexpr std::string_view kIdentityErrorPrefix =
    "The operating system could not verify USB device identities: ";

// Lists the ports and verifies their USB serial numbers against the device tree. The tree
// is asked nothing when no USB port is listed.
SerialPortEnumeration enumerate_serial_ports(const SerialPortLister& list,
                                             platform::DeviceTree& tree);

// The scanner over the system's sysfs and /dev (or the given roots). Its scans share a memory
// of where the device links led, so that a scan costs about one call per tty while the
// ports stay as they were.
SerialPortScanner system_serial_port_scanner(platform::DeviceRoots roots = {});

// Walks up from a device to the nearest USB device (at most kIdentityWalkLimit lookups) and
// gives its identity when its instance id is unique. Any failure gives none.
std::optional<UsbDeviceId> resolve_usb_identity(platform::DeviceTree& tree,
                                                std::string_view instance_id);

// An identity when the serial is a valid USB serial (at most 256 bytes, not blank, no
// control character); the serial is kept untrimmed, byte for byte.
std::optional<UsbDeviceId> usb_device_key(std::uint16_t vendor_id, std::uint16_t product_id,
                                          std::string_view serial);

// The port name with a-z turned to A-Z, every other byte unchanged.
std::string port_name_key(std::string_view port_name);

}  // namespace morvel
