// The serial ports that the operating system offers, as a serial-port library lists them:
// a port name to open, the kind of hardware behind it and, for USB adapters, the USB
// descriptors that the system reports.
//
// The serial numbers given here are the system's raw descriptors and are not trusted as
// identities; the USB identity check verifies them against the device tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/device_files.hpp"
#include "support/result.hpp"

namespace morvel::platform {

struct UsbPortInfo {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::optional<std::string> serial_number;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;

    friend bool operator==(const UsbPortInfo&, const UsbPortInfo&) = default;
};

struct PciPort {
    friend bool operator==(PciPort, PciPort) = default;
};
struct BluetoothPort {
    friend bool operator==(BluetoothPort, BluetoothPort) = default;
};
struct UnknownPort {
    friend bool operator==(UnknownPort, UnknownPort) = default;
};

using SerialPortKind = std::variant<UsbPortInfo, PciPort, BluetoothPort, UnknownPort>;

struct SerialPortListing {
    std::string port_name;  // what a monitor opens, exactly as listed
    SerialPortKind kind = UnknownPort{};

    friend bool operator==(const SerialPortListing&, const SerialPortListing&) = default;
};

// Where the system's device information lives: the sysfs mount and the device-node folder,
// and the calls that read them. Tests point both at fake trees and may wrap the calls.
struct DeviceRoots {
    std::filesystem::path sysfs = "/sys";
    std::filesystem::path dev = "/dev";
    std::shared_ptr<const DeviceFiles> files = system_device_files();
};

// What a scan of the ports learnt that the next scan may use without asking the system again:
// where the links of the listed ttys and USB devices lead, as long as the links read the same.
// One scanner keeps one between its scans; scans on several threads may share one.
class PortScanMemory;
std::shared_ptr<PortScanMemory> make_port_scan_memory();

// Lists the serial ports in port-name order. A port is a tty with a hardware device behind
// it, or a symbolic link directly in the device folder that leads to a pseudo-terminal slave
// (a virtual port, of unknown kind); other pseudo-terminals and virtual consoles are not
// ports. The error is a sentence fragment naming what could not be read and why. With a
// memory, a port listed by an earlier scan costs a few calls, whatever the depth of its
// hardware.
Result<std::vector<SerialPortListing>, std::string> list_serial_ports(
    const DeviceRoots& roots, PortScanMemory* memory = nullptr);

}  // namespace morvel::platform
