// Small readers of sysfs attribute files and links, shared by the serial-port listing and
// the device tree. Every call to the system goes through the roots' DeviceFiles.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_files.hpp"
#include "platform/serial_ports.hpp"
#include "support/result.hpp"

namespace morvel::platform::sysfs {

// Longest attribute we read; sysfs attributes are at most one page.
inline constexpr std::size_t kAttributeLimit = 4096;

// The attribute's text without its one trailing line feed. None when the file is missing,
// is not a regular file, cannot be read or is longer than kAttributeLimit.
std::optional<std::string> read_attribute(const DeviceFiles& files,
                                          const std::filesystem::path& file);

// The vendor and product id of a USB device folder (one holding idVendor), or none when the
// folder is not a USB device or its ids cannot be read.
struct UsbIds {
    std::uint16_t vendor_id;
    std::uint16_t product_id;
};
bool is_usb_device_folder(const DeviceFiles& files, const std::filesystem::path& folder);
std::optional<UsbIds> read_usb_ids(const DeviceFiles& files, const std::filesystem::path& folder);

// The name of the bus or class a device folder belongs to (the last part of the target of
// its "subsystem" link), or empty.
std::string subsystem_name(const DeviceFiles& files, const std::filesystem::path& folder);

// The canonical form of a path (absolute, every link followed, no "." or ".." left), or none
// when it does not resolve. One read_link per part of the path and of the links' texts.
std::optional<std::filesystem::path> resolve(const DeviceFiles& files,
                                             const std::filesystem::path& path);

// True when `path` lies strictly inside `folder` (both canonical).
bool is_strictly_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// A tty of <sysfs>/class/tty that is a serial port: one with hardware behind it, or a
// Bluetooth serial port (rfcomm<n>), which is virtual and has none.
struct SerialTty {
    std::string name;
    std::optional<std::filesystem::path> hardware;  // the canonical folder of its "device" link
    bool bluetooth = false;
};

}  // namespace morvel::platform::sysfs

namespace morvel::platform {

// Where links led at the latest scans, by the path of the link: the texts of the links that
// decided it, and what they resolved to. A link whose texts read the same again resolves the
// same way, as long as the folders it passes through stay folders, as sysfs's do.
class PortScanMemory {
  public:
    // What `link` resolved to when its texts read as `texts`; absent when they differ or it
    // was not seen.
    std::optional<std::filesystem::path> recall(const std::filesystem::path& link,
                                                const std::vector<std::string>& texts);
    void remember(const std::filesystem::path& link, std::vector<std::string> texts,
                  std::filesystem::path resolved);
    // A scan begins: what the scan before it neither recalled nor remembered is forgotten, so
    // that the memory holds only what the scans still meet.
    void begin_scan();

    std::mutex lock;  // held by a listing or a tree for its whole use of the memory
    // The ttys of the latest listing, until a device tree takes them.
    std::optional<std::vector<sysfs::SerialTty>> listed_ttys;

  private:
    struct Resolution {
        std::vector<std::string> texts;
        std::filesystem::path resolved;
    };
    std::map<std::string, Resolution> earlier_;  // of the scans before the one before
    std::map<std::string, Resolution> used_;     // recalled or remembered since begin_scan
};

}  // namespace morvel::platform

namespace morvel::platform::sysfs {

// How a reading enters a memory's texts: a link by its text, anything else as not a link.
std::string reading_text(const LinkReading& reading);

// Where the link `link` to a folder leads (resolve), through `memory` when given: while the
// link's text reads as before and the folder is still there, two calls.
std::optional<std::filesystem::path> resolve_link(const DeviceFiles& files,
                                                  const std::filesystem::path& link,
                                                  PortScanMemory* memory);

// Every serial tty, sorted by name. Left out: ttys without hardware (virtual consoles,
// /dev/tty, /dev/console) and the legacy serial placeholders that the kernel keeps for UARTs
// that are not there (a ttyS<n> whose "type" attribute is 0, the unknown port type). The
// error names the class folder that could not be read. A tty without a "device" entry costs
// one call; with a memory, one that an earlier scan resolved costs three or four.
Result<std::vector<SerialTty>, std::string> list_serial_ttys(const DeviceFiles& files,
                                                            const std::filesystem::path& sysfs,
                                                            PortScanMemory* memory = nullptr);

}  // namespace morvel::platform::sysfs
