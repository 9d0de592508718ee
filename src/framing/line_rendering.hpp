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
#include <optional>
#include <string>
#include <string_view>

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

// The bytes that the renderings reserve for a text they produced: a display text exactly its
// length, a hex dump 3 bytes per dumped byte (one more than its length).
inline std::size_t reserved_hex_dump_bytes(std::string_view hex_dump) {
    return hex_dump.empty() ? 0 : hex_dump.size() + 1;
}

}  // namespace morvel
