/*
 * Table-driven checks of how a serial port listing becomes the label a user sees, and of how a raw
 * USB description is cleaned. The first test goes through whole listings, the second passes raw
 * text straight to the cleaning step. Both rely on one helper that builds USB listings with fixed
 * ids, so rows differ only in name and strings.
 */
#include "app/capture/port_discovery_labels.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

using platform::SerialPortListing;
using platform::UsbPortInfo;

SerialPortListing usb(std::string name, std::optional<std::string> product,
                      std::optional<std::string> manufacturer) {
    // The manufacturer goes before the product here, the reverse of the parameters. Both have the
    // same type, so a swap would still compile.
    return {std::move(name),
            UsbPortInfo{0x0403, 0x6001, "S", std::move(manufacturer), std::move(product)}};
}

TEST(DescribePortType, LabelsEachKind) {
    struct Case {
        SerialPortListing listing;
        std::string label;
    };
    // A usable product text wins over the manufacturer, as for /dev/ttyUSB0. For COM7 the
    // manufacturer is shown instead, and when neither serves, the bare name remains.
    const Case cases[] = {
        {{"COM1", platform::PciPort{}}, "COM1 (PCI)"},
        {{"COM5", platform::BluetoothPort{}}, "COM5 (Bluetooth)"},
        {{"COM9", platform::UnknownPort{}}, "COM9"},
        {usb("COM7", "USB Serial Port (COM7)", "FTDI"), "COM7 (FTDI)"},
        {usb("COM3", "USB Serial Device (COM3)", std::nullopt), "COM3 (USB Serial Device)"},
        {usb("COM4", "USB Serial Port (COM4)", "USB"), "COM4"},
        {usb("COM4", std::nullopt, std::nullopt), "COM4"},
        {usb("/dev/ttyUSB0", "FT232R USB UART", "FTDI"), "/dev/ttyUSB0 (FT232R USB UART)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_port_type(c.listing), c.label);
}

TEST(CleanUsbDeviceDescription, StripsThePortNameAndEmptyParentheses) {
    const SerialPortListing com3 = usb("COM3", std::nullopt, std::nullopt);
    struct Case {
        std::string text;
        std::optional<std::string> cleaned;
    };
    // "USB Serial Device (COM3)" loses "COM3", which leaves "USB Serial Device ()", and then the
    // empty pair. No value means there is nothing to show.
    const Case cases[] = {
        {"USB Serial Device (COM3)", "USB Serial Device"},
        {"  Adapter () ()  ", "Adapter"},
        {"Adapter () ()()", "Adapter ()"},     // " ()" goes first, then "()"
        {"Adapter (com3)", "Adapter (com3)"},  // the match is case-sensitive
        {"COM3COM3 Adapter COM3", "Adapter"},
        {"COCOM3M3 x", "COM3 x"},  // one pass: joined pieces are not removed again
        {"\xC2\xA0USB SERIAL (COM3)\xE3\x80\x80", std::nullopt},  // Unicode white space
        {"USB", std::nullopt},
        {"usb", "usb"},
        {"()", std::nullopt},
        {"", std::nullopt},
        {"Adapter \xFF", std::nullopt},  // not UTF-8: not shown
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clean_usb_device_description(com3, c.text), c.cleaned) << c.text;
    }
}

}  // namespace
}  // namespace morvel
