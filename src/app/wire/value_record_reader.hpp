// Reading a record into its struct from a value that was parsed before, under the rules of
// the reply text: an object whose declared keys come once each in any order (undeclared keys
// ignored, or refused for the records that say so; the first missing required key, in
// declared order, refuses), or an array of exactly the declared values in order.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "app/wire/wire_reader.hpp"
#include "app/wire/wire_value.hpp"

namespace morvel {

// A JSON string's text, or a boolean, from a parsed value; any other type refuses.
inline WireRead<std::string> read_wire_string_from_value(WireValueRef value) {
    if (value.kind() != WireValueKind::String) {
        return err(WireDecodeError{"invalid type: expected a string"});
    }
    return std::string(value.text());
}
inline WireRead<bool> read_wire_bool_from_value(WireValueRef value) {
    if (value.kind() != WireValueKind::Boolean) {
        return err(WireDecodeError{"invalid type: expected a boolean"});
    }
    return value.boolean();
}

// `read_field(record, slot, value)` reads the value of the declared key at `slot` into the
// record and returns WireRead<Unit>.
template <class T, class F>
WireRead<T> read_wire_struct_from_value(WireValueRef value, const WireRecordShape& shape,
                                        F&& read_field) {
    const std::size_t count = shape.keys.size();
    T record{};
    if (value.kind() == WireValueKind::Array) {
        if (value.size() != count) {
            return err(wire_detail::wrong_length(shape, value.size(), false));
        }
        std::size_t slot = 0;
        for (WireValueRef element : value) {
            if (auto read = read_field(record, slot++, element); !read) {
                return err(std::move(read).error());
            }
        }
        return record;
    }
    if (value.kind() != WireValueKind::Object) {
        return err(WireDecodeError{"invalid type: expected " + wire_record_name(shape)});
    }
    std::array<bool, wire_detail::kMaxKeys> seen{};
    for (WireValueRef member : value) {
        const std::size_t slot = wire_detail::key_slot(shape, member.key());
        if (slot == count) {
            if (shape.refuse_undeclared) {
                return err(wire_detail::unknown_key(shape, member.key()));
            }
            continue;
        }
        if (seen[slot]) {
            return err(wire_detail::duplicate_key(shape, slot));
        }
        seen[slot] = true;
        if (auto read = read_field(record, slot, member); !read) {
            return err(std::move(read).error());
        }
    }
    for (std::size_t slot = 0; slot < count; ++slot) {
        if (shape.keys[slot].required && !seen[slot]) {
            return err(wire_detail::missing_key(shape, slot));
        }
    }
    return record;
}

}  // namespace morvel
