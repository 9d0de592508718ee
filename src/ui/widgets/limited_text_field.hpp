// Single-line text fields with a limit: at most so many characters, or so many bytes of
// UTF-8. Input that would pass the limit is refused, whether typed, pasted or committed by an
// input method: the characters are taken in order while they fit and the rest is dropped,
// never half a character, and the text typed before stays as it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvel::ui {

enum class TextLimit : unsigned char { Characters, Utf8Bytes };

// A single-line text edit over `text`, `width` points wide, showing `hint` while empty,
// taking at most `limit` characters. True when the text changed.
bool limited_text_input(const char* id, const char* hint, std::string& text, std::size_t limit,
                        float width);
// The same with the limit counted in bytes of UTF-8.
bool byte_limited_text_input(const char* id, const char* hint, std::string& text,
                             std::size_t limit, float width);

// The part of an edited text to take out again so that it keeps to `limit`: the bytes
// [begin, end) just before the cursor (at byte `cursor`), whole characters, at most what the
// edit added to a text that measured `before`. Empty (begin == end) when the text fits.
struct RefusedInput {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const RefusedInput&, const RefusedInput&) = default;
};
RefusedInput refused_input(std::string_view edited, std::size_t cursor, std::size_t before,
                           std::size_t limit, TextLimit unit);

// The measure of `text` in `unit`: its characters or its bytes.
std::size_t text_measure(std::string_view text, TextLimit unit);

}  // namespace morvel::ui
