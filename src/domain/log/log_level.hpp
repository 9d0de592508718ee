// LogLevel and LogLevelSet: the level of a log record, its stored name and its three-letter tag.
//
//   value  name       tag   bit in a LogLevelSet
//   0      "Error"    ERR   0x01
//   1      "Warn"     WRN   0x02
//   2      "Info"     INF   0x04
//   3      "Debug"    DBG   0x08
//   4      "Verbose"  VRB   0x10
//   5      "Log"      LOG   0x20   (a line that names no level)
//
// A level is stored as its name, a JSON string; the reader also takes an object whose single
// key is a name with the value null.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.hpp"

namespace morvel {

enum class LogLevel : std::uint8_t {
    Error = 0,
    Warn = 1,
    Info = 2,
    Debug = 3,
    Verbose = 4,
    Log = 5,
};

inline constexpr std::array<LogLevel, 6> kLogLevels = {LogLevel::Error,   LogLevel::Warn,
                                                       LogLevel::Info,    LogLevel::Debug,
                                                       LogLevel::Verbose, LogLevel::Log};

std::string_view log_level_name(LogLevel level);
std::string_view log_level_tag(LogLevel level);
// The level whose name (`log_level_name`, exactly, case included) is `name`.
std::optional<LogLevel> level_named(std::string_view name);

// Bit n for level n; only the six low bits are used.
struct LogLevelSet {
    std::uint8_t bits = 0;

    static constexpr std::uint8_t bit(LogLevel level) {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(level));
    }
    static constexpr LogLevelSet all() { return {0x3F}; }

    constexpr bool contains(LogLevel level) const { return (bits & bit(level)) != 0; }
    constexpr void insert(LogLevel level) { bits = static_cast<std::uint8_t>(bits | bit(level)); }
    constexpr void remove(LogLevel level) { bits = static_cast<std::uint8_t>(bits & ~bit(level)); }
    constexpr bool empty() const { return (bits & 0x3F) == 0; }

    friend bool operator==(LogLevelSet, LogLevelSet) = default;
};

// The tags of the levels in the set, in table order, joined by ", "; empty for the empty set.
std::string format_level_set_tags(LogLevelSet set);

// Reads a stored level. The error names the value that was not recognised and lists the six
// expected names.
Result<LogLevel, std::string> read_log_level_name(const nlohmann::json& value);

}  // namespace morvel
