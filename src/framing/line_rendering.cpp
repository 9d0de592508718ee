#include "framing/line_rendering.hpp"

#include <cstring>

#include "framing/ascii_scan.hpp"
#include "support/hex.hpp"
#include "support/utf8.hpp"

namespace morvel {

namespace {

// " XX" for every byte value, copied whole in the hot loops.
struct HexPairs {
    char entries[256][3];
};

constexpr HexPairs make_hex_pairs() {
    HexPairs pairs{};
    for (int b = 0; b < 256; ++b) {
        pairs.entries[b][0] = ' ';
        pairs.entries[b][1] = kHexUpper[b >> 4];
        pairs.entries[b][2] = kHexUpper[b & 0x0F];
    }
    return pairs;
}

constexpr HexPairs kHexPairs = make_hex_pairs();

bool well_formed(std::span<const std::uint8_t> bytes) {
    return is_all_ascii(bytes) || check_utf8(bytes).valid();
}

}  // namespace

std::string render_line_text(const FramedLine& line) {
    std::span<const std::uint8_t> bytes = line.bytes;
    if (line.terminated && !bytes.empty() && bytes.back() == '\r') {
        bytes = bytes.first(bytes.size() - 1);
    }
    if (well_formed(bytes)) {
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    constexpr std::size_t prefix = sizeof(kInvalidUtf8Prefix) - 1;
    std::string out(prefix + 3 * bytes.size() + 1, ' ');
    std::memcpy(out.data(), kInvalidUtf8Prefix, prefix);
    char* q = out.data() + prefix;
    for (const std::uint8_t b : bytes) {
        std::memcpy(q, kHexPairs.entries[b], 3);
        q += 3;
    }
    *q = ']';
    return out;
}

std::string render_line_hex_dump(const FramedLine& line) {
    const std::size_t dumped = line.bytes.size() + (line.terminated ? 1 : 0);
    if (dumped == 0)
        return {};
    std::string out(3 * dumped, ' ');
    char* q = out.data();
    for (const std::uint8_t b : line.bytes) {
        std::memcpy(q, kHexPairs.entries[b] + 1, 2);
        q += 3;
    }
    if (line.terminated)
        std::memcpy(q, kHexPairs.entries[0x0A] + 1, 2);
    out.pop_back();  // no trailing space; the 3 × d reserved bytes stay
    return out;
}

}  // namespace morvel
