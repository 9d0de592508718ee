#include "app/preferences/usb_device_id.hpp"

#include "support/text_rules.hpp"
#include "support/utf8.hpp"

namespace morvel {

bool is_valid_usb_serial(std::string_view serial) {
    return serial.size() <= 256 && is_valid_utf8(serial) && !is_blank(serial) &&
           !has_control_character(serial);
}

}  // namespace morvel
