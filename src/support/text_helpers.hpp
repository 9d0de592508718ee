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
// from the I/O error's text, as a sentence.
std::string take_io_error_text(std::string error_text);

// A text for the operator that ends with the words of a lower layer or an engine (the system's
// error text, a decoder's or a database's message), which come without a full stop: the text
// without white space at its end, followed by a full stop unless it already ends with ".",
// "!" or "?". Every message composed from such words goes through this one rule.
std::string as_sentence(std::string text);

}  // namespace morvel
