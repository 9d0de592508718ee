// Builds the bytes a journal must hold, field by field, with a bit-at-a-time CRC-32C of its
// own, so that tests check the writer against something that shares none of its code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvel::testing {

using Bytes = std::vector<std::uint8_t>;

// The register is reflected: the low bit leaves first, and 0u - (crc & 1u) is all ones or zero, so
// the polynomial goes in only when that bit was 1. No bytes at all give 0.
inline std::uint32_t bitwise_crc32c(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) {
            crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

// Low byte first. A value wider than `width` bytes loses its high part silently, and `width` must
// not exceed 8, the size of `v`.
inline void put_le(Bytes& out, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

inline void put(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

inline Bytes text_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline Bytes header_bytes(const Bytes& recording, const Bytes& stream, std::uint64_t epoch) {
    Bytes h = text_bytes("MVLRAW01");
    put(h, recording);
    put(h, stream);
    put_le(h, epoch, 8);
    // The checksum is computed before put_le appends to `h`, so it covers the 48 bytes before it
    // when both ids have 16 bytes: 8 + 16 + 16 + 8. The header is then 52 bytes.
    put_le(h, bitwise_crc32c(h), 4);
    return h;
}

inline Bytes payload_bytes(std::uint8_t kind, std::uint64_t sequence, std::uint64_t offset,
                           std::uint64_t time, const Bytes& data) {
    Bytes p{kind};
    put_le(p, sequence, 8);
    put_le(p, offset, 8);
    put_le(p, time, 8);
    put(p, data);
    return p;
}

inline Bytes frame_bytes(const Bytes& payload) {
    Bytes length;
    put_le(length, payload.size(), 4);
    // The checksum covers the length and the payload but not itself. With 8 bytes here and 25
    // fixed payload bytes, 4 data bytes make a 37-byte frame.
    Bytes covered = length;
    put(covered, payload);
    Bytes f = length;
    put_le(f, bitwise_crc32c(covered), 4);
    put(f, payload);
    return f;
}

// Tracks what a well-formed journal holds so far.
struct ExpectedJournal {
    Bytes bytes;
    std::uint64_t blocks = 0;
    std::uint64_t raw_bytes = 0;
    // Chained over the blocks: each new value covers the four bytes of the old one and then the
    // block's payload.
    std::uint32_t running = 0;

    ExpectedJournal(const Bytes& recording, const Bytes& stream, std::uint64_t epoch = 0)
        : bytes(header_bytes(recording, stream, epoch)) {}

    Bytes checksum_bytes() const {
        Bytes r;
        put_le(r, running, 4);
        return r;
    }
    void checkpoint() {
        put(bytes, frame_bytes(payload_bytes(2, blocks, raw_bytes, 0, checksum_bytes())));
    }
    void block(const Bytes& data, std::uint64_t time) {
        // Sequences start at 1, while the offset is the total before this block, so the counters
        // may move only after the payload is built.
        Bytes payload = payload_bytes(1, blocks + 1, raw_bytes, time, data);
        put(bytes, frame_bytes(payload));
        Bytes covered = checksum_bytes();
        put(covered, payload);
        running = bitwise_crc32c(covered);
        blocks += 1;
        raw_bytes += data.size();
    }
    void final_marker(bool clean) {
        Bytes data = checksum_bytes();
        data.push_back(clean ? 1 : 0);
        put(bytes, frame_bytes(payload_bytes(3, blocks, raw_bytes, 0, data)));
    }
};

}  // namespace morvel::testing
