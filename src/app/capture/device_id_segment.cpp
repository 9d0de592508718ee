#include "app/capture/device_id_segment.hpp"

namespace morvel {
namespace {

std::optional<std::uint16_t> read_four_hex_digits(std::string_view digits) {
    std::uint16_t value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
}

}  // namespace

std::optional<std::uint16_t> scan_device_id_segment(std::string_view part,
                                                    std::string_view prefix) {
    while (true) {
        const std::size_t amp = part.find('&');
        const std::string_view segment = part.substr(0, amp);
        if (segment.size() >= 4 && segment.starts_with(prefix)) {
            if (segment.size() != 8)
                return std::nullopt;
            return read_four_hex_digits(segment.substr(4));
        }
        if (amp == std::string_view::npos)
            return std::nullopt;
        part.remove_prefix(amp + 1);
    }
}

}  // namespace morvel
