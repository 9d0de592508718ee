/*
 * Renders a framed line as display text or as a hex dump. line_text_form decides whether a line's
 * own bytes can serve as its text; otherwise write_invalid_line_text spells them out in hex. The
 * write functions fill memory that the caller has already sized, while the render and append
 * functions size a string first and then call them.
 */
#include "framing/line_rendering.hpp"

#include <cstring>

#include "support/hex.hpp"

namespace morvel {

namespace {

// " XX" for every byte value, copied whole in the hot loops; the fourth byte of each entry
// pads it to a size that is stored in one move.
struct HexPairs {
    char entries[256][4];
};

constexpr HexPairs make_hex_pairs() {
    // Value-initialised, so the padding byte is zero. Entry 0x4A takes digits 4 and 10, giving "
    // 4A".
    HexPairs pairs{};
    for (int b = 0; b < 256; ++b) {
        pairs.entries[b][0] = ' ';
        pairs.entries[b][1] = kHexUpper[b >> 4];
        pairs.entries[b][2] = kHexUpper[b & 0x0F];
    }
    return pairs;
}

constexpr HexPairs kHexPairs = make_hex_pairs();

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

// Needs room for the prefix, three bytes per input byte and the bracket. The last entry's padding
// lands on the bracket's place, so the bracket must be written last.
void write_invalid_line_text(const LineTextForm& form, char* out) {
    std::memcpy(out, kInvalidUtf8Prefix, kInvalidUtf8PrefixBytes);
    char* q = out + kInvalidUtf8PrefixBytes;
    // Each entry is stored whole, its padding byte where the next entry or the closing
    // bracket goes.
    for (const std::uint8_t b : form.bytes) {
        std::memcpy(q, kHexPairs.entries[b], 4);
        q += 3;
    }
    *q = ']';
}

// The LF that ended the line is dumped too: "AB" terminated counts 3 bytes and gives 8 characters,
// "41 42 0A". Zero is handled apart because 3 * 0 - 1 would wrap around.
std::size_t line_hex_dump_size(const FramedLine& line) {
    const std::size_t dumped = line.bytes.size() + (line.terminated ? 1 : 0);
    return dumped == 0 ? 0 : 3 * dumped - 1;
}

void write_line_hex_dump(const FramedLine& line, char* out) {
    char* q = out;
    for (std::size_t i = 0; i < line.bytes.size(); ++i) {
        if (i != 0)
            *q++ = ' ';
        // Skips the entry's leading space and copies just the two digits, so the final pair stays
        // within line_hex_dump_size.
        std::memcpy(q, kHexPairs.entries[line.bytes[i]] + 1, 2);
        q += 2;
    }
    if (line.terminated) {
        if (!line.bytes.empty())
            *q++ = ' ';
        std::memcpy(q, kHexPairs.entries[0x0A] + 1, 2);
    }
}

// Copies nothing; nullopt means the text has to be built, as render_line_text does.
std::optional<std::string_view> line_text_view(const FramedLine& line) {
    const LineTextForm form = line_text_form(line);
    if (!form.own_bytes)
        return std::nullopt;
    return as_text(form.bytes);
}

std::string render_line_text(const FramedLine& line) {
    const LineTextForm form = line_text_form(line);
    if (form.own_bytes)
        return std::string(as_text(form.bytes));
    std::string out(form.size, ' ');
    write_invalid_line_text(form, out.data());
    return out;
}

void append_line_text(const FramedLine& line, std::string& out) {
    const LineTextForm form = line_text_form(line);
    if (form.own_bytes) {
        out.append(as_text(form.bytes));
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + form.size);
    // The address is taken after the resize, which may move the buffer.
    write_invalid_line_text(form, out.data() + at);
}

std::string render_line_hex_dump(const FramedLine& line) {
    const std::size_t size = line_hex_dump_size(line);
    if (size == 0)
        return {};
    std::string out(size + 1, ' ');
    write_line_hex_dump(line, out.data());
    out.pop_back();  // no trailing space; the 3 × d reserved bytes stay
    return out;
}

void append_line_hex_dump(const FramedLine& line, std::string& out) {
    const std::size_t at = out.size();
    out.resize(at + line_hex_dump_size(line));
    write_line_hex_dump(line, out.data() + at);
}

}  // namespace morvel
