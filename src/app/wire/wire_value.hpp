// WireValue: one JSON value of a reply, kept as read, for the few places that hold a value
// before (or instead of) reading it as a record.
//
// The value is stored flat: its nodes in document order in one array, their texts in one
// pool. It is built by a loop, not by recursion, within the reply's nesting budget, and it is
// destroyed, copied and compared without recursion as well. Numbers keep their spelling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/wire/wire_reader.hpp"

namespace morvel {

enum class WireValueKind : std::uint8_t {
    Null,
    Boolean,
    Unsigned,  // a non-negative integer that fits 64 bits
    Negative,  // a negative integer that fits 64 bits
    Float,     // any other number
    String,
    Array,
    Object,
};

class WireValue;

// A handle on one node of a WireValue; valid while the value lives.
class WireValueRef {
  public:
    WireValueRef(const WireValue& value, std::uint32_t index) : value_(&value), index_(index) {}

    // The node's place in its value, to make the same handle again later.
    std::uint32_t index() const { return index_; }

    WireValueKind kind() const;
    bool is_null() const { return kind() == WireValueKind::Null; }
    bool boolean() const;
    std::uint64_t unsigned_value() const;
    std::int64_t negative_value() const;
    // A string's unescaped text, or a number's spelling.
    std::string_view text() const;
    // The key of an object member; empty for array elements and the root.
    std::string_view key() const;
    // Members of an object or elements of an array.
    std::size_t size() const;

    class Iterator {
      public:
        Iterator(const WireValue* value, std::uint32_t index) : value_(value), index_(index) {}
        WireValueRef operator*() const { return WireValueRef(*value_, index_); }
        Iterator& operator++();
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.index_ == b.index_;
        }

      private:
        const WireValue* value_;
        std::uint32_t index_;
    };
    Iterator begin() const;
    Iterator end() const;

  private:
    const WireValue* value_;
    std::uint32_t index_;
};

class WireValue {
  public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Node {
        WireValueKind kind = WireValueKind::Null;
        bool boolean = false;
        std::uint32_t size = 0;              // children of an array or object
        std::uint32_t next_sibling = kNone;  // the node after this one's subtree, in its parent
        std::uint32_t text_offset = 0;
        std::uint32_t text_size = 0;
        std::uint32_t key_offset = 0;
        std::uint32_t key_size = 0;
        std::uint64_t number = 0;  // Unsigned value, or the bits of a Negative value

        friend bool operator==(const Node&, const Node&) = default;
    };

    // null.
    WireValue();

    WireValueRef root() const { return WireValueRef(*this, 0); }
    const Node& node(std::uint32_t index) const { return nodes_[index]; }
    std::string_view pool_text(std::uint32_t offset, std::uint32_t size) const {
        return std::string_view(pool_).substr(offset, size);
    }

    friend bool operator==(const WireValue&, const WireValue&) = default;

  private:
    friend WireRead<WireValue> deserialize_wire_value(WireReader& reader);
    std::vector<Node> nodes_;
    std::string pool_;
};

// Reads one value of any JSON type at the cursor. Each array and object in it takes a level of
// the reply's nesting budget while it is read.
WireRead<WireValue> deserialize_wire_value(WireReader& reader);

// The value as compact JSON text: no white space, members in the order they were read,
// numbers as spelled, strings escaped again. Written by a loop, so any depth is safe.
std::string compact_json_text(WireValueRef value);

}  // namespace morvel
