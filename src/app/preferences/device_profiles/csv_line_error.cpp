#include "app/preferences/device_profiles/csv_line_error.hpp"

namespace morvel {

std::string format_csv_line_error(std::uint64_t line, std::string message) {
    std::string text = "CSV line " + std::to_string(line) + ": ";
    text += message;
    return text;
}

}  // namespace morvel
