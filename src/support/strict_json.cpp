/*
 * Turns JSON text into a flat tree of nodes and reads typed values out of it. The nlohmann SAX
 * parser pulls the text through CountingIterator and reports tokens to JsonTreeBuilder, which
 * appends nodes in reading order, links them by index and puts decoded strings into one shared
 * pool. When parsing stops early, the nodes read so far stay and the builder words the problem
 * from its own state. The read functions then check a JsonValue and return either the value or an
 * error with a byte offset, which JsonTree::locate turns into line and column.
 */
#include "support/strict_json.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>

#include "support/json_cursor.hpp"
#include "support/json_writer.hpp"

namespace morvel {

std::string JsonError::text() const {
    return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// ---- Values --------------------------------------------------------------------------------

JsonKind JsonValue::kind() const {
    return tree_->node(index_).kind;
}
bool JsonValue::complete() const {
    return tree_->node(index_).complete;
}
bool JsonValue::boolean() const {
    return tree_->node(index_).boolean;
}
// Meaningful for Unsigned only: a Negative node keeps its bits in the same field, and other kinds
// leave it 0.
std::uint64_t JsonValue::unsigned_value() const {
    return tree_->node(index_).number;
}
// Undoes the cast made in number_integer: -5 is stored as 2^64 - 5 and comes back as -5.
std::int64_t JsonValue::negative_value() const {
    return static_cast<std::int64_t>(tree_->node(index_).number);
}
// The view points into the tree's pool and ends with the tree. Kinds other than String have size 0
// and give an empty view.
std::string_view JsonValue::string() const {
    const auto& n = tree_->node(index_);
    return tree_->pool_text(n.text_offset, n.text_size);
}
std::string_view JsonValue::source() const {
    const auto& n = tree_->node(index_);
    return tree_->text().substr(n.start, n.end - n.start);
}
std::size_t JsonValue::start() const {
    return tree_->node(index_).start;
}
std::size_t JsonValue::end() const {
    return tree_->node(index_).end;
}
std::string_view JsonValue::key() const {
    const auto& n = tree_->node(index_);
    return tree_->pool_text(n.key_offset, n.key_size);
}
std::size_t JsonValue::key_end() const {
    return tree_->node(index_).key_end;
}

// ---- Parsing -------------------------------------------------------------------------------

namespace {

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skip_space(std::string_view text, std::size_t at) {
    while (at < text.size() && is_json_space(text[at])) {
        ++at;
    }
    return at;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// End of the number token that starts at `at`, by the JSON number grammar.
std::size_t number_end(std::string_view text, std::size_t at) {
    // Works on an accepted number and stops where the grammar does: "-1.5e3," ends at 6, before
    // the comma, and "012" ends after its first zero.
    const auto n = text.size();
    if (at < n && text[at] == '-') {
        ++at;
    }
    if (at < n && text[at] == '0') {
        ++at;
    } else {
        while (at < n && is_digit(text[at])) {
            ++at;
        }
    }
    // A point belongs to the number only when a digit follows it.
    if (at + 1 < n && text[at] == '.' && is_digit(text[at + 1])) {
        ++at;
        while (at < n && is_digit(text[at])) {
            ++at;
        }
    }
    if (at < n && (text[at] == 'e' || text[at] == 'E')) {
        // Looks ahead with a second index, so that an exponent without digits leaves the end
        // before the "e".
        std::size_t e = at + 1;
        if (e < n && (text[e] == '+' || text[e] == '-')) {
            ++e;
        }
        if (e < n && is_digit(text[e])) {
            while (e < n && is_digit(text[e])) {
                ++e;
            }
            at = e;
        }
    }
    return at;
}

// Offsets and pool positions fit: texts are at most JsonTree::kMaxText bytes long.
std::uint32_t u32(std::size_t value) {
    return static_cast<std::uint32_t>(value);
}

// Input iterator that records how far the parser has pulled the text. The parser reads no
// further than the end of the token it reports, except for numbers, where it reads one byte
// ahead; number ends are therefore found from the text itself.
class CountingIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Copies share `pulled`, so the builder sees the progress whichever copy the parser advances.
    CountingIterator(const char* at, const char** pulled) : at_(at), pulled_(pulled) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        // The recorded place is one past the byte just read, which makes it the end offset of a
        // token that ends with that byte.
        ++at_;
        *pulled_ = at_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const CountingIterator& a, const CountingIterator& b) {
        return a.at_ == b.at_;
    }

  private:
    const char* at_;
    const char** pulled_;
};

}  // namespace

// Receives the parser's callbacks, one for each token except separators, and stops the parse by
// returning false. A container's node is added before its children, so the root is node 0. For
// `{"a":1}` the object gets 0 to 7, the key ends at 4, and the value, held in the same node as the
// key, gets 5 to 6.
class JsonTreeBuilder {
  public:
    using json = nlohmann::json;

