/*
 * Checks serial numbers and converts device ids to and from JSON. Reader and writer use the same
 * three keys; on reading, a slot number from the key table picks the field to fill.
 */
#include "app/preferences/usb_device_id.hpp"

#include "support/json_writer.hpp"
#include "support/text_rules.hpp"
#include "support/utf8.hpp"

namespace morvel {

bool is_valid_usb_serial(std::string_view serial) {
    // The limit counts bytes, not characters: 128 two-byte letters reach it exactly and still
    // pass.
    return serial.size() <= 256 && is_valid_utf8(serial) && !is_blank(serial) &&
           !has_control_character(serial);
}

namespace {

// The middle value is the slot that the switch in read_usb_device_id tests, so the two must change
// together.
constexpr JsonRecordKey kUsbDeviceIdKeys[] = {
    {"vid", 0, true},
    {"pid", 1, true},
    {"serial", 2, true},
};
constexpr JsonRecordShape kUsbDeviceIdShape{"struct UsbDeviceId", kUsbDeviceIdKeys};

}  // namespace

JsonRead<UsbDeviceId> read_usb_device_id(JsonValue value) {
    UsbDeviceId id;
    auto r = read_json_record(value, kUsbDeviceIdShape, [&](std::uint8_t slot, JsonValue v) {
        switch (slot) {
            case 0:
                return json_assign(read_json_integer<std::uint16_t>(v), id.vid);
            case 1:
                return json_assign(read_json_integer<std::uint16_t>(v), id.pid);
            // Slot 2, the serial, lands here; a fourth key would too unless it got its own case.
            default:
                return json_assign(read_json_string(v), id.serial);
        }
    });
    if (!r) {
        return err(std::move(r).error());
    }
    return id;
}

void write_usb_device_id(JsonWriter& out, const UsbDeviceId& id) {
    out.begin_object();
    out.key("vid");
    out.unsigned_integer(id.vid);
    out.key("pid");
    out.unsigned_integer(id.pid);
    out.key("serial");
    out.string(id.serial);
    out.end_object();
}

}  // namespace morvel
