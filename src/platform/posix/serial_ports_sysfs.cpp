// Serial-port listing from sysfs.
//
// Every entry of <sysfs>/class/tty that has a "device" link is a port: the link leads to the
// hardware behind the tty. Virtual consoles, /dev/tty, /dev/console and pseudo-terminals
// have no such link (pseudo-terminal slaves are not in the class at all) and are skipped.
// The kind comes from walking up from the hardware folder: the first folder holding idVendor
// is the USB device whose descriptors the port reports; a folder on the pci bus makes it a
// PCI port; anything else is of unknown kind.
#include <algorithm>
#include <system_error>

#include "platform/posix/sysfs_attributes.hpp"
#include "platform/serial_ports.hpp"

namespace morvel::platform {

namespace fs = std::filesystem;

namespace {

// Far deeper than any real device path; a bound on the walk all the same.
constexpr int kMaxWalkDepth = 64;

SerialPortKind classify(const fs::path& hardware, const fs::path& devices_root) {
    fs::path folder = hardware;
    for (int depth = 0; depth < kMaxWalkDepth && sysfs::is_strictly_inside(folder, devices_root);
         ++depth, folder = folder.parent_path()) {
        if (sysfs::is_usb_device_folder(folder)) {
            auto ids = sysfs::read_usb_ids(folder);
            if (!ids)
                return UnknownPort{};
            return UsbPortInfo{ids->vendor_id, ids->product_id,
                               sysfs::read_attribute(folder / "serial"),
                               sysfs::read_attribute(folder / "manufacturer"),
                               sysfs::read_attribute(folder / "product")};
        }
        if (sysfs::subsystem_name(folder) == "pci")
            return PciPort{};
    }
    return UnknownPort{};
}

}  // namespace

Result<std::vector<SerialPortListing>, std::string> list_serial_ports(const DeviceRoots& roots) {
    const fs::path class_folder = roots.sysfs / "class" / "tty";
    std::error_code ec;
    fs::directory_iterator entries(class_folder, ec);
    if (ec)
        return err("could not read " + class_folder.string() + ": " + ec.message());

    const fs::path devices_root =
        sysfs::resolve(roots.sysfs / "devices").value_or(roots.sysfs / "devices");
    std::vector<SerialPortListing> ports;
    for (auto it = entries; it != fs::directory_iterator();) {
        const std::string name = it->path().filename().string();
        if (auto hardware = sysfs::resolve(it->path() / "device")) {
            ports.push_back({(roots.dev / name).string(), classify(*hardware, devices_root)});
        }
        it.increment(ec);
        if (ec)
            break;
    }
    if (ec)
        return err("could not read " + class_folder.string() + ": " + ec.message());
    std::sort(ports.begin(), ports.end(),
              [](const auto& a, const auto& b) { return a.port_name < b.port_name; });
    return ports;
}

}  // namespace morvel::platform