    JsonTreeBuilder(JsonTree& tree, const char* begin)
        : tree_(tree), begin_(begin), pulled_(begin) {}
    const char** pulled() { return &pulled_; }

    // What the parser waits for next, as far as the reported tokens tell.
    enum class Expect : std::uint8_t {
        Value,          // a value (top level, after ":" or after "," in an array)
        ValueOrClose,   // after "["
        KeyOrClose,     // after "{"
        Key,            // after "," in an object
        Colon,          // after a key
        CommaOrBrace,   // after a member's value
        CommaOrBracket  // after an element
    };

    // A literal ends with the last byte the parser has read, so consumed() is its exact end.
    bool null() { return scalar(JsonKind::Null, consumed()); }
    bool boolean(bool b) {
        auto& n = add_value(JsonKind::Boolean, token_start(), consumed());
        n.boolean = b;
        return done_value();
    }
    // The parser calls this for integers written with a minus sign; the bits are kept in the
    // unsigned field.
    bool number_integer(json::number_integer_t v) {
        const std::size_t s = token_start();
        // consumed() would be one byte too far here, because the parser has to look past a number
        // to see that it is over.
        auto& n = add_value(JsonKind::Negative, s, number_end(text(), s));
        n.number = static_cast<std::uint64_t>(v);
        return done_value();
    }
    bool number_unsigned(json::number_unsigned_t v) {
        const std::size_t s = token_start();
        auto& n = add_value(JsonKind::Unsigned, s, number_end(text(), s));
        n.number = v;
        return done_value();
    }
    // The converted value is dropped and only the spelling is kept through the offsets. Integers
    // too large for 64 bits arrive here as well, which is_big_integer relies on.
    bool number_float(json::number_float_t, const json::string_t&) {
        const std::size_t s = token_start();
        add_value(JsonKind::Float, s, number_end(text(), s));
        return done_value();
    }
    bool string(json::string_t& s) {
        const std::size_t start = token_start();
        // Taken before the append, so the decoded text occupies the pool from this offset on.
        // Decoding never lengthens a string, so pool offsets stay within 32 bits as the text's own
        // do.
        const std::size_t offset = tree_.pool_.size();
        tree_.pool_ += s;
        auto& n = add_value(JsonKind::String, start, consumed());
        n.text_offset = u32(offset);
        n.text_size = u32(s.size());
        return done_value();
    }
    bool binary(json::binary_t&) { return false; }

    bool start_object(std::size_t) { return open(JsonKind::Object, Expect::KeyOrClose); }
    bool start_array(std::size_t) { return open(JsonKind::Array, Expect::ValueOrClose); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Creates the member's node already at its key, with kind Absent. The value later fills the
    // same node; if the text breaks off first, the node stays Absent and readers answer with
    // json_incomplete().
    bool key(json::string_t& k) {
        const std::size_t offset = tree_.pool_.size();
        tree_.pool_ += k;
        const std::size_t end = consumed();
        // These offsets are those of the key for now; add_value replaces them with the value's.
        const std::uint32_t index = link(token_start(), end);
        auto& n = tree_.nodes_[index];
        n.kind = JsonKind::Absent;
        n.key_end = u32(end);
        n.key_offset = u32(offset);
        n.key_size = u32(k.size());
        pending_member_ = index;
        last_end_ = end;
        expect_ = Expect::Colon;
        return true;
    }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) {
        fail(describe_syntax_error(position, ex));
        return false;
    }

