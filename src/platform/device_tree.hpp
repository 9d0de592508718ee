// The system's device tree, walked node by node: the serial-port interfaces with the port
// name and the device that owns each, and for every device its parent and capabilities.
//
// This is the independent second source for USB identities: the port listing says which
// ports look like USB adapters, and the device tree says which USB device a port really
// belongs to and whether that device's serial number identifies it uniquely.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_ports.hpp"
#include "support/result.hpp"

namespace morvel::platform {

// Capability bit: the device's instance id is unique on this system, so its serial number
// names this one device.
inline constexpr std::uint32_t kDeviceCapabilityUniqueId = 0x10;

// One serial-port interface. Either property may be missing when the system cannot say.
struct SerialInterface {
    std::optional<std::string> port_name;
    std::optional<std::string> device_instance_id;
};

// The descriptors of a USB device node (the device itself, not one of its interfaces).
struct UsbDeviceDescriptors {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::optional<std::string> serial;  // the serial descriptor exactly as the system reports it
};

struct DeviceNode {
    std::optional<std::string> parent;               // instance id of the parent device
    std::optional<std::uint32_t> capabilities;       // kDeviceCapability* bits
    std::optional<UsbDeviceDescriptors> usb_device;  // present only on USB device nodes
};

class DeviceTree {
  public:
    virtual ~DeviceTree() = default;
    // Every serial-port interface, in a stable order. An error means the query itself failed.
    virtual Result<std::vector<SerialInterface>, std::string> serial_interfaces() = 0;
    // One device by its instance id. An error means no such device or it could not be read.
    virtual Result<DeviceNode, std::string> device(std::string_view instance_id) = 0;
};

// The device tree under a sysfs root. A device's instance id is its path under the sysfs
// root ("devices/pci0000:00/…/1-2"); port names are device nodes under the /dev root. With a
// memory, the serial interfaces are the ttys that the latest list_serial_ports with the same
// memory found (listed afresh when there are none), and links read as before cost one call.
std::unique_ptr<DeviceTree> open_sysfs_device_tree(const DeviceRoots& roots,
                                                   PortScanMemory* memory = nullptr);

}  // namespace morvel::platform
