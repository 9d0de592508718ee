#include "ui/settings/usb_device_choices.hpp"

#include <cstdio>

namespace morvel::ui {

std::string usb_device_choice_label(std::string_view port_label, const UsbDeviceId& device) {
    char ids[10];
    std::snprintf(ids, sizeof ids, "%04X:%04X", static_cast<unsigned>(device.vid),
                  static_cast<unsigned>(device.pid));
    std::string label(port_label);
    label += " · ";
    label += ids;
    label += " · ";
    label += device.serial;
    return label;
}

std::vector<UsbDeviceChoice> collect_map_entries(const UsbDiscoveryState& table) {
    std::vector<UsbDeviceChoice> choices;
    for (const auto& [device, entry] : table.devices) {
        if (!entry.binding)
            continue;
        choices.push_back({usb_device_choice_label(entry.binding->label, device), device});
    }
    return choices;
}

}  // namespace morvel::ui
