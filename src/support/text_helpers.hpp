// Small text helpers with one fixed rule each.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace morvel {

inline constexpr std::size_t kDisplayTextMaxBytes = 256;
inline constexpr char kDefaultLogFileName[] = "Morvel.log";

// The text unchanged when it is usable as a display text: valid UTF-8 of at most 256 bytes,
// not blank, with no control character. Otherwise, or when absent, nothing.
std::optional<std::string> usable_display_text(std::optional<std::string> text);

// The log file name a request carries, or "Morvel.log" when it carries none. A present empty
// name stays empty.
std::string log_file_name_or_default(std::optional<std::string> name);

// The message of a file that was written but could not be published under its chosen name,
// from the I/O error's text.
std::string take_io_error_text(std::string error_text);

}  // namespace morvel
