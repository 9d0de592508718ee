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
//
// Virtual serial ports are pseudo-terminals and so not in the class: a device simulator or a
// port pair makes a symbolic link in /dev to its pseudo-terminal slave instead. Each such link
// directly in /dev is listed too, under its own name and of unknown kind.
//
// Port discovery lists the ports every second for the life of the program, and a machine has
// scores of ttys without hardware: each costs the one call that finds no "device" entry. With a
// scanner's memory, a port that an earlier scan resolved costs a few calls, however deep its
// hardware lies; a port whose links read otherwise is resolved afresh.
#include <algorithm>
#include <mutex>

#include "platform/posix/sysfs_attributes.hpp"
#include "platform/serial_ports.hpp"

namespace morvel::platform {

namespace fs = std::filesystem;

namespace {

// Far deeper than any real device path; a bound on the walk all the same.
constexpr int kMaxWalkDepth = 64;

SerialPortKind classify(const DeviceFiles& files, const fs::path& hardware,
                        const fs::path& devices_root) {
    fs::path folder = hardware;
    for (int depth = 0; depth < kMaxWalkDepth && sysfs::is_strictly_inside(folder, devices_root);
         ++depth, folder = folder.parent_path()) {
        if (sysfs::is_usb_device_folder(files, folder)) {
            auto ids = sysfs::read_usb_ids(files, folder);
            if (!ids)
                return UnknownPort{};
            return UsbPortInfo{ids->vendor_id, ids->product_id,
                               sysfs::read_attribute(files, folder / "serial"),
                               sysfs::read_attribute(files, folder / "manufacturer"),
                               sysfs::read_attribute(files, folder / "product")};
        }
        if (sysfs::subsystem_name(files, folder) == "pci")
            return PciPort{};
    }
    return UnknownPort{};
}

// The device numbers of pseudo-terminal slaves: majors 136 to 143.
bool is_pseudo_terminal_slave(const NodeStatus& status) {
    return status.character_device && status.major >= 136 && status.major <= 143;
}

// The symbolic links directly in `dev` that lead to a pseudo-terminal slave. A folder that
// cannot be read gives none: the real ports are listed all the same.
std::vector<SerialPortListing> pseudo_terminal_links(const DeviceFiles& files,
                                                     const fs::path& dev) {
    std::vector<SerialPortListing> links;
    auto entries = files.list_folder(dev);
    if (!entries)
        return links;
    for (const FolderEntry& entry : *entries) {
        if (!entry.is_link)
            continue;
        const fs::path path = dev / entry.name;
        const std::optional<NodeStatus> status = files.node_status(path);
        if (!status || !is_pseudo_terminal_slave(*status))
            continue;
        links.push_back({path.string(), UnknownPort{}});
    }
    return links;
}

}  // namespace

Result<std::vector<SerialPortListing>, std::string> list_serial_ports(const DeviceRoots& roots,
                                                                      PortScanMemory* memory) {
    const DeviceFiles& files = *roots.files;
    std::unique_lock<std::mutex> held;
    if (memory != nullptr) {
        held = std::unique_lock(memory->lock);
        memory->begin_scan();
        memory->listed_ttys.reset();
    }
    auto ttys = sysfs::list_serial_ttys(files, roots.sysfs, memory);
    if (!ttys)
        return err(std::move(ttys.error()));
    const fs::path devices_root = sysfs::resolve_link(files, roots.sysfs / "devices", memory)
                                      .value_or(roots.sysfs / "devices");
    std::vector<SerialPortListing> ports;
    ports.reserve(ttys->size());
    for (const sysfs::SerialTty& tty : *ttys) {
        SerialPortKind kind = BluetoothPort{};
        if (!tty.bluetooth)
            kind = tty.hardware ? classify(files, *tty.hardware, devices_root) : UnknownPort{};
        ports.push_back({(roots.dev / tty.name).string(), std::move(kind)});
    }
    if (memory != nullptr)
        memory->listed_ttys = std::move(*ttys);
    for (SerialPortListing& link : pseudo_terminal_links(files, roots.dev))
        ports.push_back(std::move(link));
    std::sort(ports.begin(), ports.end(), [](const SerialPortListing& a, const SerialPortListing& b) {
        return a.port_name < b.port_name;
    });
    return ports;
}

}  // namespace morvel::platform
