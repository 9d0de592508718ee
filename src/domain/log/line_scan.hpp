// The one pass over a line that record parsing rests on: the first level word, the tag, the
// last "]", whether the line is plain ASCII and whether it holds an ESC byte.
//
// The pass has a byte-by-byte form and vector forms that look at 16, 32 or 64 starting positions
// at a time; `scan_line` takes the widest form the processor offers. All forms give the same
// result (with `stop_at_escape`, a line holding an ESC gives only `escape`).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "domain/log/log_level.hpp"

namespace morvel {

// The level words, in the order in which they decide: the first word of this list found
// anywhere in the line gives the level.
struct LevelWord {
    std::string_view lower;
    LogLevel level;
};
inline constexpr std::array<LevelWord, 6> kLevelWords = {{
    {"error", LogLevel::Error},
    {"warn", LogLevel::Warn},
    {"info", LogLevel::Info},
    {"debug", LogLevel::Debug},
    {"verbose", LogLevel::Verbose},
    {"trace", LogLevel::Verbose},
}};

struct LineScan {
    std::size_t level_word = kLevelWords.size();  // index into kLevelWords, or its size
    std::optional<std::string_view> tag;
    std::size_t last_bracket = std::string_view::npos;
    bool ascii = true;
    bool escape = false;
};

enum class LineScanWidth { Bytes, Sse2, Avx2, Avx512 };

// Whether this build and processor can run the form.
bool line_scan_width_available(LineScanWidth width);

namespace line_scan_detail {
// The form that `scan_line` runs: the widest one the processor offers, chosen once while the
// program starts (a scan that runs before that takes a narrower form). Called straight from the
// callers, so that a scan costs one call.
extern LineScan (*widest_form)(std::string_view text, bool stop_at_escape);
extern LineScan (*widest_copying_form)(std::string_view text, char* copy_to, bool& copied);
}  // namespace line_scan_detail

// With `stop_at_escape`, the scan ends at the first ESC byte (the caller cleans the line and
// scans the clean text instead).
inline LineScan scan_line(std::string_view text, bool stop_at_escape) {
    return line_scan_detail::widest_form(text, stop_at_escape);
}
// The bytes past a text's end that `scan_line_copying` may overwrite.
inline constexpr std::size_t kScanCopySlack = 64;

// `scan_line` with `stop_at_escape` that may also copy the text to `copy_to` as it reads it,
// which spares the caller a second pass over the text: `copied` tells whether it did. A form
// that reads whole windows copies (unless the scan ends at an ESC), and may overwrite up to
// kScanCopySlack - 1 bytes past the copy's end, which the caller keeps as room; the others
// leave the copy to the caller.
inline LineScan scan_line_copying(std::string_view text, char* copy_to, bool& copied) {
    return line_scan_detail::widest_copying_form(text, copy_to, copied);
}

// The same with a given form, which must be available.
LineScan scan_line_with(LineScanWidth width, std::string_view text, bool stop_at_escape);

inline LogLevel level_of(const LineScan& scan) {
    return scan.level_word < kLevelWords.size() ? kLevelWords[scan.level_word].level
                                                : LogLevel::Log;
}

}  // namespace morvel
