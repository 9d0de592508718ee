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

// A tty of <sysfs>/class/tty that has hardware behind it: its name and the canonical folder
// its "device" link leads to.
struct TtyHardware {
    std::string name;
    std::filesystem::path hardware;
};

// Every tty with hardware behind it, sorted by name. The error names the class folder that
// could not be read.
Result<std::vector<TtyHardware>, std::string> list_tty_hardware(const std::filesystem::path& sysfs);

}  // namespace morvel::platform::sysfs
