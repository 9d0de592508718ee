// Strict reading of JSON records.
//
// A JSON text is first parsed into a small tree (JsonTree) that keeps every object member in
// the order written, duplicates included, with the byte offsets that error messages need.
// Record readers then walk the tree in reading order with the helpers below, which refuse
// unknown and duplicate keys, missing required keys, values of the wrong type, integers that
// carry a sign, fraction or exponent where none is allowed, and enumeration names that are
// not admitted.
//
// The first problem met in reading order is reported as a description followed by
// " at line L column C". Lines count from 1; the column counts the bytes of the line before
// the point where reading stopped (so a column of 0 is the start of a line). When the text
// is cut short or malformed, a record-level problem that lies before the syntax problem is
// reported first, as a reader that reads and checks in one pass would.
//
// The tree is bounded: nesting deeper than kJsonMaxDepth is refused, so readers may recurse.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace morvel {

inline constexpr std::size_t kJsonMaxDepth = 128;

// A problem with its place, as the caller sees it.
struct JsonError {
    std::string description;
    std::size_t line = 0;
    std::size_t column = 0;

    // description + " at line L column C"
    std::string text() const;

    friend bool operator==(const JsonError&, const JsonError&) = default;
};

// A problem found while reading, placed by byte offset. kJsonIncomplete marks a value that
// the text ended (or broke off) before completing; the syntax problem is reported then.
struct JsonReadError {
    std::string description;
    std::size_t offset = 0;
};
inline constexpr std::size_t kJsonIncomplete = std::numeric_limits<std::size_t>::max();

template <class T>
using JsonRead = Result<T, JsonReadError>;

enum class JsonKind : std::uint8_t {
    Absent,  // a member whose value was never read (the text broke off)
    Null,
    Boolean,
    Unsigned,  // a non-negative integer that fits 64 bits
    Negative,  // a negative integer that fits 64 bits (also "-0")
    Float,     // a number with a fraction or exponent, or an integer beyond 64 bits
    String,
    Array,
    Object,
};

class JsonTree;

// A handle on one value of a tree; cheap to copy, valid while the tree lives.
class JsonValue {
  public:
    JsonValue(const JsonTree& tree, std::uint32_t index) : tree_(&tree), index_(index) {}

    JsonKind kind() const;
    bool is_null() const { return kind() == JsonKind::Null; }
    // Arrays and objects: the closing bracket was read. Other kinds: always true.
    bool complete() const;

    bool boolean() const;
    std::uint64_t unsigned_value() const;
    std::int64_t negative_value() const;
    // The decoded text of a string value.
    std::string_view string() const;
    // The value's bytes as written (numbers keep their own spelling).
    std::string_view source() const;

    std::size_t start() const;  // offset of the first byte
    std::size_t end() const;    // offset just past the last byte

    // Members of an object or elements of an array, in written order.
    class Iterator;
    struct Children {
        const JsonTree* tree;
        std::uint32_t first;
        Iterator begin() const;
        Iterator end() const;
    };
    Children children() const;

    // Members only: the key and the offset just past its closing quote.
    std::string_view key() const;
    std::size_t key_end() const;

    const JsonTree& tree() const { return *tree_; }

  private:
    const JsonTree* tree_;
    std::uint32_t index_;
};

class JsonTree {
  public:
    // Offsets are 32-bit to keep the tree small: texts are bounded far below 4 GiB.
    struct Node {
        JsonKind kind = JsonKind::Absent;
        bool complete = true;
        bool boolean = false;
        std::uint32_t first_child = kNone;
        std::uint32_t next_sibling = kNone;
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        std::uint32_t key_end = 0;
        std::uint32_t text_offset = 0;  // decoded string text in the pool
        std::uint32_t text_size = 0;
        std::uint32_t key_offset = 0;  // decoded member key in the pool
        std::uint32_t key_size = 0;
        std::uint64_t number = 0;  // Unsigned value, or the bits of a Negative value
    };
    // Longer texts are refused as a whole.
    static constexpr std::size_t kMaxText = std::numeric_limits<std::uint32_t>::max() - 1;
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

    // Parses one JSON text. Never throws for malformed input; the tree then holds what was
    // read before the problem, and syntax_error() says what and where. The tree refers to
    // `text`, which must outlive it.
    static JsonTree parse(std::string_view text);

    bool has_root() const { return !nodes_.empty(); }
    JsonValue root() const { return JsonValue(*this, 0); }
    const std::optional<JsonReadError>& syntax_error() const { return syntax_error_; }
    std::string_view text() const { return text_; }

    // Where a reader stands after reading up to `offset` inside a record: past white space,
    // and past the record's closing brace when it follows. Record-level problems found
    // after a key or value are reported there.
    std::size_t settle(std::size_t offset) const;

    JsonError locate(const JsonReadError& error) const;

    const Node& node(std::uint32_t index) const { return nodes_[index]; }
    std::string_view pool_text(std::size_t offset, std::size_t size) const {
        return std::string_view(pool_).substr(offset, size);
    }

