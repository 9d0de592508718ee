/*
 * Reads the server's announced limits from one record, choosing the target field and its number
 * format by the key's slot.
 */
#include "app/wire/server_limits.hpp"

#include <array>
#include <limits>

namespace morvel {

namespace {
// The order fixes the case numbers in deserialize_server_limits: organization_max_recordings is
// slot 2. The two keys that are not required go into optional fields, so a missing limit stays
// distinct from a limit of 0.
constexpr std::array<WireKey, 5> kServerLimitsKeys{{
    {"recording_max_bytes", true},
    {"organization_max_bytes", true},
    {"organization_max_recordings", false},
    {"organization_max_live_shares", false},
    {"live_share_max_recipients", true},
}};
constexpr WireRecordShape kServerLimitsShape{"ServerLimits", kServerLimitsKeys};
}  // namespace

WireRead<ServerLimits> deserialize_server_limits(WireReader& reader) {
    // Filled in place while the record is read; when a later value is refused, the partly filled
    // struct is dropped and only the error is returned.
    ServerLimits limits;
    auto read = read_wire_record(reader, kServerLimitsShape, [&](std::size_t slot) {
        switch (slot) {
            case 0:
                return wire_assign(deserialize_decimal_coordinate(reader),
                                   limits.recording_max_bytes);
            case 1:
                return wire_assign(deserialize_decimal_coordinate(reader),
                                   limits.organization_max_bytes);
            case 2:
                return wire_assign(deserialize_optional_decimal_coordinate(reader),
                                   limits.organization_max_recordings);
            case 3:
                return wire_assign(deserialize_optional_decimal_coordinate(reader),
                                   limits.organization_max_live_shares);
            default:
                // The bound is the largest value the field can hold, so the reader's limit and the
                // field's type agree.
                return wire_assign(
                    read_wire_unsigned(reader, std::numeric_limits<std::uint64_t>::max(), "u64"),
                    limits.live_share_max_recipients);
        }
    });
    if (!read) {
        return err(std::move(read).error());
    }
    return limits;
}

}  // namespace morvel
