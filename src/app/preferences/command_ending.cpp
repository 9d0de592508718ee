/*
 * Gives the bytes for a command ending and reads a saved ending from JSON. A name or one-entry
 * object becomes a CommandEnding at once, while a boolean is kept as read until
 * SavedEnding::ending maps it.
 */
#include "app/preferences/command_ending.hpp"

namespace morvel {

std::string_view ending_bytes(CommandEnding ending) {
    switch (ending) {
        case CommandEnding::CrLf:
            return "\r\n";
        case CommandEnding::Lf:
            return "\n";
        case CommandEnding::Cr:
            return "\r";
        case CommandEnding::None:
            return {};
    }
    // Reached only by a value outside the enumerators.
    return {};
}

CommandEnding SavedEnding::ending() const {
    if (const auto* e = std::get_if<CommandEnding>(&form)) {
        return *e;
    }
    return std::get<bool>(form) ? CommandEnding::CrLf : CommandEnding::None;
}

namespace {

std::optional<CommandEnding> ending_named(std::string_view name) {
    // The index of a name is cast to the enum, so the names must keep the enumerators' order: "Cr"
    // at index 2 is CommandEnding::Cr. Case must match too.
    const auto& names = JsonEnumNames<CommandEnding>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return static_cast<CommandEnding>(i);
        }
    }
    return std::nullopt;
}

}  // namespace

JsonRead<SavedEnding> read_saved_ending(JsonValue value) {
    switch (value.kind()) {
        case JsonKind::Absent:
            return err(json_incomplete());
        case JsonKind::String:
            if (auto e = ending_named(value.string())) {
                return SavedEnding{*e};
            }
            break;
        case JsonKind::Object: {
            // Checked before counting entries, since an object cut off after its first entry would
            // pass for a whole one.
            if (!value.complete()) {
                return err(json_incomplete());
            }
            auto first = value.children().begin();
            if (first == value.children().end()) {
                break;
            }
            JsonValue only = *first;
            // A second entry makes the form ambiguous, so {"CrLf": null, "Lf": null} is refused
            // below.
            if (++first != value.children().end()) {
                break;
            }
            if (only.kind() != JsonKind::Null) {
                break;
            }
            if (auto e = ending_named(only.key())) {
                return SavedEnding{*e};
            }
            break;
        }
        case JsonKind::Boolean:
            return SavedEnding{value.boolean()};
        default:
            break;
    }
    return err(
        json_record_error(value, "data did not match any variant of untagged enum SavedEnding"));
}

}  // namespace morvel
