// The labels of the USB devices offered for auto-detect.
#pragma once

#include <string>
#include <string_view>

#include "app/preferences/usb_device_id.hpp"

namespace morvel::ui {

// The port label, " · ", the vendor and product ids as four upper-case hexadecimal digits
// each joined by ":", " · ", the serial number: "COM7 (FTDI) · 0403:6001 · A50285BI".
std::string usb_device_choice_label(std::string_view port_label, const UsbDeviceId& device);

}  // namespace morvel::ui
