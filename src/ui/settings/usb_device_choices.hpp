// The labels of the USB devices offered for auto-detect.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/capture/usb_device_table.hpp"
#include "app/preferences/usb_device_id.hpp"

namespace morvel::ui {

struct UsbDeviceChoice {
    std::string label;
    UsbDeviceId device;

    friend bool operator==(const UsbDeviceChoice&, const UsbDeviceChoice&) = default;
};

// A port's text, " · ", the vendor and product ids as four upper-case hexadecimal digits
// each joined by ":", " · ", the serial number: "COM5 · 10C4:EA60 · 0001".
std::string usb_device_choice_label(std::string_view port_text, const UsbDeviceId& device);

// The vendor and product ids and the serial of a remembered device: "10C4:EA60 · 0001".
std::string usb_device_identity_text(const UsbDeviceId& device);

// The devices of the table that can be opened on one port without doubt, in the table's
// order; devices without a binding are left out. Each is labelled with its binding's port
// label (the port name, then the description in parentheses when there is one).
std::vector<UsbDeviceChoice> collect_map_entries(const UsbDiscoveryState& table);

// The same devices for the General tab's USB chooser, each labelled with the port name only.
std::vector<UsbDeviceChoice> detected_usb_adapters(const UsbDiscoveryState& table);

}  // namespace morvel::ui
