// UsbDeviceId: a USB serial adapter's vendor id, product id and serial number.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/strict_json.hpp"

namespace morvel {

struct UsbDeviceId {
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::string serial;  // as reported by the system, not trimmed

    friend bool operator==(const UsbDeviceId&, const UsbDeviceId&) = default;
    // Vendor id, then product id, then serial bytes (shorter first on a common prefix).
    friend std::strong_ordering operator<=>(const UsbDeviceId& a, const UsbDeviceId& b) {
        if (auto c = a.vid <=> b.vid; c != 0) {
            return c;
        }
        if (auto c = a.pid <=> b.pid; c != 0) {
            return c;
        }
        return std::string_view(a.serial).compare(b.serial) <=> 0;
    }
};

// At most 256 bytes, valid UTF-8, not blank, and no control character.
bool is_valid_usb_serial(std::string_view serial);

class JsonWriter;

// JSON form: {"vid": n, "pid": n, "serial": "…"}, every key required, vid and pid 0–65535.
JsonRead<UsbDeviceId> read_usb_device_id(JsonValue value);
void write_usb_device_id(JsonWriter& out, const UsbDeviceId& id);

}  // namespace morvel
