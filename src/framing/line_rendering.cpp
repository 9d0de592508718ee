#include "framing/line_rendering.hpp"

#include <cstring>

#include "framing/ascii_scan.hpp"
#include "support/hex.hpp"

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


// The bytes the display text shows: a terminated line's one trailing CR is left out.
std::span<const std::uint8_t> display_bytes(const FramedLine& line) {
    std::span<const std::uint8_t> bytes = line.bytes;
    if (line.terminated && !bytes.empty() && bytes.back() == '\r')
        bytes = bytes.first(bytes.size() - 1);
    return bytes;
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

constexpr std::size_t kPrefixBytes = sizeof(kInvalidUtf8Prefix) - 1;

std::size_t invalid_text_size(std::span<const std::uint8_t> bytes) {
    return kPrefixBytes + 3 * bytes.size() + 1;
}

// Writes the invalid-UTF-8 form of `bytes` at `out` (invalid_text_size bytes).
void write_invalid_text(std::span<const std::uint8_t> bytes, char* out) {
    std::memcpy(out, kInvalidUtf8Prefix, kPrefixBytes);
    char* q = out + kPrefixBytes;
    for (const std::uint8_t b : bytes) {
        std::memcpy(q, kHexPairs.entries[b], 3);
        q += 3;
    }
    *q = ']';
}

std::size_t hex_dump_size(const FramedLine& line) {
    const std::size_t dumped = line.bytes.size() + (line.terminated ? 1 : 0);
    return dumped == 0 ? 0 : 3 * dumped - 1;
}

// Writes the hex dump of the line at `out` (hex_dump_size bytes).
void write_hex_dump(const FramedLine& line, char* out) {
    char* q = out;
    for (std::size_t i = 0; i < line.bytes.size(); ++i) {
        if (i != 0)
            *q++ = ' ';
        std::memcpy(q, kHexPairs.entries[line.bytes[i]] + 1, 2);
        q += 2;
    }
    if (line.terminated) {
        if (!line.bytes.empty())
            *q++ = ' ';
        std::memcpy(q, kHexPairs.entries[0x0A] + 1, 2);
    }
}

}  // namespace

std::optional<std::string_view> line_text_view(const FramedLine& line) {
    const std::span<const std::uint8_t> bytes = display_bytes(line);
    if (!is_well_formed_utf8(bytes))
        return std::nullopt;
    return as_text(bytes);
}

std::string render_line_text(const FramedLine& line) {
    const std::span<const std::uint8_t> bytes = display_bytes(line);
    if (is_well_formed_utf8(bytes))
        return std::string(as_text(bytes));
    std::string out(invalid_text_size(bytes), ' ');
    write_invalid_text(bytes, out.data());
    return out;
}

void append_line_text(const FramedLine& line, std::string& out) {
    const std::span<const std::uint8_t> bytes = display_bytes(line);
    if (is_well_formed_utf8(bytes)) {
        out.append(as_text(bytes));
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + invalid_text_size(bytes));
    write_invalid_text(bytes, out.data() + at);
}

std::string render_line_hex_dump(const FramedLine& line) {
    const std::size_t size = hex_dump_size(line);
    if (size == 0)
        return {};
    std::string out(size + 1, ' ');
    write_hex_dump(line, out.data());
    out.pop_back();  // no trailing space; the 3 × d reserved bytes stay
    return out;
}

void append_line_hex_dump(const FramedLine& line, std::string& out) {
    const std::size_t at = out.size();
    out.resize(at + hex_dump_size(line));
    write_hex_dump(line, out.data() + at);
}

}  // namespace morvel
