/*
 * Reads a refusal's code as plain text and separately maps it to a meaning, so an unfamiliar code
 * still decodes and becomes Other only in failure_code_meaning.
 */
#include "app/wire/failure.hpp"

#include <array>

namespace morvel {

namespace {
constexpr std::array<WireKey, 1> kFailureKeys{{{"code", true}}};
constexpr WireRecordShape kFailureShape{"Failure", kFailureKeys};
}  // namespace

WireRead<Failure> decode_failure_body(std::string_view first_bytes) {
    return decode_wire_reply(
        first_bytes.substr(0, kFailureBodyLimit), [](WireReader& reader) -> WireRead<Failure> {
            Failure failure;
            // The shape has a single key, so the slot is ignored.
            auto read = read_wire_record(reader, kFailureShape, [&](std::size_t) {
                return wire_assign(read_wire_string(reader), failure.code);
            });
            if (!read) {
                return err(std::move(read).error());
            }
            return failure;
        });
}

FailureCode failure_code_meaning(std::string_view code) {
    if (code == "quota_exceeded") {
        return FailureCode::StorageQuota;
    }
    if (code == "recording_quota_exceeded") {
        return FailureCode::StoredLogLimit;
    }
    if (code == "live_share_quota_exceeded") {
        return FailureCode::LiveShareLimit;
    }
    return FailureCode::Other;
}

}  // namespace morvel
