// Recordings cut into chunks in memory, as the service would list them, for the remote view's
// unit tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/wire/chunk.hpp"
#include "app/wire/recording.hpp"
#include "app/wire/upload.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"

namespace morvel::remote_fixture {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

inline std::string hex_sha(std::span<const std::uint8_t> bytes) {
    return encode_hex_lower(sha256(bytes));
}

// A recording cut into the given pieces, as the service would list it: sequences from 5,
// offsets from 100, the chunk of index i received at 1000 + 10 i.
struct Stream {
    Recording recording;
    std::vector<UploadReceipt> receipts;
    std::vector<Chunk> chunks;
};

inline Stream stream_of(const std::vector<std::string>& pieces, bool sealed) {
    Stream s;
    Recording& r = s.recording;
    r.id = "0123456789abcdef0123456789abcdef";
    r.organization_id = r.project_id = r.stream_id = "11111111111111111111111111111111";
    r.epoch = 1;
    r.first_sequence = 5;
    r.first_offset = 100;
    r.title = "Remote";
    r.can_view = true;
    std::uint64_t offset = r.first_offset;
    std::string all;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto data = bytes_of(pieces[i]);
        const std::string digest = hex_sha(data);
        const std::uint64_t time = 1000 + 10 * i;
        s.receipts.push_back({i + 1, r.first_sequence + i, offset, time,
                              static_cast<std::uint32_t>(data.size()), digest});
        s.chunks.push_back({r.first_sequence + i, offset, time, digest, data});
        offset += data.size();
        all += pieces[i];
    }
    r.next_sequence = r.first_sequence + pieces.size();
    r.next_offset = offset;
    r.committed_ordinal = pieces.size();
    r.state = sealed ? "sealed" : "open";
    if (sealed) {
        r.final_sha256 = hex_sha(bytes_of(all));
        r.final_clean = true;
    }
    return s;
}

}  // namespace morvel::remote_fixture