  private:
    friend class JsonTreeBuilder;
    std::string_view text_;
    std::vector<Node> nodes_;
    std::string pool_;
    std::optional<JsonReadError> syntax_error_;
};

class JsonValue::Iterator {
  public:
    Iterator(const JsonTree* tree, std::uint32_t index) : tree_(tree), index_(index) {}
    JsonValue operator*() const { return JsonValue(*tree_, index_); }
    Iterator& operator++() {
        index_ = tree_->node(index_).next_sibling;
        return *this;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

  private:
    const JsonTree* tree_;
    std::uint32_t index_;
};

inline JsonValue::Children JsonValue::children() const {
    return Children{tree_, tree_->node(index_).first_child};
}
inline JsonValue::Iterator JsonValue::Children::begin() const {
    return Iterator(tree, first);
}
inline JsonValue::Iterator JsonValue::Children::end() const {
    return Iterator(tree, JsonTree::kNone);
}

// ---- Helpers for record readers ----------------------------------------------------------

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string json_expected_names(std::span<const std::string_view> names);

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence", "map".
std::string json_unexpected(JsonValue value);

// "invalid type: <unexpected>, expected <expected>", placed at the end of a scalar and at
// the start of an array or object.
JsonReadError json_type_error(JsonValue value, std::string_view expected);

// An error found while reading a member's value, placed where the record's reader stands.
JsonReadError json_record_error(JsonValue value, std::string description);

// Stores a successful read in `target`; passes an error on.
template <class T, class U>
JsonRead<Unit> json_assign(JsonRead<T> read, U& target) {
    if (!read) {
        return err(std::move(read).error());
    }
    target = std::move(read).value();
    return Unit{};
}

// A value that the text broke off before completing.
inline JsonReadError json_incomplete() {
    return {{}, kJsonIncomplete};
}

JsonRead<std::string> read_json_string(JsonValue value);
JsonRead<bool> read_json_bool(JsonValue value);
// Integers without sign (unless the type is signed), fraction or exponent, within range.
// `type_name` names the type in messages ("u32").
JsonRead<std::uint64_t> read_json_unsigned(JsonValue value, std::uint64_t max,
                                           std::string_view type_name);
JsonRead<std::int64_t> read_json_signed(JsonValue value, std::int64_t min, std::int64_t max,
                                        std::string_view type_name);

template <class T>
constexpr std::string_view json_integer_type_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        return "u8";
    }
    if constexpr (std::is_same_v<T, std::uint16_t>) {
        return "u16";
    }
    if constexpr (std::is_same_v<T, std::uint32_t>) {
        return "u32";
    }
    if constexpr (std::is_same_v<T, std::uint64_t>) {
        return "u64";
    }
    if constexpr (std::is_same_v<T, std::int8_t>) {
        return "i8";
    }
    if constexpr (std::is_same_v<T, std::int16_t>) {
        return "i16";
    }
    if constexpr (std::is_same_v<T, std::int32_t>) {
        return "i32";
    }
    if constexpr (std::is_same_v<T, std::int64_t>) {
        return "i64";
    }
}

template <class T>
JsonRead<T> read_json_integer(JsonValue value) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    if constexpr (std::is_unsigned_v<T>) {
        auto r =
            read_json_unsigned(value, std::numeric_limits<T>::max(), json_integer_type_name<T>());
        if (!r) {
            return err(std::move(r).error());
        }
        return static_cast<T>(r.value());
    } else {
        auto r = read_json_signed(value, std::numeric_limits<T>::min(),
                                  std::numeric_limits<T>::max(), json_integer_type_name<T>());
        if (!r) {
            return err(std::move(r).error());
        }
        return static_cast<T>(r.value());
    }
}

// The stored names of a closed enumeration, in declared order. Specialize with
//   static constexpr std::string_view type = "Name";
//   static constexpr std::array<std::string_view, N> names{...};
template <class E>
struct JsonEnumNames;

// A string that is one of `names`: its index. Another string is an unknown variant; another
// JSON type a type error naming `enum <type_name>`.
JsonRead<std::size_t> read_json_variant(JsonValue value, std::span<const std::string_view> names,
                                        std::string_view type_name);

template <class E>
JsonRead<E> read_json_enum(JsonValue value) {
    using Names = JsonEnumNames<E>;
    auto r = read_json_variant(value, Names::names, Names::type);
    if (!r) {
        return err(std::move(r).error());
    }
    return static_cast<E>(r.value());
}

template <class E>
constexpr std::string_view json_enum_name(E value) {
    return JsonEnumNames<E>::names[static_cast<std::size_t>(value)];
}

// A record's declared keys. Aliases are further keys with the slot of the field they name;
// the first key of a slot is the field's name in messages.
struct JsonRecordKey {
    std::string_view name;
    std::uint8_t slot;
    bool required;
};
struct JsonRecordShape {
    std::string_view expecting;  // "struct Name"
    std::span<const JsonRecordKey> keys;
};

