#include "framing/line_rendering.hpp"

#include <cstring>

#include "support/hex.hpp"
#include "support/utf8.hpp"

namespace morvel {

namespace {

// True when every byte is below 0x80; checks eight bytes at a time.
bool all_ascii(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    std::uint64_t high = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        high |= word;
    }
    for (; i < n; ++i)
        high |= p[i];
    return (high & 0x8080808080808080ULL) == 0;
}

bool well_formed(std::span<const std::uint8_t> bytes) {
    return all_ascii(bytes.data(), bytes.size()) || check_utf8(bytes).valid();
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
        q[1] = kHexUpper[b >> 4];
        q[2] = kHexUpper[b & 0x0F];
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
    auto put = [&q](std::uint8_t b) {
        q[0] = kHexUpper[b >> 4];
        q[1] = kHexUpper[b & 0x0F];
        q += 3;
    };
    for (const std::uint8_t b : line.bytes)
        put(b);
    if (line.terminated)
        put('\n');
    out.pop_back();  // no trailing space; the reserved size stays
    return out;
}

}  // namespace morvel
