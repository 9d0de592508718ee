/*
 * Turns cursor events into strings, booleans, integers and enumeration indexes, and holds the
 * steps of record and list reading that need no template. A reader takes the next event from the
 * JsonCursor and returns either the value or a WireDecodeError that says what was wrong. The
 * nesting count lives in the WireReader, and a successful enter must be paired with a leave once
 * the container has closed. Refusal paths skip the leave, so the count stays lowered after an
 * error.
 */
#include "app/wire/wire_reader.hpp"

namespace morvel {

// Refuses while one level is still left: starting from 128, the first 127 nested calls succeed and
// bring the count to 1, and the 128th is refused without changing it.
WireRead<Unit> WireReader::enter() {
    if (levels_ <= 1) {
        return err(WireDecodeError{"recursion limit exceeded"});
    }
    --levels_;
    return Unit{};
}

// The cursor's error can be empty when a reader refuses an event that is merely out of place, so a
// general message stands in for it.
WireDecodeError wire_syntax_error(WireReader& reader) {
    const std::string& error = reader.cursor().error();
    return WireDecodeError{error.empty() ? std::string("invalid JSON") : error};
}

// An Error event has no value to describe, so it is passed on as a syntax error; callers can
// therefore hand over any unexpected event without testing for Error first.
WireDecodeError wire_type_error(WireReader& reader, JsonEvent event, std::string_view expected) {
    if (event == JsonEvent::Error) {
        return wire_syntax_error(reader);
    }
    return WireDecodeError{"invalid type: " + json_event_description(event, reader.cursor()) +
                           ", expected " + std::string(expected)};
}

WireRead<std::string> read_wire_string(WireReader& reader) {
    const JsonEvent event = reader.cursor().next();
    if (event != JsonEvent::String) {
        return err(wire_type_error(reader, event, "a string"));
    }
    return std::string(reader.cursor().text());
}

WireRead<bool> read_wire_bool(WireReader& reader) {
    const JsonEvent event = reader.cursor().next();
    if (event == JsonEvent::True || event == JsonEvent::False) {
        return event == JsonEvent::True;
    }
    return err(wire_type_error(reader, event, "a boolean"));
}

WireRead<std::uint64_t> read_wire_unsigned(WireReader& reader, std::uint64_t max,
                                           std::string_view type_name) {
    JsonCursor& cursor = reader.cursor();
    const JsonEvent event = cursor.next();
    if (event == JsonEvent::Unsigned && cursor.unsigned_value() <= max) {
        return cursor.unsigned_value();
    }
    // A negative integer, or an integer beyond the type, is a number of the wrong value.
    const bool integer =
        event == JsonEvent::Unsigned || event == JsonEvent::Negative ||
        (event == JsonEvent::Float && cursor.text().find_first_of(".eE") == std::string_view::npos);
    // With a maximum of 255, both 300 and -1 are reported as an invalid value. A Float event
    // spelled without a point or exponent, such as a 30-digit integer, counts as an integer too,
    // while 1.0 and 1e2 fall through to the type error.
    if (integer) {
        return err(WireDecodeError{"invalid value: " + json_event_description(event, cursor) +
                                   ", expected " + std::string(type_name)});
    }
    return err(wire_type_error(reader, event, type_name));
}

namespace {

// Compares in order and returns the first match. With catch_all an unmatched string gives
// names.size(), one past the last index, so a caller that sets it must test for that before
// indexing names.
WireRead<std::size_t> match_variant(const WireVariantRule& rule, std::string_view text) {
    for (std::size_t i = 0; i < rule.names.size(); ++i) {
        if (rule.names[i] == text) {
            return i;
        }
    }
    if (rule.catch_all) {
        return rule.names.size();
    }
    std::string message = "unknown variant `" + std::string(text) + "`, expected ";
    for (std::size_t i = 0; i < rule.names.size(); ++i) {
        if (i > 0) {
            // The last name is joined by "or" and the earlier ones by commas, as in `A`, `B` or
            // `C`.
            message += i + 1 == rule.names.size() ? " or " : ", ";
        }
        message.append("`").append(rule.names[i]).append("`");
    }
    return err(WireDecodeError{std::move(message)});
}

}  // namespace

WireRead<std::size_t> read_wire_variant(WireReader& reader, const WireVariantRule& rule) {
    JsonCursor& cursor = reader.cursor();
    const JsonEvent event = cursor.next();
    if (event == JsonEvent::String) {
        return match_variant(rule, cursor.text());
    }
    if (event == JsonEvent::Null && rule.null_allowed) {
        return kWireVariantNull;
    }
    const std::string expected = "enum " + std::string(rule.type);
    if (event != JsonEvent::BeginObject) {
        return err(wire_type_error(reader, event, expected));
    }
    // Only the object form takes a level; the string and null forms have returned by now.
    if (auto entered = reader.enter(); !entered) {
        return err(std::move(entered).error());
    }
    const JsonEvent key = cursor.next();
    if (key == JsonEvent::EndObject) {
        return err(WireDecodeError{"invalid type: empty map, expected " + expected});
    }
    if (key != JsonEvent::Key) {
        return err(wire_syntax_error(reader));
    }
    // The name is matched while the cursor still stands on the key, before its value is read. An
    // unknown name is therefore reported even if the value is wrong as well.
    auto index = match_variant(rule, cursor.text());
    if (!index) {
        return index;
    }
    const JsonEvent value = cursor.next();
    if (value != JsonEvent::Null) {
        return err(wire_type_error(reader, value, "unit variant"));
    }
    const JsonEvent close = cursor.next();
    // A second key gets its own message; any other event in place of the closing brace is a syntax
    // error.
    if (close == JsonEvent::Key) {
        return err(
            WireDecodeError{"invalid type: map with more than one key, expected " + expected});
    }
    if (close != JsonEvent::EndObject) {
        return err(wire_syntax_error(reader));
    }
    reader.leave();
    return index;
}

std::string wire_record_name(const WireRecordShape& shape) {
    const std::size_t n = shape.keys.size();
    return "struct " + std::string(shape.name) + " with " + std::to_string(n) +
           (n == 1 ? " element" : " elements");
}

// Takes the level only after the opening event has matched. On success the caller owes the leave
// after it has read the closing event.
WireRead<Unit> open_wire_container(WireReader& reader, JsonEvent wanted, std::string_view expected) {
    const JsonEvent first = reader.cursor().next();
    if (first != wanted) {
        return err(wire_type_error(reader, first, expected));
    }
    return reader.enter();
}

namespace wire_detail {

// Returns the opening event so that the caller can tell the object form from the array form; both
// cost one level.
WireRead<JsonEvent> open_record(WireReader& reader, const WireRecordShape& shape) {
    const JsonEvent first = reader.cursor().next();
    if (first != JsonEvent::BeginObject && first != JsonEvent::BeginArray) {
        return err(wire_type_error(reader, first, wire_record_name(shape)));
    }
    if (auto entered = reader.enter(); !entered) {
        return err(std::move(entered).error());
    }
    return first;
}

// The result keys.size() is not a valid slot, so callers must test for it before they index the
// keys or their table of seen slots.
std::size_t key_slot(const WireRecordShape& shape, std::string_view key) {
    for (std::size_t i = 0; i < shape.keys.size(); ++i) {
        if (shape.keys[i].name == key) {
            return i;
        }
    }
    return shape.keys.size();
}

WireDecodeError duplicate_key(const WireRecordShape& shape, std::size_t slot) {
    return {"duplicate field `" + std::string(shape.keys[slot].name) + "`"};
}

WireDecodeError unknown_key(const WireRecordShape& shape, std::string_view key) {
    std::string message = "unknown field `" + std::string(key) + "`, expected ";
    for (std::size_t i = 0; i < shape.keys.size(); ++i) {
        if (i > 0) {
            message += i + 1 == shape.keys.size() ? " or " : ", ";
        }
        message.append("`").append(shape.keys[i].name).append("`");
    }
    return {std::move(message)};
}

WireDecodeError missing_key(const WireRecordShape& shape, std::size_t slot) {
    return {"missing field `" + std::string(shape.keys[slot].name) + "`"};
}

// `more` is for a caller that stops at the first surplus value and does not know the full length:
// a sixth value for five keys gives "invalid length 6 or more".
WireDecodeError wrong_length(const WireRecordShape& shape, std::size_t length, bool more) {
    return {"invalid length " + std::to_string(length) + (more ? " or more" : "") + ", expected " +
            wire_record_name(shape)};
}

}  // namespace wire_detail

}  // namespace morvel