    void fail(JsonReadError e) {
        // The first problem is kept, and a later one cannot replace it.
        if (!tree_.syntax_error_) {
            tree_.syntax_error_ = std::move(e);
        }
    }

    std::size_t root_end() const { return tree_.nodes_.empty() ? 0 : tree_.nodes_[0].end; }

  private:
    std::string_view text() const { return tree_.text_; }
    std::size_t consumed() const { return static_cast<std::size_t>(pulled_ - begin_); }

    // Start of the token just reported: past white space and the separator before it.
    std::size_t token_start() const {
        // The parser does not report separators, so the one between two tokens is stepped over
        // here. In `[1, 2]` the first element ends at 2; skipping the comma and the space gives 4
        // as the start of the next. This must run before last_end_ moves on.
        std::size_t at = skip_space(text(), last_end_);
        if (at < text().size() && (text()[at] == ':' || text()[at] == ',')) {
            at = skip_space(text(), at + 1);
        }
        return at;
    }

    // Places a new node: the pending member's value, the next array element, or the root.
    std::uint32_t link(std::size_t start, std::size_t end) {
        const auto index = static_cast<std::uint32_t>(tree_.nodes_.size());
        // May move all nodes in memory, so references to them are taken only afterwards.
        tree_.nodes_.emplace_back();
        auto& n = tree_.nodes_.back();
        n.start = u32(start);
        n.end = u32(end);
        // The first child is hung on the parent and later ones on the sibling before them.
        // Remembering the last child makes each append a constant step and keeps the written
        // order.
        if (!open_.empty()) {
            Open& parent = open_.back();
            if (parent.last_child == JsonTree::kNone) {
                tree_.nodes_[parent.index].first_child = index;
            } else {
                tree_.nodes_[parent.last_child].next_sibling = index;
            }
            parent.last_child = index;
        }
        return index;
    }

    // Gives a value its node: the one its key has made, or a new one. The returned reference holds
    // only until the next node is added, so callers fill it at once.
    JsonTree::Node& add_value(JsonKind kind, std::size_t start, std::size_t end) {
        std::uint32_t index;
        if (pending_member_ != JsonTree::kNone) {
            index = pending_member_;
            pending_member_ = JsonTree::kNone;
            tree_.nodes_[index].start = u32(start);
            tree_.nodes_[index].end = u32(end);
        } else {
            index = link(start, end);
        }
        auto& n = tree_.nodes_[index];
        n.kind = kind;
        last_end_ = end;
        return n;
    }

    bool scalar(JsonKind kind, std::size_t end) {
        add_value(kind, token_start(), end);
        return done_value();
    }

    // Sets what may follow a finished value, which depends on the container around it. close()
    // must therefore pop its own container before calling this.
    bool done_value() {
        if (open_.empty()) {
            expect_ = Expect::Value;
        } else {
            expect_ = tree_.nodes_[open_.back().index].kind == JsonKind::Object
                          ? Expect::CommaOrBrace
                          : Expect::CommaOrBracket;
        }
        return true;
    }

    bool open(JsonKind kind, Expect next) {
        const std::size_t end = consumed();
        // 128 containers may be open at once; the 129th is refused, with the offset just past its
        // bracket.
        if (open_.size() >= kJsonMaxDepth) {
            fail({"recursion limit exceeded", end});
            return false;
        }
        // The opening bracket is one byte long and was the last byte read, so the start is one
        // before the end.
        auto& n = add_value(kind, end - 1, end);
        // Stays false if the text breaks off inside, which is how readers tell a cut container
        // from a finished one.
        n.complete = false;
        // add_value returns a reference, so the index is recovered from its distance to the first
        // node.
        open_.push_back(
            Open{static_cast<std::uint32_t>(&n - tree_.nodes_.data()), JsonTree::kNone});
        expect_ = next;
        return true;
    }

