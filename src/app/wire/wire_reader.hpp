// The one reading engine of the collaboration service's replies.
//
// A reply is read in one pass straight from its bytes: a WireReader pulls JSON events from a
// JsonCursor, and each record, list and value has a reader that takes the events of one
// value and yields it or refuses the reply with a WireDecodeError. Nothing of the reply is
// built first and nothing of a skipped value is kept.
//
// Nesting budget: a reply may nest at most 127 arrays and objects that its readers read, the
// record's own object or array counting as the first (a budget of 128, of which the last
// level is never taken). A value of an undeclared key is skipped by the cursor without taking
// any of the budget, however deep it nests. Record readers recurse only along the records'
// declared shapes, never along the input's nesting, so reading needs little stack.
//
// Records: an object whose keys come in any order, or an array of the values in declared
// order. Declared keys match byte for byte after unescaping; a declared key given twice
// refuses the reply whatever the values; undeclared keys are skipped (or refused, for the
// records that say so) and may repeat; after the closing brace the first required key that
// is missing, in declared order, refuses the reply. A record is named in messages
// "struct <Name> with <N> elements" (N declared keys; "1 element" for one).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/wire/wire_decode_error.hpp"
#include "support/json_cursor.hpp"
#include "support/result.hpp"
#include "support/strict_json.hpp"

namespace morvel {

template <class T>
using WireRead = Result<T, WireDecodeError>;

inline constexpr std::size_t kWireNestingBudget = 128;

// The value type of a WireRead.
template <class R>
struct WireReadValue;
template <class T>
struct WireReadValue<Result<T, WireDecodeError>> {
    using type = T;
};

class WireReader {
  public:
    explicit WireReader(std::string_view body) : cursor_(body) {}

    JsonCursor& cursor() { return cursor_; }

    // Takes one level of the budget for an array or object that was just opened.
    WireRead<Unit> enter();
    // Gives the level back when the array or object has closed.
    void leave() { ++levels_; }
    std::size_t levels_left() const { return levels_; }

