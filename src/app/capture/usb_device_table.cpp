/*
 * Folds port scans into the discovery state, carrying over from the previous table how long a
 * device has been known and how long it has kept its port. A list of ports is handled in three
 * passes: count the port names, build a new table from the listings, then go back over the old
 * table for devices whose port lost its identity. The new table replaces the old one only at the
 * end, so the passes read the previous entries unchanged.
 */
#include "app/capture/usb_device_table.hpp"

#include <limits>

#include "app/capture/port_discovery_labels.hpp"
#include "app/capture/usb_identity.hpp"
#include "support/text_helpers.hpp"

namespace morvel {

namespace {

using platform::SerialPortListing;

// The verified identity of a listing, if it has one.
std::optional<UsbDeviceId> listing_identity(const SerialPortListing& listing) {
    const auto* usb = std::get_if<platform::UsbPortInfo>(&listing.kind);
    if (!usb || !usb->serial_number)
        return std::nullopt;
    return usb_device_key(usb->vendor_id, usb->product_id, *usb->serial_number);
}

void apply_ports(UsbDiscoveryState& state, const std::vector<SerialPortListing>& ports) {
    // One more scan would wrap the number to 0 and make new entries look older than existing ones,
    // so the ports and the table stay as they are.
    if (state.sequence == std::numeric_limits<std::uint64_t>::max()) {
        state.error = std::string(kUsbSequenceExhaustedText);
        return;
    }
    const std::uint64_t next = state.sequence + 1;
    // Read here because the error is cleared at the end of this function.
    const bool had_error = state.error.has_value();

    std::map<std::string, std::size_t> port_counts;
    for (const auto& listing : ports)
        ++port_counts[usb_port_key(listing.port_name)];

    const auto& previous = state.devices;
    std::map<UsbDeviceId, UsbDeviceEntry> devices;
    std::set<std::string> unidentified;
    std::vector<DetectedPort> detected;
    detected.reserve(ports.size());

    for (const auto& listing : ports) {
        std::string label = describe_port_type(listing);
        std::string key = usb_port_key(listing.port_name);
        if (auto identity = listing_identity(listing)) {
            auto entry = devices.find(*identity);
            if (entry != devices.end()) {
                // The same device on two ports: known, but bound to neither.
                entry->second.binding.reset();
            } else {
                const auto old = previous.find(*identity);
                const bool known = old != previous.end();
                UsbDeviceEntry fresh;
                fresh.present_since = known ? old->second.present_since : next;
                const bool same_port = known && old->second.binding &&
                                       old->second.binding->port_name == listing.port_name;
                // A failed scan leaves a gap in which the binding was not observed, so bound_since
                // restarts after it. Bound since scan 5, then a failure, then a good scan numbered
                // 6: present_since keeps its value and bound_since becomes 6.
                fresh.bound_since = !had_error && same_port ? old->second.bound_since : next;
                // Names that differ only in case share a key: "ttyUSB0" and "TTYUSB0" give
                // "ttyusb0" a count of 2, and a device on either stays unbound.
                if (port_counts[key] == 1)
                    fresh.binding = UsbBinding{label, listing.port_name};
                entry = devices.emplace(*identity, std::move(fresh)).first;
            }
            entry->second.ports.insert(key);
        } else {
            unidentified.insert(key);
        }
        detected.push_back({std::move(label), listing.port_name});
    }

    // A device last seen on a port that is now listed without an identity may still be
    // there: keep it known, but bound nowhere.
    for (const auto& [identity, old] : previous) {
        // The old set also holds ports that were only suspected, so the suspicion lasts for as
        // long as the port is listed without an identity.
        for (const auto& key : old.ports) {
            if (!unidentified.contains(key))
                continue;
            auto entry = devices.find(identity);
            if (entry == devices.end()) {
                UsbDeviceEntry carried;
                // Keeping present_since means that a serial number lost for a while does not count
                // as a new arrival of the device.
                carried.present_since = old.present_since;
                carried.bound_since = next;
                entry = devices.emplace(identity, std::move(carried)).first;
            }
            entry->second.ports.insert(key);
            entry->second.binding.reset();
        }
    }

    state.detected_ports = std::move(detected);
    state.devices = std::move(devices);
    state.sequence = next;
    state.error.reset();
}

}  // namespace

std::string usb_port_key(std::string_view port_name) {
    std::string key(port_name);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

void apply_usb_discovery_scan(UsbDiscoveryState& state, const UsbDiscoveryScan& scan) {
    if (const auto* failure = std::get_if<UsbScanFailure>(&scan)) {
        state.error = as_sentence(failure->text);
        return;
    }
    apply_ports(state, std::get<std::vector<SerialPortListing>>(scan));
}

}  // namespace morvel
