// The line prefix of a command CSV import failure.
#pragma once

#include <cstdint>
#include <string>

namespace morvel {

// "CSV line <line>: <message>". Lines count from 1 (the header line).
std::string format_csv_line_error(std::uint64_t line, std::string message);

}  // namespace morvel
