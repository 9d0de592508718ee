/*
 * Turns the tokenizer's flat run of tokens into checked JSON events. read() is a state machine:
 * expect_ says what may come next, open_ remembers which kind of bracket encloses the cursor, and
 * commas and colons are consumed inside its loop without producing an event. Values and closing
 * brackets pass through after_value(), which picks the next state, and fail() moves to a final
 * state.
 */
#include "support/json_cursor.hpp"

#include <nlohmann/json.hpp>

#include "support/json_writer.hpp"

namespace morvel {

namespace {
using Tokenizer =
    nlohmann::detail::lexer<nlohmann::json, nlohmann::detail::iterator_input_adapter<const char*>>;
using Token = Tokenizer::token_type;
}  // namespace

struct JsonCursor::Lexer {
    explicit Lexer(std::string_view text)
        : tokens(nlohmann::detail::input_adapter(text.data(), text.data() + text.size())),
          size(text.size()) {}
    // The tokenizer also ends the text at a NUL byte, as if it were a C string; such an end
    // comes before the last byte has been read.
    bool at_nul_byte() const { return tokens.get_position().chars_read_total <= size; }
    Tokenizer tokens;
    // Compared with the count of characters read, which includes the read that finds the end. For
    // "1" alone the end is read number 2, beyond size 1; for "1" followed by a NUL byte the NUL is
    // also read number 2, but size is 2.
    std::size_t size;
};

JsonCursor::JsonCursor(std::string_view text) : lexer_(std::make_unique<Lexer>(text)) {
    // A byte-order mark is not JSON; the tokenizer would skip it, so it is refused here.
    if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xEF) {
        // Sets the failed state at once, so the first next() returns Error without scanning. No
        // JSON token starts with 0xEF, so testing one byte refuses nothing valid.
        fail("expected value");
    }
}

JsonCursor::~JsonCursor() = default;

std::string_view JsonCursor::text() const {
    // The view refers to the tokenizer's own buffer, so a peek() that reads ahead replaces the
    // text of the event taken before it.
    return lexer_->tokens.get_string();
}

std::size_t JsonCursor::depth() const {
    return open_.size();
}

JsonEvent JsonCursor::fail(std::string description) {
    // Keeps the first description; a later failure returns Error without replacing it.
    if (expect_ != Expect::Failed) {
        error_ = std::move(description);
        expect_ = Expect::Failed;
    }
    return JsonEvent::Error;
}

JsonEvent JsonCursor::after_value(JsonEvent event) {
    // close() pops its entry before coming here, so a finished container counts as a value of its
    // parent, and closing the outermost one leads to Done.
    expect_ = open_.empty() ? Expect::Done : Expect::Separator;
    return event;
}

JsonEvent JsonCursor::close(bool object) {
    // open_ is not empty here, because the states that call this are entered only inside a
    // container. On a mismatch the message names the bracket that was due: "}" inside an array
    // gives "expected `,` or `]`".
    if (open_.back() != object) {
        return fail(object ? "expected `,` or `]`" : "expected `,` or `}`");
    }
    open_.pop_back();
    return after_value(object ? JsonEvent::EndObject : JsonEvent::EndArray);
}

