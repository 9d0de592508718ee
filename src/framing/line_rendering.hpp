// The two renderings of a framed line: its display text and its hex dump.
//
// Display text: a terminated line loses one trailing CR; the rest is the line's bytes when they
// are well-formed UTF-8, and otherwise "[Morvel invalid UTF-8 bytes:" followed by " XX" for
// every byte (upper-case hex) and "]", 29 + 3 × n bytes for n bytes.
//
// Hex dump: every byte of the line, a trailing CR included, then 0A when the line is
// terminated, as upper-case digit pairs separated by single spaces (3 × d − 1 bytes for d
// dumped bytes; 3 × d are reserved).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framing/ascii_scan.hpp"
#include "framing/line_framer.hpp"

namespace morvel {

inline constexpr char kInvalidUtf8Prefix[] = "[Morvel invalid UTF-8 bytes:";

std::string render_line_text(const FramedLine& line);
std::string render_line_hex_dump(const FramedLine& line);

// The same renderings appended to `out`.
void append_line_text(const FramedLine& line, std::string& out);
void append_line_hex_dump(const FramedLine& line, std::string& out);

// The display text of a line whose text is its own bytes (well-formed UTF-8 once a terminated
// line's CR is left out), without copying them; nothing when the line renders in the invalid
// form.
std::optional<std::string_view> line_text_view(const FramedLine& line);

// The display text worked out before it is written, for callers that place it themselves:
// either the shown bytes as they are, or their invalid-UTF-8 form of `size` bytes.
struct LineTextForm {
    std::span<const std::uint8_t> bytes;  // the bytes shown (a terminated line's CR left out)
    bool own_bytes = true;                // the text is `bytes` itself
    std::size_t size = 0;                 // the text's length
};

inline constexpr std::size_t kInvalidUtf8PrefixBytes = sizeof(kInvalidUtf8Prefix) - 1;

inline LineTextForm line_text_form(const FramedLine& line) {
    std::span<const std::uint8_t> bytes = line.bytes;
    if (line.terminated && !bytes.empty() && bytes.back() == '\r')
        bytes = bytes.first(bytes.size() - 1);
    if (line.all_ascii || is_well_formed_utf8(bytes))
        return {bytes, true, bytes.size()};
    return {bytes, false, kInvalidUtf8PrefixBytes + 3 * bytes.size() + 1};
}
// Writes a text in the invalid form (form.size bytes) at `out`.
void write_invalid_line_text(const LineTextForm& form, char* out);

// The hex dump's length, and the dump written at `out` (exactly that many bytes).
std::size_t line_hex_dump_size(const FramedLine& line);
void write_line_hex_dump(const FramedLine& line, char* out);

// The bytes that the renderings reserve for a text they produced: a display text exactly its
// length, a hex dump 3 bytes per dumped byte (one more than its length).
inline std::size_t reserved_hex_dump_bytes(std::string_view hex_dump) {
    return hex_dump.empty() ? 0 : hex_dump.size() + 1;
}

}  // namespace morvel
