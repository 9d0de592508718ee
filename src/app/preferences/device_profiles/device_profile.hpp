// A known device in the operator's library: its name, type, usual port and the commands the
// command bar offers for it.
//
// Every stored profile keeps these invariants (checked when preferences are validated):
// `id` has 1–64 bytes of ASCII letters, digits, "-" or "_" and is unique (exact
// comparison); `name` (1–64 characters) is unique ignoring case; `device_type` has 1–64 and
// `port` 1–256 characters; at most 128 commands, each with a `name` of 1–64 characters and a
// `command` of 1–4094 characters and at most 4094 UTF-8 bytes, unique within the profile.
// Texts are trimmed and hold no control character. At most 32 profiles, and at most
// 262,144 bytes of profile text in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "support/strict_json.hpp"

namespace morvel {

// The limits above, shared by preferences validation and the command CSV import.
inline constexpr std::size_t kMaxDeviceProfiles = 32;
inline constexpr std::size_t kMaxProfileIdBytes = 64;
inline constexpr std::uint64_t kMaxDeviceNameChars = 64;
inline constexpr std::uint64_t kMaxDeviceTypeChars = 64;
inline constexpr std::uint64_t kMaxPortChars = 256;
inline constexpr std::size_t kMaxCommandsPerDevice = 128;
inline constexpr std::uint64_t kMaxCommandNameChars = 64;
inline constexpr std::uint64_t kMaxDeviceCommandChars = 4094;
inline constexpr std::size_t kMaxDeviceCommandBytes = 4094;
inline constexpr std::uint64_t kMaxDeviceProfileTextBytes = 262144;

class JsonWriter;

struct DeviceCommand {
    std::string name;
    std::string command;  // sent without its line ending; command usage is keyed by it

    friend bool operator==(const DeviceCommand&, const DeviceCommand&) = default;
};

struct DeviceProfile {
    std::string id;  // command usage is keyed by it
    std::string name;
    std::string device_type;
    std::string port;
    std::vector<DeviceCommand> commands;  // the operator's order

    friend bool operator==(const DeviceProfile&, const DeviceProfile&) = default;
};

// Checks and trims a command's name and text (the text fields' rule, then the byte bound):
// the first refusal's sentence, or nothing with the texts trimmed.
Result<void, std::string> validate_device_command(DeviceCommand& command);

// JSON forms: {"name", "command"} and {"id", "name", "device_type", "port", "commands"}, in
// that order. Every key is required except "commands" (missing: no commands); undeclared
// and repeated keys are refused.
JsonRead<DeviceCommand> read_device_command(JsonValue value);
JsonRead<DeviceProfile> read_device_profile(JsonValue value);
void write_device_command(JsonWriter& out, const DeviceCommand& command);
void write_device_profile(JsonWriter& out, const DeviceProfile& profile);

}  // namespace morvel
