// The closed enumerations of a monitor's display and the view shown at start, and the stored
// names of every enumeration kept in preferences.json (the line settings' own enumerations
// belong to the serial port). Each is stored by its name, letter case included.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/serial_port.hpp"
#include "support/strict_json.hpp"

namespace morvel {

// LocalTimeMillis: "%H:%M:%S.%3f" in local time; UtcDateTime: "%Y-%m-%d %H:%M:%S.%3fZ".
enum class TimestampFormat : std::uint8_t { LocalTimeMillis, UtcDateTime };
// How autosave writes received lines: as UTF-8 text, or as a hex dump of the raw bytes.
enum class LogEncoding : std::uint8_t { Utf8Text, RawHexDump };
enum class StartupView : std::uint8_t { Monitor, Projects };

template <>
struct JsonEnumNames<platform::DataBits> {
    static constexpr std::string_view type = "DataBits";
    static constexpr std::array<std::string_view, 4> names{"Five", "Six", "Seven", "Eight"};
};
template <>
struct JsonEnumNames<platform::Parity> {
    static constexpr std::string_view type = "Parity";
    static constexpr std::array<std::string_view, 3> names{"None", "Odd", "Even"};
};
template <>
struct JsonEnumNames<platform::StopBits> {
    static constexpr std::string_view type = "StopBits";
    static constexpr std::array<std::string_view, 2> names{"One", "Two"};
};
template <>
struct JsonEnumNames<platform::FlowControl> {
    static constexpr std::string_view type = "FlowControl";
    static constexpr std::array<std::string_view, 3> names{"None", "Software", "Hardware"};
};
template <>
struct JsonEnumNames<TimestampFormat> {
    static constexpr std::string_view type = "TimestampFormat";
    static constexpr std::array<std::string_view, 2> names{"LocalTimeMillis", "UtcDateTime"};
};
template <>
struct JsonEnumNames<LogEncoding> {
    static constexpr std::string_view type = "LogEncoding";
    static constexpr std::array<std::string_view, 2> names{"Utf8Text", "RawHexDump"};
};
template <>
struct JsonEnumNames<StartupView> {
    static constexpr std::string_view type = "StartupView";
    static constexpr std::array<std::string_view, 2> names{"Monitor", "Projects"};
};

}  // namespace morvel
