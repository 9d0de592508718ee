// How a listed serial port is labelled for the operator.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/serial_ports.hpp"

namespace morvel {

// The port name, followed for USB ports by the cleaned product or manufacturer text and
// for PCI and Bluetooth ports by "PCI" or "Bluetooth", in parentheses.
std::string describe_port_type(const platform::SerialPortListing& listing);

// A USB description without the listing's port name, surrounding white space and empty
// trailing parentheses; none when nothing telling is left ("USB", "USB SERIAL",
// "USB Serial Port") or the text is not UTF-8.
std::optional<std::string> clean_usb_device_description(const platform::SerialPortListing& listing,
                                                        std::string_view description);

}  // namespace morvel
