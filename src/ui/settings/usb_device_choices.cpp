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

}  // namespace morvel::ui
