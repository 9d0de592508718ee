// The device tree under a sysfs root.
//
// Instance ids are device folders relative to the sysfs root ("devices/…"), and a device's
// parent is the folder above it while that is still a device. The serial-port interfaces are
// the ttys of <sysfs>/class/tty that have hardware behind them; each names the hardware
// folder as its device. A USB device node is a folder holding idVendor and idProduct; its
// instance id counts as unique when it has a serial descriptor that no other USB device on
// <sysfs>/bus/usb/devices with the same vendor and product id shares.
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "platform/device_tree.hpp"
#include "platform/posix/sysfs_attributes.hpp"

namespace morvel::platform {

namespace fs = std::filesystem;

namespace {

class SysfsDeviceTree final : public DeviceTree {
  public:
    SysfsDeviceTree(DeviceRoots roots, PortScanMemory* memory)
        : roots_(std::move(roots)), files_(*roots_.files), memory_(memory) {
        root_ = sysfs::resolve(files_, roots_.sysfs).value_or(roots_.sysfs);
        devices_root_ = root_ / "devices";
    }

    Result<std::vector<SerialInterface>, std::string> serial_interfaces() override {
        std::optional<std::vector<sysfs::SerialTty>> listed;
        if (memory_ != nullptr) {
            std::scoped_lock lock(memory_->lock);
            listed = std::exchange(memory_->listed_ttys, std::nullopt);
        }
        auto ttys = listed ? Result<std::vector<sysfs::SerialTty>, std::string>(std::move(*listed))
                           : sysfs::list_serial_ttys(files_, roots_.sysfs);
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
        if (sysfs::is_usb_device_folder(files_, *folder)) {
            if (auto ids = sysfs::read_usb_ids(files_, *folder)) {
                UsbDeviceDescriptors usb{ids->vendor_id, ids->product_id,
                                         sysfs::read_attribute(files_, *folder / "serial")};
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
    // "devices" that leads to a folder without passing through a link. A folder an earlier
    // scan found so is taken from the memory while it is still a folder.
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
        if (!sysfs::is_strictly_inside(wanted, devices_root_))
            return std::nullopt;
        std::optional<std::unique_lock<std::mutex>> held;
        if (memory_ != nullptr) {
            held.emplace(memory_->lock);
            if (memory_->recall(wanted, {}) && files_.is_folder(wanted))
                return wanted;
        }
        auto resolved = sysfs::resolve(files_, wanted);
        if (!resolved || *resolved != wanted || !files_.is_folder(wanted))
            return std::nullopt;
        if (memory_ != nullptr)
            memory_->remember(wanted, {}, wanted);
        return wanted;
    }

    // True when no other USB device reports the same vendor id, product id and serial.
    bool serial_is_unique(const fs::path& folder, const UsbDeviceDescriptors& usb) const {
        const fs::path bus_folder = roots_.sysfs / "bus" / "usb" / "devices";
        auto entries = files_.list_folder(bus_folder);
        if (!entries)
            return false;
        std::optional<std::unique_lock<std::mutex>> held;
        if (memory_ != nullptr)
            held.emplace(memory_->lock);
        std::set<fs::path> seen;
        bool found_self = false;
        for (const FolderEntry& entry : *entries) {
            auto other = sysfs::resolve_link(files_, bus_folder / entry.name, memory_);
            if (other && seen.insert(*other).second &&
                sysfs::is_usb_device_folder(files_, *other)) {
                if (*other == folder) {
                    found_self = true;
                } else {
                    auto ids = sysfs::read_usb_ids(files_, *other);
                    if (ids && ids->vendor_id == usb.vendor_id &&
                        ids->product_id == usb.product_id &&
                        sysfs::read_attribute(files_, *other / "serial") == usb.serial) {
                        return false;
                    }
                }
            }
        }
        return found_self;
    }

    DeviceRoots roots_;
    const DeviceFiles& files_;
    PortScanMemory* memory_;
    fs::path root_;
    fs::path devices_root_;
};

}  // namespace

std::unique_ptr<DeviceTree> open_sysfs_device_tree(const DeviceRoots& roots,
                                                   PortScanMemory* memory) {
    return std::make_unique<SysfsDeviceTree>(roots, memory);
}

}  // namespace morvel::platform
