/*
 * Walks the segments from left to right and lets the first one with the prefix decide the result.
 */
#include "app/capture/device_id_segment.hpp"

#include "support/hex.hpp"

namespace morvel {
std::optional<std::uint16_t> scan_device_id_segment(std::string_view part,
                                                    std::string_view prefix) {
    while (true) {
        const std::size_t amp = part.find('&');
        // Without a further "&", amp is npos and the segment is the whole rest.
        const std::string_view segment = part.substr(0, amp);
        if (segment.size() >= 4 && segment.starts_with(prefix)) {
            // A malformed match ends the search: VID_403&VID_0403 gives none.
            if (segment.size() != 8)
                return std::nullopt;
            return decode_hex_u16(segment.substr(4));
        }
        if (amp == std::string_view::npos)
            return std::nullopt;
        part.remove_prefix(amp + 1);
    }
}

}  // namespace morvel
