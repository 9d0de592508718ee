// Small readers of sysfs attribute files and links, shared by the serial-port listing and
// the device tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace morvel::platform::sysfs {

// Longest attribute we read; sysfs attributes are at most one page.
inline constexpr std::size_t kAttributeLimit = 4096;

// The attribute's text without its one trailing line feed. None when the file is missing,
// is not a regular file, cannot be read or is longer than kAttributeLimit.
std::optional<std::string> read_attribute(const std::filesystem::path& file);

// The vendor and product id of a USB device folder (one holding idVendor), or none when the
// folder is not a USB device or its ids cannot be read.
struct UsbIds {
    std::uint16_t vendor_id;
    std::uint16_t product_id;
};
bool is_usb_device_folder(const std::filesystem::path& folder);
std::optional<UsbIds> read_usb_ids(const std::filesystem::path& folder);

// The name of the bus or class a device folder belongs to (the last part of the target of
// its "subsystem" link), or empty.
std::string subsystem_name(const std::filesystem::path& folder);

// The canonical form of a path, or none when it does not resolve.
std::optional<std::filesystem::path> resolve(const std::filesystem::path& path);

// True when `path` lies strictly inside `folder` (both canonical).
bool is_strictly_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// A tty of <sysfs>/class/tty that is a serial port: one with hardware behind it, or a
// Bluetooth serial port (rfcomm<n>), which is virtual and has none.
struct SerialTty {
    std::string name;
    std::optional<std::filesystem::path> hardware;  // the canonical folder of its "device" link
    bool bluetooth = false;
};

// Every serial tty, sorted by name. Left out: ttys without hardware (virtual consoles,
// /dev/tty, /dev/console) and the legacy serial placeholders that the kernel keeps for UARTs
// that are not there (a ttyS<n> whose "type" attribute is 0, the unknown port type). The
// error names the class folder that could not be read.
Result<std::vector<SerialTty>, std::string> list_serial_ttys(const std::filesystem::path& sysfs);

}  // namespace morvel::platform::sysfs