JsonEvent JsonCursor::read() {
    Tokenizer& lexer = lexer_->tokens;
    for (;;) {
        if (expect_ == Expect::Failed) {
            return JsonEvent::Error;
        }
        const Token token = lexer.scan();
        // Must come before the switch below, where Done would accept this token as the proper end
        // of the text.
        if (token == Token::end_of_input && lexer_->at_nul_byte()) {
            // The text goes on to its declared end: a NUL byte outside a string is a stray
            // byte, not an end.
            return fail(expect_ == Expect::Done ? "trailing characters"
                                                : "invalid JSON: NUL byte outside a string");
        }
        if (token == Token::parse_error) {
            // Once the top-level value is complete, an unreadable token is reported the same way
            // as a readable extra one.
            if (expect_ == Expect::Done) {
                return fail("trailing characters");
            }
            return fail(std::string("invalid JSON: ") + lexer.get_error_message());
        }
        switch (expect_) {
            case Expect::Failed:
                return JsonEvent::Error;
            case Expect::Done:
                if (token == Token::end_of_input) {
                    return JsonEvent::End;
                }
                return fail("trailing characters");
            case Expect::Colon:
                if (token != Token::name_separator) {
                    return fail(token == Token::end_of_input ? "EOF while parsing an object"
                                                             : "expected `:`");
                }
                expect_ = Expect::Value;
                // The colon makes no event, so the next() after a Key reads both the colon and the
                // start of the value.
                continue;
            case Expect::Separator:
                if (token == Token::value_separator) {
                    // Uses the states without "OrEnd", so a closing bracket straight after a
                    // comma, as in "[1,]", is refused.
                    expect_ = open_.back() ? Expect::Key : Expect::Value;
                    continue;
                }
                if (token == Token::end_object || token == Token::end_array) {
                    return close(token == Token::end_object);
                }
                if (token == Token::end_of_input) {
                    return fail(open_.back() ? "EOF while parsing an object"
                                             : "EOF while parsing a list");
                }
                return fail(open_.back() ? "expected `,` or `}`" : "expected `,` or `]`");
            case Expect::KeyOrEnd:
            case Expect::Key:
                if (token == Token::value_string) {
                    expect_ = Expect::Colon;
                    return JsonEvent::Key;
                }
                // A closing brace is accepted only straight after the opening one; in state Key it
                // follows a comma and fails below.
                if (token == Token::end_object && expect_ == Expect::KeyOrEnd) {
                    return close(true);
                }
                if (token == Token::end_of_input) {
                    return fail("EOF while parsing an object");
                }
                if (token == Token::end_object) {
                    return fail("trailing comma");
                }
                return fail("key must be a string");
            case Expect::Value:
            case Expect::ValueOrEnd:
                // Only the two value states reach the second switch; the others have returned or
                // continued.
                break;
        }
        switch (token) {
            case Token::literal_null:
                return after_value(JsonEvent::Null);
            case Token::literal_true:
                return after_value(JsonEvent::True);
            case Token::literal_false:
                return after_value(JsonEvent::False);
            case Token::value_unsigned:
                number_ = lexer.get_number_unsigned();
                return after_value(JsonEvent::Unsigned);
            case Token::value_integer:
                // Stored as its 64-bit pattern, which negative_value() casts back: -1 is held as
                // 2^64 - 1.
                number_ = static_cast<std::uint64_t>(lexer.get_number_integer());
                return after_value(JsonEvent::Negative);
            case Token::value_float:
                return after_value(JsonEvent::Float);
            case Token::value_string:
                return after_value(JsonEvent::String);
            case Token::begin_object:
                open_.push_back(true);
                // after_value() is not called for an opening bracket; it runs when the matching
                // one is closed.
                expect_ = Expect::KeyOrEnd;
                return JsonEvent::BeginObject;
            case Token::begin_array:
                open_.push_back(false);
                expect_ = Expect::ValueOrEnd;
                return JsonEvent::BeginArray;
            case Token::end_array:
                if (expect_ == Expect::ValueOrEnd) {
                    return close(false);
                }
                // Inside an array, state Value is entered only after a comma, hence "trailing
                // comma". At the top level or after a key there is no array to close. Testing
                // empty() first keeps back() off an empty vector.
                return fail(open_.empty() || open_.back() ? "expected value" : "trailing comma");
            case Token::end_of_input:
                if (open_.empty()) {
                    return fail("EOF while parsing a value");
                }
                return fail(open_.back() ? "EOF while parsing an object"
                                         : "EOF while parsing a list");
            default:
                return fail("expected value");
        }
    }
}

bool JsonCursor::skip_rest(JsonEvent first) {
    if (first == JsonEvent::Error) {
        return false;
    }
    if (first != JsonEvent::BeginObject && first != JsonEvent::BeginArray) {
        return true;
    }
    // The opening event has already added its entry, so the value ends when the depth falls one
    // below the present one. For "[[1],2]" the depth starts at 1 and outside is 0; the inner "]"
    // returns it to 1 and the outer one to 0. Call this before any peek(), since a peeked bracket
    // has already changed open_.
    const std::size_t outside = open_.size() - 1;
    while (open_.size() > outside) {
        // The loop cannot run past the text: its end inside an open container is an Error, not an
        // End.
        if (next() == JsonEvent::Error) {
            return false;
        }
    }
    return true;
}

std::string json_event_description(JsonEvent event, const JsonCursor& cursor) {
    return json_value_description(event, cursor.text());
}

std::string json_value_description(JsonEvent event, std::string_view text) {
    switch (event) {
        case JsonEvent::Null:
            return "null";
        case JsonEvent::True:
            return "boolean `true`";
        case JsonEvent::False:
            return "boolean `false`";
        case JsonEvent::Unsigned:
        case JsonEvent::Negative:
            return "integer `" + std::string(text) + "`";
        case JsonEvent::Float:
            // Integers beyond 64 bits are reported as written, like any integer.
            if (text.find_first_of(".eE") == std::string_view::npos) {
                return "integer `" + std::string(text) + "`";
            }
            return "floating point `" + std::string(text) + "`";
        case JsonEvent::String:
            // Quoting escapes line feeds and other control characters, so the text cannot break up
            // the message.
            return "string " + json_quoted(text);
        case JsonEvent::BeginArray:
            return "sequence";
        case JsonEvent::BeginObject:
            return "map";
        case JsonEvent::Key:
        case JsonEvent::EndObject:
        case JsonEvent::EndArray:
        case JsonEvent::End:
        case JsonEvent::Error:
            break;
    }
    return "no value";
}

}  // namespace morvel