  private:
    JsonCursor cursor_;
    std::size_t levels_ = kWireNestingBudget;
};

// The refusal for a value that began with `event` where `expected` was wanted: the cursor's
// own error for an Error event, else "invalid type: <value>, expected <expected>".
WireDecodeError wire_type_error(WireReader& reader, JsonEvent event, std::string_view expected);

// Reads the next value's opening, which must be `wanted` (an array or an object), and takes a
// level of the budget for it; any other value refuses with `expected`.
WireRead<Unit> open_wire_container(WireReader& reader, JsonEvent wanted, std::string_view expected);

// The cursor's error as a refusal.
WireDecodeError wire_syntax_error(WireReader& reader);

// Plain values.
WireRead<std::string> read_wire_string(WireReader& reader);
WireRead<bool> read_wire_bool(WireReader& reader);
// A JSON integer without sign, fraction or exponent, at most `max`. `type_name` names the
// type in messages ("u8", "u64").
WireRead<std::uint64_t> read_wire_unsigned(WireReader& reader, std::uint64_t max,
                                           std::string_view type_name);

// ---- Enumerations ----------------------------------------------------------------------

// An enumeration value is its JSON string, or the one-key object form {"<string>": null},
// which takes a level of the budget. Strings compare byte for byte after unescaping.
struct WireVariantRule {
    std::string_view type;  // "AccessLevel", for messages
    std::span<const std::string_view> names;
    bool catch_all = false;     // another string is names.size() instead of a refusal
    bool null_allowed = false;  // null is kWireVariantNull instead of a refusal
};
inline constexpr std::size_t kWireVariantNull = static_cast<std::size_t>(-1);

// The index of the value's name in rule.names (see the rule for the other results).
WireRead<std::size_t> read_wire_variant(WireReader& reader, const WireVariantRule& rule);

// Reads an enumeration named by JsonEnumNames<E>, with the extras of WireVariantRule.
template <class E>
WireRead<std::size_t> read_wire_enum_index(WireReader& reader, bool catch_all = false,
                                           bool null_allowed = false) {
    using Names = JsonEnumNames<E>;
    return read_wire_variant(reader,
                             WireVariantRule{Names::type, Names::names, catch_all, null_allowed});
}

template <class E>
WireRead<E> read_wire_enum(WireReader& reader) {
    auto index = read_wire_enum_index<E>(reader);
    if (!index) {
        return err(std::move(index).error());
    }
    return static_cast<E>(index.value());
}

// ---- Records -------------------------------------------------------------------------------

struct WireKey {
    std::string_view name;
    bool required;
};

struct WireRecordShape {
    std::string_view name;  // "ServerLimits"
    std::span<const WireKey> keys;
    bool refuse_undeclared = false;
    // The fewest values of the array form; 0 means every key. The values left out at the end
    // keep the caller's defaults.
    std::size_t min_array_values = 0;
};

// "struct ServerLimits with 5 elements".
std::string wire_record_name(const WireRecordShape& shape);

namespace wire_detail {
// Opens the record: "{" or "[" (with a level of the budget), else a type error.
WireRead<JsonEvent> open_record(WireReader& reader, const WireRecordShape& shape);
// The slot of a key, or keys.size() for an undeclared key.
std::size_t key_slot(const WireRecordShape& shape, std::string_view key);
WireDecodeError duplicate_key(const WireRecordShape& shape, std::size_t slot);
WireDecodeError unknown_key(const WireRecordShape& shape, std::string_view key);
WireDecodeError missing_key(const WireRecordShape& shape, std::size_t slot);
WireDecodeError wrong_length(const WireRecordShape& shape, std::size_t length, bool more);
inline constexpr std::size_t kMaxKeys = 64;
}  // namespace wire_detail

// Reads one record at the cursor. `read_field(slot)` reads the value of the declared key at
// `slot` (its index in shape.keys) and returns WireRead<Unit>. Missing optional keys are left
// to the caller's defaults.
template <class F>
WireRead<Unit> read_wire_record(WireReader& reader, const WireRecordShape& shape, F&& read_field) {
    auto opened = wire_detail::open_record(reader, shape);
    if (!opened) {
        return err(std::move(opened).error());
    }
    JsonCursor& cursor = reader.cursor();
    const std::size_t count = shape.keys.size();
    if (opened.value() == JsonEvent::BeginArray) {
        for (std::size_t slot = 0; slot < count; ++slot) {
            const JsonEvent ahead = cursor.peek();
            if (ahead == JsonEvent::EndArray) {
                if (shape.min_array_values != 0 && slot >= shape.min_array_values) {
                    break;
                }
                return err(wire_detail::wrong_length(shape, slot, false));
            }
            if (ahead == JsonEvent::Error) {
                return err(wire_syntax_error(reader));
            }
            WireRead<Unit> field = read_field(slot);
            if (!field) {
                return field;
            }
        }
        const JsonEvent close = cursor.next();
        if (close == JsonEvent::Error) {
            return err(wire_syntax_error(reader));
        }
        if (close != JsonEvent::EndArray) {
            return err(wire_detail::wrong_length(shape, count + 1, true));
        }
        reader.leave();
        return Unit{};
    }
    std::array<bool, wire_detail::kMaxKeys> seen{};
    for (;;) {
        const JsonEvent event = cursor.next();
        if (event == JsonEvent::EndObject) {
            break;
        }
        if (event != JsonEvent::Key) {
            return err(wire_syntax_error(reader));
        }
        const std::size_t slot = wire_detail::key_slot(shape, cursor.text());
        if (slot == count) {
            if (shape.refuse_undeclared) {
                return err(wire_detail::unknown_key(shape, cursor.text()));
            }
            if (!cursor.skip_rest(cursor.next())) {
                return err(wire_syntax_error(reader));
            }
            continue;
        }
        if (seen[slot]) {
            return err(wire_detail::duplicate_key(shape, slot));
        }
        seen[slot] = true;
        WireRead<Unit> field = read_field(slot);
        if (!field) {
            return field;
        }
    }
    reader.leave();
    for (std::size_t slot = 0; slot < count; ++slot) {
        if (shape.keys[slot].required && !seen[slot]) {
            return err(wire_detail::missing_key(shape, slot));
        }
    }
    return Unit{};
}

// Stores a successful read in `target`; passes a refusal on.
template <class T, class U>
WireRead<Unit> wire_assign(WireRead<T> read, U& target) {
    if (!read) {
        return err(std::move(read).error());
    }
    target = std::move(read).value();
    return Unit{};
}

// ---- Lists ---------------------------------------------------------------------------------

// Reads a JSON array at the cursor, each element with `read_element(reader)` (which returns a
// WireRead of the element), into a list in reply order. The array takes a level of the
// budget. Any other value, null included, refuses the reply; so does any refused element.
template <class F>
auto deserialize_wire_list(WireReader& reader, F&& read_element)
    -> WireRead<std::vector<typename WireReadValue<std::invoke_result_t<F&, WireReader&>>::type>> {
    using T = typename WireReadValue<std::invoke_result_t<F&, WireReader&>>::type;
    JsonCursor& cursor = reader.cursor();
    if (auto opened = open_wire_container(reader, JsonEvent::BeginArray, "a sequence"); !opened) {
        return err(std::move(opened).error());
    }
    std::vector<T> list;
    for (;;) {
        const JsonEvent ahead = cursor.peek();
        if (ahead == JsonEvent::EndArray) {
            cursor.next();
            break;
        }
        if (ahead == JsonEvent::Error) {
            return err(wire_syntax_error(reader));
        }
        auto element = read_element(reader);
        if (!element) {
            return err(std::move(element).error());
        }
        list.push_back(std::move(element).value());
    }
    reader.leave();
    return list;
}

// ---- The reply -----------------------------------------------------------------------------

// Reads a whole reply body as one value with `read_root(reader)`: white space may surround
// it and nothing else may follow. A refusal anywhere refuses the whole reply.
template <class F>
auto decode_wire_reply(std::string_view body, F&& read_root)
    -> std::invoke_result_t<F&, WireReader&> {
    WireReader reader(body);
    auto read = read_root(reader);
    if (!read) {
        return read;
    }
    if (reader.cursor().next() != JsonEvent::End) {
        return err(wire_syntax_error(reader));
    }
    return read;
}

}  // namespace morvel
