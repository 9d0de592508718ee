/*
 * Decodes three reply bodies: a page of recordings, the server's information and an organization's
 * usage. Each decoder hands decode_wire_struct a key table and a callback, and the callback
 * chooses a field reader by the key's position in that table. The order of the rows and the slot
 * numbers in the callback therefore form one list kept in two places.
 */
#include "app/wire/listing.hpp"

#include <array>
#include <limits>

#include "app/wire/decimal_coordinate.hpp"
#include "app/wire/record_reader.hpp"
#include "app/wire/resource_id_reader.hpp"

namespace morvel {

namespace {

constexpr std::array<WireKey, 3> kRecordingsKeys{{
    {"recordings", true},
    {"has_more", true},
    {"next_after", false},
}};
constexpr WireRecordShape kRecordingsShape{"Recordings", kRecordingsKeys};

constexpr std::array<WireKey, 2> kServerInfoKeys{{{"deployment_mode", true}, {"limits", true}}};
constexpr WireRecordShape kServerInfoShape{"ServerInfo", kServerInfoKeys};

// Ten rows, slots 0 to 9. Inserting one shifts each later row, so the cases in
// decode_organization_usage have to be renumbered with it: a row put before committed_bytes would
// move that key from slot 2 to slot 3.
constexpr std::array<WireKey, 10> kUsageKeys{{
    {"organization_id", true},
    {"deployment_mode", true},
    {"committed_bytes", true},
    {"ingest_byte_quota", true},
    {"recording_byte_quota", true},
    {"recordings_count", true},
    {"recording_count_quota", false},
    {"live_shares_count", true},
    {"live_share_quota", false},
    {"live_share_max_recipients", true},
}};
constexpr WireRecordShape kUsageShape{"OrganizationUsage", kUsageKeys};

}  // namespace

WireRead<Recordings> decode_recordings_page(std::string_view body) {
    return decode_wire_struct<Recordings>(
        body, kRecordingsShape, [](WireReader& reader, Recordings& page, std::size_t slot) {
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_recording_list(reader), page.recordings);
                case 1:
                    return wire_assign(read_wire_bool(reader), page.has_more);
                default:
                    // next_after is a resource id here, unlike the decimal coordinate of the same
                    // name in ChunkPage, and it may be absent.
                    return wire_assign(deserialize_optional_resource_id(reader), page.next_after);
            }
        });
}

WireRead<ServerInfo> decode_server_info(std::string_view body) {
    return decode_wire_struct<ServerInfo>(
        body, kServerInfoShape, [](WireReader& reader, ServerInfo& info, std::size_t slot) {
            // With two keys, whatever is not slot 0 is slot 1, limits; a third row would need a
            // test of its own.
            if (slot == 0) {
                return wire_assign(deserialize_deployment_mode(reader), info.deployment_mode);
            }
            return wire_assign(deserialize_server_limits(reader), info.limits);
        });
}

WireRead<OrganizationUsage> decode_organization_usage(std::string_view body) {
    return decode_wire_struct<OrganizationUsage>(
        body, kUsageShape, [](WireReader& reader, OrganizationUsage& usage, std::size_t slot) {
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_resource_id(reader), usage.organization_id);
                case 1:
                    return wire_assign(deserialize_deployment_mode(reader), usage.deployment_mode);
                case 2:
                    return wire_assign(deserialize_decimal_coordinate(reader),
                                       usage.committed_bytes);
                case 3:
                    return wire_assign(deserialize_decimal_coordinate(reader),
                                       usage.ingest_byte_quota);
                case 4:
                    return wire_assign(deserialize_decimal_coordinate(reader),
                                       usage.recording_byte_quota);
                case 5:
                    return wire_assign(deserialize_decimal_coordinate(reader),
                                       usage.recordings_count);
                case 6:
                    // A quota sent as null is stored as an empty optional, which stays distinct
                    // from a quota of 0. The same holds for live_share_quota in slot 8.
                    return wire_assign(deserialize_optional_decimal_coordinate(reader),
                                       usage.recording_count_quota);
                case 7:
                    return wire_assign(deserialize_decimal_coordinate(reader),
                                       usage.live_shares_count);
                case 8:
                    return wire_assign(deserialize_optional_decimal_coordinate(reader),
                                       usage.live_share_quota);
                default:
                    // This value is read as an unsigned number with the full 64-bit range as its
                    // bound, not as a decimal string, so the 2^63 - 1 limit on the counts above
                    // does not apply to it.
                    return wire_assign(
                        read_wire_unsigned(reader, std::numeric_limits<std::uint64_t>::max(),
                                           "u64"),
                        usage.live_share_max_recipients);
            }
        });
}

}  // namespace morvel
