// The device tree under a sysfs root.
//
// Instance ids are device folders relative to the sysfs root ("devices/…"), and a device's
// parent is the folder above it while that is still a device. The serial-port interfaces are
// the ttys of <sysfs>/class/tty that have hardware behind them; each names the hardware
// folder as its device. A USB device node is a folder holding idVendor and idProduct; its
// instance id counts as unique when it has a serial descriptor that no other USB device on
// <sysfs>/bus/usb/devices with the same vendor and product id shares.
#include <set>
#include <system_error>

#include "platform/device_tree.hpp"
#include "platform/posix/sysfs_attributes.hpp"

namespace morvel::platform {

namespace fs = std::filesystem;

namespace {

class SysfsDeviceTree final : public DeviceTree {
  public:
    explicit SysfsDeviceTree(DeviceRoots roots) : roots_(std::move(roots)) {
        root_ = sysfs::resolve(roots_.sysfs).value_or(roots_.sysfs);
        devices_root_ = root_ / "devices";
    }

    Result<std::vector<SerialInterface>, std::string> serial_interfaces() override {
        auto ttys = sysfs::list_serial_ttys(roots_.sysfs);
        if (!ttys)
            return err(std::move(ttys.error()));
        std::vector<SerialInterface> interfaces;
        interfaces.reserve(ttys->size());
        for (const sysfs::SerialTty& tty : *ttys) {
            SerialInterface item;
            item.port_name = (roots_.dev / tty.name).string();
            if (tty.hardware && sysfs::is_strictly_inside(*tty.hardware, devices_root_)) {
                item.device_instance_id = tty.hardware->lexically_relative(root_).string();
            }
            interfaces.push_back(std::move(item));
        }
        return interfaces;
    }

    Result<DeviceNode, std::string> device(std::string_view instance_id) override {
        auto folder = device_folder(instance_id);
        if (!folder)
            return err("no device " + std::string(instance_id));

        DeviceNode node;
        node.capabilities = 0;
        const fs::path relative(instance_id);
        if (relative.parent_path() != "devices")
            node.parent = relative.parent_path().string();
        if (sysfs::is_usb_device_folder(*folder)) {
            if (auto ids = sysfs::read_usb_ids(*folder)) {
                UsbDeviceDescriptors usb{ids->vendor_id, ids->product_id,
                                         sysfs::read_attribute(*folder / "serial")};
                if (usb.serial && serial_is_unique(*folder, usb)) {
                    *node.capabilities |= kDeviceCapabilityUniqueId;
                }
                node.usb_device = std::move(usb);
            }
        }
        return node;
    }

  private:
    // The canonical device folder of an instance id: a plain relative path below
    // "devices" that leads to a folder without passing through a link.
    std::optional<fs::path> device_folder(std::string_view instance_id) const {
        if (instance_id.empty())
            return std::nullopt;
        const fs::path relative(instance_id);
        if (relative.is_absolute() || relative.lexically_normal() != relative)
            return std::nullopt;
        for (const auto& part : relative) {
            if (part == "." || part == ".." || part.empty())
                return std::nullopt;
        }
        const fs::path wanted = root_ / relative;
        auto resolved = sysfs::resolve(wanted);
        if (!resolved || *resolved != wanted)
            return std::nullopt;
        if (!sysfs::is_strictly_inside(*resolved, devices_root_))
            return std::nullopt;
        std::error_code ec;
        if (!fs::is_directory(*resolved, ec))
            return std::nullopt;
        return resolved;
    }

    // True when no other USB device reports the same vendor id, product id and serial.
    bool serial_is_unique(const fs::path& folder, const UsbDeviceDescriptors& usb) const {
        const fs::path bus_folder = roots_.sysfs / "bus" / "usb" / "devices";
        std::error_code ec;
        fs::directory_iterator it(bus_folder, ec);
        if (ec)
            return false;
        std::set<fs::path> seen;
        bool found_self = false;
        for (; it != fs::directory_iterator();) {
            auto other = sysfs::resolve(it->path());
            if (other && seen.insert(*other).second && sysfs::is_usb_device_folder(*other)) {
                if (*other == folder) {
                    found_self = true;
                } else {
                    auto ids = sysfs::read_usb_ids(*other);
                    if (ids && ids->vendor_id == usb.vendor_id &&
                        ids->product_id == usb.product_id &&
                        sysfs::read_attribute(*other / "serial") == usb.serial) {
                        return false;
                    }
                }
            }
            it.increment(ec);
            if (ec)
                return false;
        }
        return found_self;
    }

    DeviceRoots roots_;
    fs::path root_;
    fs::path devices_root_;
};

}  // namespace

std::unique_ptr<DeviceTree> open_sysfs_device_tree(const DeviceRoots& roots) {
    return std::make_unique<SysfsDeviceTree>(roots);
}

}  // namespace morvel::platform
