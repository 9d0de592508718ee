// Strict UTF-8: well-formed as the Unicode standard defines it (no overlong forms, no
// surrogates, nothing above U+10FFFF, no truncated sequence).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace morvel {

struct Utf8Check {
    // Length of the longest valid prefix that ends on a character boundary.
    std::size_t valid_up_to = 0;
    enum class Problem : std::uint8_t {
        None,            // the whole input is valid
        Invalid,         // an invalid sequence starts at valid_up_to
        IncompleteAtEnd  // the input ends inside a sequence that could still be completed
    } problem = Problem::None;

    bool valid() const { return problem == Problem::None; }
};

// The number of leading bytes below 0x80, sixteen bytes (or a word) at a time.
std::size_t ascii_prefix_length(std::span<const std::uint8_t> bytes);

// An ASCII byte is a whole character: runs of them are passed over by ascii_prefix_length.
Utf8Check check_utf8(std::span<const std::uint8_t> bytes);
Utf8Check check_utf8(std::string_view text);

inline bool is_valid_utf8(std::string_view text) { return check_utf8(text).valid(); }
inline bool is_valid_utf8(std::span<const std::uint8_t> bytes) { return check_utf8(bytes).valid(); }

// Decodes one scalar value of valid UTF-8 at text[pos], advancing pos. On invalid input it
// gives some value and still advances, never past the end.
char32_t decode_utf8_at(std::string_view text, std::size_t& pos);

// Number of Unicode scalar values in valid UTF-8.
std::size_t utf8_char_count(std::string_view text);

// The text with every byte that does not belong to a well-formed sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t cp);

}  // namespace morvel
