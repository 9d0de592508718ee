/*
 * Gives USB ports a serial number that the device tree confirms. The scan wipes the serials that
 * came with the listing, maps port names to identities by walking up the tree from each serial
 * interface, and writes a serial back where name, vendor and product agree. A failed listing fails
 * the whole scan, while a failed tree query still returns the ports, with identity_error set.
 */
#include "app/capture/usb_identity.hpp"

#include <map>
#include <variant>

#include "support/text_helpers.hpp"

namespace morvel {

namespace {

bool has_usb_port(const std::vector<SerialPortListing>& ports) {
    for (const auto& port : ports) {
        if (std::holds_alternative<platform::UsbPortInfo>(port.kind))
            return true;
    }
    return false;
}

}  // namespace

std::string port_name_key(std::string_view port_name) {
    std::string key(port_name);
    for (char& c : key) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

std::optional<UsbDeviceId> usb_device_key(std::uint16_t vendor_id, std::uint16_t product_id,
                                          std::string_view serial) {
    if (!is_valid_usb_serial(serial))
        return std::nullopt;
    return UsbDeviceId{vendor_id, product_id, std::string(serial)};
}

std::optional<UsbDeviceId> resolve_usb_identity(platform::DeviceTree& tree,
                                                std::string_view instance_id) {
    std::string current(instance_id);
    // The limit ends the walk even if the parent links form a loop. The starting device takes the
    // first of the 8 lookups, so a USB device is found up to seven parents above it.
    for (int lookup = 0; lookup < kIdentityWalkLimit; ++lookup) {
        auto node = tree.device(current);
        if (!node)
            return std::nullopt;
        if (node->usb_device) {
            // The nearest USB device decides; the walk never goes above it.
            const auto& usb = *node->usb_device;
            // Missing capabilities count as not unique.
            const bool unique = node->capabilities &&
                                (*node->capabilities & platform::kDeviceCapabilityUniqueId) != 0;
            if (!unique || !usb.serial)
                return std::nullopt;
            return usb_device_key(usb.vendor_id, usb.product_id, *usb.serial);
        }
        if (!node->parent)
            return std::nullopt;
        current = std::move(*node->parent);
    }
    return std::nullopt;
}

SerialPortEnumeration enumerate_serial_ports(const SerialPortLister& list,
                                             platform::DeviceTree& tree) {
    auto listed = list();
    if (!listed)
        return err(std::move(listed).error());
    SerialPortScan scan{std::move(listed).value(), std::nullopt};
    if (!has_usb_port(scan.ports))
        return scan;

    // This comes before the tree query, so that the early return on its failure cannot let an
    // unverified serial through.
    for (auto& port : scan.ports) {
        if (auto* usb = std::get_if<platform::UsbPortInfo>(&port.kind))
            usb->serial_number.reset();
    }

    auto interfaces = tree.serial_interfaces();
    if (!interfaces) {
        scan.identity_error = as_sentence(std::string(kIdentityErrorPrefix) + interfaces.error());
        return scan;
    }

    // A port name that two interfaces report identifies nothing.
    std::map<std::string, std::optional<UsbDeviceId>> port_map;
    for (const auto& found : interfaces.value()) {
        if (!found.port_name)
            continue;
        // An interface without an identity still enters the map, as an empty entry, so that a
        // second one with the same port name is noticed as a duplicate.
        std::optional<UsbDeviceId> identity;
        if (found.device_instance_id) {
            identity = resolve_usb_identity(tree, *found.device_instance_id);
        }
        // The first interface inserts its result; a second or later one with the same key finds
        // the entry and empties it, even if both resolved to the same device.
        auto [entry, inserted] =
            port_map.try_emplace(port_name_key(*found.port_name), std::move(identity));
        if (!inserted)
            entry->second.reset();
    }

    for (auto& port : scan.ports) {
        auto* usb = std::get_if<platform::UsbPortInfo>(&port.kind);
        if (!usb)
            continue;
        auto entry = port_map.find(port_name_key(port.port_name));
        if (entry == port_map.end() || !entry->second)
            continue;
        const UsbDeviceId& identity = *entry->second;
        // The listing and the tree were read at different moments, and a port name may have passed
        // to another adapter in between. When the ids differ, the port stays without a serial.
        if (identity.vid == usb->vendor_id && identity.pid == usb->product_id) {
            usb->serial_number = identity.serial;
        }
    }
    return scan;
}

SerialPortScanner system_serial_port_scanner(platform::DeviceRoots roots) {
    // What one scan resolved, the next takes without resolving it again.
    return [roots = std::move(roots), memory = platform::make_port_scan_memory()]() {
        // The tree is opened anew for each scan, while the captured memory outlives the scan and
        // serves both the tree and the port lister.
        auto tree = platform::open_sysfs_device_tree(roots, memory.get());
        return enumerate_serial_ports(
            [&] { return platform::list_serial_ports(roots, memory.get()); }, *tree);
    };
}

}  // namespace morvel