// Reads an object as a record: for each member in written order, refuses an undeclared key
// ("unknown field") and a field given twice ("duplicate field"), and otherwise calls
// `read_field(slot, value)`, which stops the walk by returning an error. At the end, the
// first required field (in declared order) that was not given is "missing field".
template <class F>
JsonRead<Unit> read_json_record(JsonValue value, const JsonRecordShape& shape, F&& read_field);

// Reads an object as a map: calls `read_entry(key, value)` for each member in written
// order. Duplicate keys are passed on like any other.
template <class F>
JsonRead<Unit> read_json_map(JsonValue value, std::string_view expecting, F&& read_entry);

// Reads an array: calls `read_element(value)` for each element in order.
template <class F>
JsonRead<Unit> read_json_array(JsonValue value, std::string_view expecting, F&& read_element);

// Parses `text` and reads its top-level value with `read_root`, reporting the first problem
// met in reading order. After the value only white space may follow.
template <class T, class F>
Result<T, JsonError> read_json_text(std::string_view text, F&& read_root);

// ---- Implementation of the templates -----------------------------------------------------

namespace json_detail {
JsonReadError unknown_field(JsonValue member, std::span<const JsonRecordKey> keys);
JsonReadError duplicate_field(JsonValue member, std::string_view name);
JsonReadError missing_field(JsonValue record, std::string_view name);
std::optional<JsonReadError> trailing_characters(const JsonTree& tree);
std::string_view slot_name(std::span<const JsonRecordKey> keys, std::uint8_t slot);
}  // namespace json_detail

template <class F>
JsonRead<Unit> read_json_record(JsonValue value, const JsonRecordShape& shape, F&& read_field) {
    if (value.kind() == JsonKind::Absent) {
        return err(json_incomplete());
    }
    if (value.kind() != JsonKind::Object) {
        return err(json_type_error(value, shape.expecting));
    }
    std::array<bool, 256> seen{};
    for (JsonValue member : value.children()) {
        const JsonRecordKey* declared = nullptr;
        for (const JsonRecordKey& k : shape.keys) {
            if (k.name == member.key()) {
                declared = &k;
                break;
            }
        }
        if (declared == nullptr) {
            return err(json_detail::unknown_field(member, shape.keys));
        }
        if (seen[declared->slot]) {
            return err(json_detail::duplicate_field(
                member, json_detail::slot_name(shape.keys, declared->slot)));
        }
        seen[declared->slot] = true;
        if (member.kind() == JsonKind::Absent) {
            return err(json_incomplete());
        }
        JsonRead<Unit> r = read_field(declared->slot, member);
        if (!r) {
            return r;
        }
    }
    if (!value.complete()) {
        return err(json_incomplete());
    }
    for (const JsonRecordKey& k : shape.keys) {
        if (k.required && !seen[k.slot]) {
            return err(
                json_detail::missing_field(value, json_detail::slot_name(shape.keys, k.slot)));
        }
    }
    return Unit{};
}

template <class F>
JsonRead<Unit> read_json_map(JsonValue value, std::string_view expecting, F&& read_entry) {
    if (value.kind() == JsonKind::Absent) {
        return err(json_incomplete());
    }
    if (value.kind() != JsonKind::Object) {
        return err(json_type_error(value, expecting));
    }
    for (JsonValue member : value.children()) {
        if (member.kind() == JsonKind::Absent) {
            return err(json_incomplete());
        }
        JsonRead<Unit> r = read_entry(member.key(), member);
        if (!r) {
            return r;
        }
    }
    if (!value.complete()) {
        return err(json_incomplete());
    }
    return Unit{};
}

template <class F>
JsonRead<Unit> read_json_array(JsonValue value, std::string_view expecting, F&& read_element) {
    if (value.kind() == JsonKind::Absent) {
        return err(json_incomplete());
    }
    if (value.kind() != JsonKind::Array) {
        return err(json_type_error(value, expecting));
    }
    for (JsonValue element : value.children()) {
        JsonRead<Unit> r = read_element(element);
        if (!r) {
            return r;
        }
    }
    if (!value.complete()) {
        return err(json_incomplete());
    }
    return Unit{};
}

template <class T, class F>
Result<T, JsonError> read_json_text(std::string_view text, F&& read_root) {
    const JsonTree tree = JsonTree::parse(text);
    const auto& syntax = tree.syntax_error();
    if (!tree.has_root()) {
        return err(tree.locate(*syntax));
    }
    JsonRead<T> read = read_root(tree.root());
    if (syntax) {
        if (!read.ok() && read.error().offset <= syntax->offset) {
            return err(tree.locate(read.error()));
        }
        return err(tree.locate(*syntax));
    }
    if (!read.ok()) {
        return err(tree.locate(read.error()));
    }
    if (auto trailing = json_detail::trailing_characters(tree)) {
        return err(tree.locate(*trailing));
    }
    return std::move(read).value();
}

}  // namespace morvel
