// Building blocks of session files for tests: frames with correct checksums, records and
// whole files from parts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "domain/session_file/session_frame.hpp"
#include "support/byte_order.hpp"

namespace morvel::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes session_header(std::uint32_t version) {
    Bytes out(kSessionMagic.begin(), kSessionMagic.end());
    out.resize(12);
    store_le32(out.data() + 8, version);
    return out;
}

// A frame of the payload with its stored length and a correct checksum.
inline Bytes session_frame(const std::string& payload) {
    Bytes out(8);
    const auto length = static_cast<std::uint32_t>(payload.size());
    store_le32(out.data(), length);
    store_le32(out.data() + 4,
               session_frame_checksum(
                   length, {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()}));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline Bytes& operator+=(Bytes& a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A compact WireRecord payload with the given id and message.
inline std::string record_json(std::uint64_t id, const std::string& message = "m") {
    return "{\"id\":" + std::to_string(id) +
           ",\"timestamp\":\"t\",\"level\":\"Info\",\"tag\":null,\"message\":\"" + message +
           "\",\"raw\":\"r\"}";
}

// The same record padded (through its message) to exactly `size` payload bytes.
inline std::string record_json_of_size(std::uint64_t id, std::size_t size) {
    const std::size_t bare = record_json(id, "").size();
    return record_json(id, std::string(size - bare, 'x'));
}

inline std::string handoff_json(std::uint64_t records, const std::string& recovery = "null",
                                bool mixed = false) {
    return "{\"records\":" + std::to_string(records) + ",\"source\":{\"recovery\":" + recovery +
           ",\"mixed_with_capture\":" + (mixed ? "true" : "false") +
           ",\"capture_interrupted\":true,\"preview_omitted_rows\":false,"
           "\"saved_while_draining\":false}}";
}

// A version-1 file of the given record payloads.
inline Bytes session_v1(const std::vector<std::string>& payloads) {
    Bytes out = session_header(1);
    for (const auto& p : payloads) {
        out += session_frame(p);
    }
    return out;
}

}  // namespace morvel::testing
