/*
 * Builds a JSON value as a flat array of nodes plus one text pool, walks it through handles, and
 * writes it back as compact text. deserialize_wire_value appends nodes in document order and links
 * siblings by index, which is what the iterators follow. Handles hold a pointer to the value and
 * an index, so their texts are views into its pool. Both the builder and the writer keep an
 * explicit stack of open containers in place of recursion.
 */
#include "app/wire/wire_value.hpp"

#include "support/json_writer.hpp"

namespace morvel {

WireValueKind WireValueRef::kind() const {
    return value_->node(index_).kind;
}
bool WireValueRef::boolean() const {
    return value_->node(index_).boolean;
}
std::uint64_t WireValueRef::unsigned_value() const {
    return value_->node(index_).number;
}
// Undoes the cast made when the node was stored, where the signed number was kept as its unsigned
// bits.
std::int64_t WireValueRef::negative_value() const {
    return static_cast<std::int64_t>(value_->node(index_).number);
}
std::string_view WireValueRef::text() const {
    const auto& n = value_->node(index_);
    return value_->pool_text(n.text_offset, n.text_size);
}
std::string_view WireValueRef::key() const {
    const auto& n = value_->node(index_);
    return value_->pool_text(n.key_offset, n.key_size);
}
std::size_t WireValueRef::size() const {
    return value_->node(index_).size;
}
// The sibling link jumps over the whole subtree of the current node; after the last child it is
// kNone, which equals end().
WireValueRef::Iterator& WireValueRef::Iterator::operator++() {
    index_ = value_->node(index_).next_sibling;
    return *this;
}
// Nodes are in document order, so a first child directly follows its parent. The size test matters
// because the node after an empty container or a plain value belongs to something else, or does
// not exist.
WireValueRef::Iterator WireValueRef::begin() const {
    return Iterator(value_, size() == 0 ? WireValue::kNone : index_ + 1);
}
WireValueRef::Iterator WireValueRef::end() const {
    return Iterator(value_, WireValue::kNone);
}

// One default node makes the value null and gives root() a node 0 to refer to.
WireValue::WireValue() : nodes_(1) {}

namespace {
std::uint32_t u32(std::size_t value) {
    return static_cast<std::uint32_t>(value);
}
}  // namespace

// Each pass of the loop handles one value, with its key if it has one, or one closing event. For
// {"a":1} the pool becomes "a1": node 0 is the object with size 1, and node 1 has its key at
// offset 0 and its text at offset 1.
WireRead<WireValue> deserialize_wire_value(WireReader& reader) {
    JsonCursor& cursor = reader.cursor();
    WireValue value;
    // Drops the null node made by the constructor, so that the value read becomes node 0, the
    // root.
    value.nodes_.clear();
    // The open arrays and objects, innermost last, each with its last child so far.
    struct Open {
        // Indexes, not pointers, because nodes_ may move its elements as it grows.
        std::uint32_t index;
        std::uint32_t last_child;
    };
    std::vector<Open> open;
    std::string_view key;
    std::uint32_t key_offset = 0;
    std::uint32_t key_size = 0;
    do {
        JsonEvent event = cursor.next();
        // The key's text goes into the pool before the cursor moves on to the value, whose node
        // then records where it lies.
        if (event == JsonEvent::Key) {
            key_offset = u32(value.pool_.size());
            key = cursor.text();
            key_size = u32(key.size());
            value.pool_ += key;
            event = cursor.next();
        }
        if (event == JsonEvent::EndObject || event == JsonEvent::EndArray) {
            // A closing event with nothing open here means that no value was found where one was
            // due.
            if (open.empty()) {
                return err(wire_type_error(reader, event, "a value"));
            }
            open.pop_back();
            reader.leave();
            // In a do-while loop this goes to the condition, so closing the outermost container
            // ends the read.
            continue;
        }
        WireValue::Node node;
        node.key_offset = key_offset;
        node.key_size = key_size;
        // Cleared after use, so that array elements, which have no Key event, do not inherit the
        // key of an earlier member.
        key_offset = 0;
        key_size = 0;
        switch (event) {
            case JsonEvent::Null:
                break;
            case JsonEvent::True:
            case JsonEvent::False:
                node.kind = WireValueKind::Boolean;
                node.boolean = event == JsonEvent::True;
                break;
            case JsonEvent::Unsigned:
                node.kind = WireValueKind::Unsigned;
                node.number = cursor.unsigned_value();
                break;
            case JsonEvent::Negative:
                node.kind = WireValueKind::Negative;
                node.number = static_cast<std::uint64_t>(cursor.negative_value());
                break;
            case JsonEvent::Float:
                node.kind = WireValueKind::Float;
                break;
            case JsonEvent::String:
                node.kind = WireValueKind::String;
                break;
            case JsonEvent::BeginObject:
            case JsonEvent::BeginArray:
                if (auto entered = reader.enter(); !entered) {
                    return err(std::move(entered).error());
                }
                node.kind =
                    event == JsonEvent::BeginObject ? WireValueKind::Object : WireValueKind::Array;
                break;
            default:
                return err(wire_syntax_error(reader));
        }
        // Only numbers and strings reach the pool; a number is stored as spelled, besides its
        // integer value where it has one.
        if (event != JsonEvent::Null && event != JsonEvent::True && event != JsonEvent::False &&
            event != JsonEvent::BeginObject && event != JsonEvent::BeginArray) {
            const std::string_view text = cursor.text();
            node.text_offset = u32(value.pool_.size());
            node.text_size = u32(text.size());
            value.pool_ += text;
        }
        const std::uint32_t index = u32(value.nodes_.size());
        value.nodes_.push_back(node);
        if (!open.empty()) {
            // Links the new node into its parent. In [10,[20],30] the nodes 1, 2 and 4 are the
            // children of node 0: node 1 links to 2, node 2 links past its own child to 4, and
            // node 3 keeps kNone.
            Open& parent = open.back();
            ++value.nodes_[parent.index].size;
            if (parent.last_child != WireValue::kNone) {
                value.nodes_[parent.last_child].next_sibling = index;
            }
            parent.last_child = index;
        }
        // Comes after the linking, since pushing to `open` may invalidate the `parent` reference.
        if (event == JsonEvent::BeginObject || event == JsonEvent::BeginArray) {
            open.push_back(Open{index, WireValue::kNone});
        }
    } while (!open.empty());
    return value;
}

// The stack holds one entry per container still to be closed, with the position of its next child.
// `write` emits a plain value whole but only the opening bracket of a container; the loop adds the
// commas, the children and the closing bracket.
std::string compact_json_text(WireValueRef value) {
    struct Open {
        WireValueRef::Iterator next;
        WireValueRef::Iterator end;
        bool object;
        bool first;
    };
    std::string out;
    std::vector<Open> open;
    const auto write = [&](WireValueRef node) {
        // The innermost open container is the node's parent here, so this must run before a
        // container node pushes itself.
        if (!open.empty() && open.back().object) {
            append_json_quoted(out, node.key());
            out += ':';
        }
        switch (node.kind()) {
            case WireValueKind::Null:
                out += "null";
                break;
            case WireValueKind::Boolean:
                out += node.boolean() ? "true" : "false";
                break;
            case WireValueKind::Unsigned:
            case WireValueKind::Negative:
            case WireValueKind::Float:
                out += node.text();
                break;
            case WireValueKind::String:
                append_json_quoted(out, node.text());
                break;
            case WireValueKind::Array:
            case WireValueKind::Object: {
                const bool object = node.kind() == WireValueKind::Object;
                out += object ? '{' : '[';
                open.push_back({node.begin(), node.end(), object, true});
                break;
            }
        }
    };
    write(value);
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next == top.end) {
            out += top.object ? '}' : ']';
            open.pop_back();
            continue;
        }
        const WireValueRef child = *top.next;
        // The position and the comma flag are updated before `write`, which may push to `open` and
        // leave `top` dangling.
        ++top.next;
        if (!top.first)
            out += ',';
        top.first = false;
        write(child);
    }
    return out;
}

}  // namespace morvel