    // The parser reports an end only for a container it has opened, so the stack is not empty
    // here.
    bool close() {
        const std::size_t end = consumed();
        auto& n = tree_.nodes_[open_.back().index];
        n.end = u32(end);
        n.complete = true;
        open_.pop_back();
        last_end_ = end;
        return done_value();
    }

    bool in_array() const {
        return !open_.empty() && tree_.nodes_[open_.back().index].kind == JsonKind::Array;
    }

    // Names a syntax problem from the parser's state and the text at the offending token.
    JsonReadError describe_syntax_error(std::size_t position,
                                        const nlohmann::detail::exception& ex) {
        const std::string_view t = text();
        // A position beyond the text means that the parser ran into the end; it is clamped for use
        // as an offset.
        const std::size_t stopped = std::min(position, t.size());
        Expect expect = expect_;
        // expect_ knows only reported tokens. If the separator it waits for is there, the problem
        // lies after it, so both the expectation and the place move on. In `[1,]` the comma at 2
        // turns CommaOrBracket into Value, and the bracket at 3 becomes the offending byte.
        std::size_t at = skip_space(t, last_end_);
        bool after_comma = false;
        if (at < t.size()) {
            const char c = t[at];
            if ((expect == Expect::Colon && c == ':') ||
                (expect == Expect::CommaOrBracket && c == ',') ||
                (expect == Expect::CommaOrBrace && c == ',')) {
                expect = expect == Expect::Colon          ? Expect::Value
                         : expect == Expect::CommaOrBrace ? Expect::Key
                                                          : Expect::Value;
                after_comma = c == ',';
                at = skip_space(t, at + 1);
            }
        }
        // Nothing is left, so the expectation alone picks the message: `[1` was cut in a list,
        // `[1,` before a value, and `{"a"` in an object.
        if (at >= t.size()) {
            switch (expect) {
                case Expect::Value:
                    return {"EOF while parsing a value", t.size()};
                case Expect::ValueOrClose:
                case Expect::CommaOrBracket:
                    return {"EOF while parsing a list", t.size()};
                default:
                    return {"EOF while parsing an object", t.size()};
            }
        }
        const char c = t[at];
        switch (expect) {
            case Expect::Colon:
                // Offsets point just past the offending byte, so that the column counts this byte
                // too.
                return {"expected `:`", at + 1};
            case Expect::CommaOrBrace:
                return {"expected `,` or `}`", at + 1};
            case Expect::CommaOrBracket:
                return {"expected `,` or `]`", at + 1};
            case Expect::Key:
            case Expect::KeyOrClose:
                // A quote where a key is due means that the key's string itself is malformed.
                if (c == '"') {
                    return string_error(position, ex);
                }
                // Only after a comma is a closing brace wrong here; after "{" it would end an
                // empty object.
                if (c == '}' && expect == Expect::Key) {
                    return {"trailing comma", at + 1};
                }
                return {"key must be a string", at + 1};
            case Expect::Value:
            case Expect::ValueOrClose:
                break;
        }
        if (c == '"') {
            return string_error(position, ex);
        }
        // The token starts like a number, so either the text ended within it or the number is bad.
        if (c == '-' || is_digit(c)) {
            if (position > t.size()) {
                return {"EOF while parsing a value", t.size()};
            }
            // Id 406 is the parser's error for a number whose value overflows, such as 1e999.
            if (ex.id == 406) {
                return {"number out of range", stopped};
            }
            return {"invalid number", stopped};
        }
        // The first letter of true, false or null: cut short it counts as the end of the text,
        // otherwise as a misspelt word.
        if (c == 't' || c == 'f' || c == 'n') {
            if (position > t.size()) {
                return {"EOF while parsing a value", t.size()};
            }
            return {"expected ident", stopped};
        }
        // Reached for `[1,]` with offset 4. In `{"a":]` no comma comes before the bracket, so the
        // general message below applies.
        if (c == ']' && after_comma && in_array()) {
            return {"trailing comma", at + 1};
        }
        return {"expected value", at + 1};
    }

