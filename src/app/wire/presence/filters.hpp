// Filters: the record filters that a presenter applies to the shared view. Unlike the other
// records, an undeclared key refuses the reply. Nothing here bounds the query or the levels;
// the presence rules check them after reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/wire/wire_reader.hpp"

namespace morvel {

enum class LogLevel : std::uint8_t;

// Fields in declared order.
struct Filters {
    std::string query;
    std::vector<LogLevel> levels;

    friend bool operator==(const Filters&, const Filters&) = default;
};

WireRead<Filters> deserialize_filters(WireReader& reader);

}  // namespace morvel
