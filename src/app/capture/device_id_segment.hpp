// Reading the vendor and product ids out of a device instance identifier such as
// USB\VID_0403&PID_6001\A50285BI.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace morvel {

// Cuts `part` at every "&" and takes the first segment that begins with `prefix` ("VID_" or
// "PID_", compared case-sensitively). That segment must be exactly the prefix and four
// hexadecimal digits (either case); the digits are the result. None otherwise.
std::optional<std::uint16_t> scan_device_id_segment(std::string_view part, std::string_view prefix);

}  // namespace morvel
