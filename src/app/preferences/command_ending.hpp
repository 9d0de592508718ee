// The line ending appended to every command sent to a device, and the saved forms it is
// read from.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

#include "support/strict_json.hpp"

namespace morvel {

enum class CommandEnding : std::uint8_t { CrLf, Lf, Cr, None };

template <>
struct JsonEnumNames<CommandEnding> {
    static constexpr std::string_view type = "CommandEnding";
    static constexpr std::array<std::string_view, 4> names{"CrLf", "Lf", "Cr", "None"};
};

// The bytes appended after the command text: CR LF, LF, CR or nothing.
std::string_view ending_bytes(CommandEnding ending);

// A saved command ending as read: the variant name ("CrLf"), the one-entry object form
// ({"CrLf": null}), or the older boolean (true: CrLf, false: None).
struct SavedEnding {
    std::variant<CommandEnding, bool> form;

    CommandEnding ending() const;
};

// Reads a SavedEnding; any other value is "data did not match any variant of untagged enum
// SavedEnding", placed where the enclosing record's reader stands.
JsonRead<SavedEnding> read_saved_ending(JsonValue value);

}  // namespace morvel
