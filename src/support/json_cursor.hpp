// JsonCursor: reads one JSON text as a stream of events, pulled one at a time, without
// building anything from it.
//
// The text is cut into tokens by the JSON library's own tokenizer, so strings, escapes,
// UTF-8 and numbers follow the same strict rules as everywhere else in the program (a lone
// surrogate escape or an ill-formed UTF-8 sequence is refused, white space is the four JSON
// white-space bytes and nothing else, a byte-order mark is refused). The cursor adds the
// grammar: commas and colons, matching brackets, and nothing but white space after the
// top-level value up to the text's last byte (a NUL byte ends nothing). It keeps one bit per
// open array or object and nothing else, so a reader that skips a value nested a million
// levels deep costs no stack and keeps none of it.
//
// Every problem is reported as an Error event; the cursor then stays in the error state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace morvel {

enum class JsonEvent : std::uint8_t {
    Null,
    True,
    False,
    Unsigned,  // a non-negative integer that fits 64 bits
    Negative,  // a negative integer that fits 64 bits ("-0" included)
    Float,     // a number with a fraction or an exponent, or an integer beyond 64 bits
    String,
    Key,  // an object member's key; its colon is read with the value that follows
    BeginObject,
    EndObject,
    BeginArray,
    EndArray,
    End,  // the end of the text after the top-level value
    Error,
};

class JsonCursor {
  public:
    // `text` must outlive the cursor.
    explicit JsonCursor(std::string_view text);
    ~JsonCursor();
    JsonCursor(const JsonCursor&) = delete;
    JsonCursor& operator=(const JsonCursor&) = delete;

    // Takes the next event.
    JsonEvent next() {
        if (peeked_) {
            peeked_ = false;
            return peeked_event_;
        }
        return read();
    }
    // The event that next() will return, without taking it.
    JsonEvent peek() {
        if (!peeked_) {
            peeked_event_ = read();
            peeked_ = true;
        }
        return peeked_event_;
    }

    // Of the event taken last (or peeked): the unescaped text of a String or Key, the
    // spelling of a number as written. Valid until the next event is read.
    std::string_view text() const;
    std::uint64_t unsigned_value() const { return number_; }
    std::int64_t negative_value() const { return static_cast<std::int64_t>(number_); }

    // Takes the rest of a value whose first event was just taken: nothing for a scalar, up to
    // the matching bracket for an array or object. Keeps nothing of it. False on an error.
    bool skip_rest(JsonEvent first);

    // The description of the error, once an Error event was returned.
    const std::string& error() const { return error_; }

    // Arrays and objects open at the cursor.
    std::size_t depth() const;

  private:
    struct Lexer;
    enum class Expect : std::uint8_t {
        Value,
        ValueOrEnd,  // after "["
        KeyOrEnd,    // after "{"
        Key,         // after "," in an object
        Colon,       // after a key
        Separator,   // after a value inside an array or object
        Done,        // after the top-level value
        Failed,
    };

    JsonEvent read();
    JsonEvent fail(std::string description);
    JsonEvent after_value(JsonEvent event);
    JsonEvent close(bool object);

    std::unique_ptr<Lexer> lexer_;
    std::string error_;
    // One entry per open container: true for an object.
    std::vector<bool> open_;
    Expect expect_ = Expect::Value;
    std::uint64_t number_ = 0;  // of an Unsigned or Negative event
    bool peeked_ = false;
    JsonEvent peeked_event_ = JsonEvent::End;
};

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence", "map": the value an event starts, as type errors name it. `cursor` holds the
// event's text.
std::string json_event_description(JsonEvent event, const JsonCursor& cursor);
// The same for a value whose text (a string's unescaped text, a number's spelling) is given.
std::string json_value_description(JsonEvent event, std::string_view text);

}  // namespace morvel