    // Sorts string problems by words in the parser's own message, since they carry no finer code.
    // A wording that matches none of them keeps the general "invalid string".
    JsonReadError string_error(std::size_t position, const nlohmann::detail::exception& ex) {
        const std::string_view t = text();
        if (position > t.size()) {
            return {"EOF while parsing a string", t.size()};
        }
        const std::string_view what = ex.what();
        std::string description = "invalid string";
        if (what.find("control character") != std::string_view::npos) {
            description = "control character (\\u0000-\\u001F) found while parsing a string";
        } else if (what.find("surrogate") != std::string_view::npos) {
            description = "lone surrogate in hex escape";
        } else if (what.find("UTF-8") != std::string_view::npos) {
            description = "invalid unicode code point";
        } else if (what.find("\\u' must be followed") != std::string_view::npos ||
                   what.find("after backslash") != std::string_view::npos) {
            description = "invalid escape";
        }
        return {std::move(description), position};
    }

    // A container still being read: its node, and its latest child, which is kNone while it is
    // empty.
    struct Open {
        std::uint32_t index;
        std::uint32_t last_child;
    };

    JsonTree& tree_;
    const char* begin_;
    const char* pulled_;
    // End of the last reported token, from which token_start() and the error description search
    // on.
    std::size_t last_end_ = 0;
    // Serves the wording of syntax errors only; the parser enforces the grammar itself.
    Expect expect_ = Expect::Value;
    // Node of a key whose value has not come yet, or kNone.
    std::uint32_t pending_member_ = JsonTree::kNone;
    // The containers around the current place, outermost first; the last one is the parent of the
    // next node.
    std::vector<Open> open_;
};

JsonTree JsonTree::parse(std::string_view text) {
    JsonTree tree;
    tree.text_ = text;
    // A byte-order mark is not JSON; the parser would skip it, so it is refused here.
    if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xEF) {
        tree.syntax_error_ = JsonReadError{"expected value", 1};
        return tree;
    }
    // Checked before parsing, because every offset is narrowed to 32 bits without a further check.
    if (text.size() > kMaxText) {
        tree.syntax_error_ = JsonReadError{"JSON text too large", 0};
        return tree;
    }
    JsonTreeBuilder builder(tree, text.data());
    const char* begin = text.data();
    CountingIterator first(begin, builder.pulled());
    // The end iterator is only compared and never advanced, so it does not disturb the shared
    // count.
    CountingIterator last(begin + text.size(), builder.pulled());
    try {
        // Not strict, so the parser stops after the first value. Text behind it is left to
        // trailing_characters(), and a problem within the record is reported before it.
        nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                                  /*strict=*/false);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        builder.fail({"invalid JSON", text.size()});
    }
    return tree;
}

// Steps over one closing brace at most. In `{"a":1 }` the value ends at 6; the space leads to 7
// and the brace to 8.
std::size_t JsonTree::settle(std::size_t offset) const {
    std::size_t at = skip_space(text_, offset);
    if (at < text_.size() && text_[at] == '}') {
        ++at;
    }
    return at;
}

