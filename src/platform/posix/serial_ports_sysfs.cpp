// Serial-port listing from sysfs.
//
// Every entry of <sysfs>/class/tty that has a "device" link is a port: the link leads to the
// hardware behind the tty. Virtual consoles, /dev/tty, /dev/console and pseudo-terminals
// have no such link (pseudo-terminal slaves are not in the class at all) and are skipped, as
// are the ttyS placeholders of UARTs that are not there. Bluetooth serial ports (rfcomm) are
// virtual ttys and are listed with the Bluetooth kind.
// The kind of the others comes from walking up from the hardware folder: the first folder
// holding idVendor is the USB device whose descriptors the port reports; a folder on the pci
// bus makes it a PCI port; anything else is of unknown kind.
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
    auto ttys = sysfs::list_serial_ttys(roots.sysfs);
    if (!ttys)
        return err(std::move(ttys.error()));
    const fs::path devices_root =
        sysfs::resolve(roots.sysfs / "devices").value_or(roots.sysfs / "devices");
    std::vector<SerialPortListing> ports;
    ports.reserve(ttys->size());
    for (const sysfs::SerialTty& tty : *ttys) {
        SerialPortKind kind = BluetoothPort{};
        if (!tty.bluetooth)
            kind = tty.hardware ? classify(*tty.hardware, devices_root) : UnknownPort{};
        ports.push_back({(roots.dev / tty.name).string(), std::move(kind)});
    }
    return ports;
}

}  // namespace morvel::platform
