/*
 * Turns the discovery table into labelled choices: both list functions share one filtering loop,
 * bound_devices, and differ only in which string of the binding opens the label.
 */
#include "ui/settings/usb_device_choices.hpp"

#include <cstdio>

namespace morvel::ui {

std::string usb_device_identity_text(const UsbDeviceId& device) {
    // Two ids of four digits, the colon and the terminating null take exactly 10 bytes: 4 + 1 + 4
    // + 1.
    char ids[10];
    std::snprintf(ids, sizeof ids, "%04X:%04X", static_cast<unsigned>(device.vid),
                  static_cast<unsigned>(device.pid));
    return std::string(ids) + " · " + device.serial;
}

std::string usb_device_choice_label(std::string_view port_text, const UsbDeviceId& device) {
    return std::string(port_text) + " · " + usb_device_identity_text(device);
}

namespace {

// `port_text` is a pointer to member, applied to each binding, so both lists keep the same devices
// in the same order.
std::vector<UsbDeviceChoice> bound_devices(const UsbDiscoveryState& table,
                                           std::string UsbBinding::*port_text) {
    std::vector<UsbDeviceChoice> choices;
    for (const auto& [device, entry] : table.devices) {
        if (!entry.binding)
            continue;
        choices.push_back({usb_device_choice_label((*entry.binding).*port_text, device), device});
    }
    return choices;
}

}  // namespace

std::vector<UsbDeviceChoice> collect_map_entries(const UsbDiscoveryState& table) {
    return bound_devices(table, &UsbBinding::label);
}

std::vector<UsbDeviceChoice> detected_usb_adapters(const UsbDiscoveryState& table) {
    return bound_devices(table, &UsbBinding::port_name);
}

}  // namespace morvel::ui