JsonError JsonTree::locate(const JsonReadError& error) const {
    // The clamp also brings kJsonIncomplete, the largest size_t, down to the end of the text.
    const std::size_t offset = std::min(error.offset, text_.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    // Only line feeds before the offset count. With a line feed at 1 and offset 5, the line is 2,
    // its start 2 and the column 3; an offset right after a line feed gives column 0.
    const std::string_view before = text_.substr(0, offset);
    for (std::size_t i = before.find('\n'); i != std::string_view::npos;
         i = before.find('\n', i + 1)) {
        ++line;
        line_start = i + 1;
    }
    return JsonError{error.description, line, offset - line_start};
}

// ---- Helpers for record readers ----------------------------------------------------------

std::string json_expected_names(std::span<const std::string_view> names) {
    std::string out;
    // Two names are joined by "or"; one stands alone, more become a list after "one of", and none
    // gives an empty text.
    if (names.size() == 2) {
        out.append("`").append(names[0]).append("` or `").append(names[1]).append("`");
        return out;
    }
    if (names.size() > 2) {
        out = "one of ";
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out.append("`").append(names[i]).append("`");
    }
    return out;
}

std::string json_unexpected(JsonValue value) {
    switch (value.kind()) {
        case JsonKind::Absent:
        case JsonKind::Null:
            return json_value_description(JsonEvent::Null, {});
        case JsonKind::Boolean:
            return json_value_description(value.boolean() ? JsonEvent::True : JsonEvent::False,
                                          {});
        case JsonKind::Unsigned:
            // Numbers are quoted as written in the text, whereas strings below are quoted in
            // decoded form.
            return json_value_description(JsonEvent::Unsigned, value.source());
        case JsonKind::Negative:
            return json_value_description(JsonEvent::Negative, value.source());
        case JsonKind::Float:
            return json_value_description(JsonEvent::Float, value.source());
        case JsonKind::String:
            return json_value_description(JsonEvent::String, value.string());
        case JsonKind::Array:
            return json_value_description(JsonEvent::BeginArray, {});
        case JsonKind::Object:
            return json_value_description(JsonEvent::BeginObject, {});
    }
    return "value";
}

JsonReadError json_type_error(JsonValue value, std::string_view expected) {
    // The value never came, so the problem is the broken text. The incomplete mark lies beyond any
    // real offset, which lets read_json_text prefer the syntax error.
    if (value.kind() == JsonKind::Absent) {
        return json_incomplete();
    }
    // A container is refused at its opening bracket, before its content is looked at. Its start
    // thus comes before a syntax error inside it, and the type error is the one reported.
    const bool container = value.kind() == JsonKind::Array || value.kind() == JsonKind::Object;
    return {"invalid type: " + json_unexpected(value) + ", expected " + std::string(expected),
            container ? value.start() : value.end()};
}

JsonReadError json_record_error(JsonValue value, std::string description) {
    // A description of the whole value makes sense only once it was read to its end; before that,
    // the syntax error has precedence.
    if (value.kind() == JsonKind::Absent || !value.complete()) {
        return json_incomplete();
    }
    return {std::move(description), value.tree().settle(value.end())};
}

JsonRead<std::string> read_json_string(JsonValue value) {
    if (value.kind() != JsonKind::String) {
        return err(json_type_error(value, "a string"));
    }
    // Copied out of the pool, so the result outlives the tree.
    return std::string(value.string());
}

JsonRead<bool> read_json_bool(JsonValue value) {
    if (value.kind() != JsonKind::Boolean) {
        return err(json_type_error(value, "a boolean"));
    }
    return value.boolean();
}

namespace {
// For numbers that are integers but do not fit the type; json_type_error covers values of another
// sort.
JsonReadError invalid_integer(JsonValue value, std::string_view type_name) {
    return {"invalid value: " + json_unexpected(value) + ", expected " + std::string(type_name),
            value.end()};
}
// A Float without point or exponent is an integer beyond 64 bits. So 18446744073709551616 is an
// invalid value, while 1.0 is an invalid type.
bool is_big_integer(JsonValue value) {
    return value.kind() == JsonKind::Float &&
           value.source().find_first_of(".eE") == std::string_view::npos;
}
}  // namespace

JsonRead<std::uint64_t> read_json_unsigned(JsonValue value, std::uint64_t max,
                                           std::string_view type_name) {
    switch (value.kind()) {
        case JsonKind::Unsigned:
            if (value.unsigned_value() > max) {
                return err(invalid_integer(value, type_name));
            }
            return value.unsigned_value();
        // Any minus sign is refused here, even that of "-0".
        case JsonKind::Negative:
            return err(invalid_integer(value, type_name));
        default:
            if (is_big_integer(value)) {
                return err(invalid_integer(value, type_name));
            }
            return err(json_type_error(value, type_name));
    }
}

// Expects min <= 0 <= max: a number without a sign is tested against max only, and one with a
// minus sign against min only. For i8, 200 fails against 127 and -129 against -128, while "-0"
// reads as 0.
JsonRead<std::int64_t> read_json_signed(JsonValue value, std::int64_t min, std::int64_t max,
                                        std::string_view type_name) {
    switch (value.kind()) {
        case JsonKind::Unsigned:
            // Compared as unsigned before the cast, so values of 2^63 and more are refused and do
            // not turn negative.
            if (value.unsigned_value() > static_cast<std::uint64_t>(max)) {
                return err(invalid_integer(value, type_name));
            }
            return static_cast<std::int64_t>(value.unsigned_value());
        case JsonKind::Negative:
            if (value.negative_value() < min) {
                return err(invalid_integer(value, type_name));
            }
            return value.negative_value();
        default:
            if (is_big_integer(value)) {
                return err(invalid_integer(value, type_name));
            }
            return err(json_type_error(value, type_name));
    }
}

JsonRead<std::size_t> read_json_variant(JsonValue value, std::span<const std::string_view> names,
                                        std::string_view type_name) {
    if (value.kind() != JsonKind::String) {
        return err(json_type_error(value, "enum " + std::string(type_name)));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Names must match byte for byte. The index is the result, and read_json_enum casts it to
        // the enumeration, so the names must stand in the order of the enumerators' values,
        // counted from 0.
        if (names[i] == value.string()) {
            return i;
        }
    }
    return err(JsonReadError{"unknown variant `" + std::string(value.string()) + "`, expected " +
                                 json_expected_names(names),
                             value.end()});
}

namespace json_detail {

// Lists the declared keys, aliases included, in their declared order. The place follows the key,
// since the member's value plays no part in the refusal.
JsonReadError unknown_field(JsonValue member, std::span<const JsonRecordKey> keys) {
    std::vector<std::string_view> names;
    names.reserve(keys.size());
    for (const auto& k : keys) {
        names.push_back(k.name);
    }
    std::string description = "unknown field `" + std::string(member.key()) + "`, expected ";
    description += names.empty() ? std::string("nothing") : json_expected_names(names);
    return {std::move(description), member.tree().settle(member.key_end())};
}

// `name` is the field's own name, so a field repeated through an alias is reported under that name
// and not as written.
JsonReadError duplicate_field(JsonValue member, std::string_view name) {
    return {"duplicate field `" + std::string(name) + "`", member.tree().settle(member.key_end())};
}

JsonReadError missing_field(JsonValue record, std::string_view name) {
    // A missing field is known only once the record has closed, so the place is just past its
    // brace.
    return {"missing field `" + std::string(name) + "`", record.end()};
}

// Needs a tree with a root. For `{} x` the root ends at 2, the stray byte is at 3, and the offset
// past it is 4.
std::optional<JsonReadError> trailing_characters(const JsonTree& tree) {
    const std::size_t root_end = tree.root().end();
    const std::size_t at = skip_space(tree.text(), root_end);
    if (at < tree.text().size()) {
        return JsonReadError{"trailing characters", at + 1};
    }
    return std::nullopt;
}

std::string_view slot_name(std::span<const JsonRecordKey> keys, std::uint8_t slot) {
    // The first key with the slot wins, so a field's own name must be declared before its aliases.
    // A slot without a key gives an empty view.
    for (const auto& k : keys) {
        if (k.slot == slot) {
            return k.name;
        }
    }
    return {};
}

}  // namespace json_detail

}  // namespace morvel
