/*
 * Checks the pull parser that hands out a JSON text as a run of events. A caller takes events with
 * next() until End or Error, and reads the text or number of the current event in between. The
 * tests cover which texts are accepted, how values are presented, and how a whole nested value can
 * be skipped.
 */
#include "support/json_cursor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace morvel {
namespace {

// Takes every event of the text; the error text when one is met, else "".
std::string walk(std::string_view text) {
    JsonCursor cursor(text);
    for (;;) {
        const JsonEvent event = cursor.next();
        if (event == JsonEvent::End) {
            return "";
        }
        if (event == JsonEvent::Error) {
            // The callers take an empty result to mean the text was accepted, so an error without
            // words would pass for success.
            EXPECT_FALSE(cursor.error().empty());
            return cursor.error();
        }
    }
}

TEST(JsonCursor, FollowsTheJsonGrammar) {
    struct Case {
        const char* text;
        bool accepted;
    };
    // The cursor takes 1e400 because it judges the spelling and not the size; read_json_text
    // refuses the same number as out of range.
    const Case cases[] = {
        {"{}", true},
        {" [1, -2, 3.5, 1e400, \"a\", true, false, null, {\"k\": []}]\r\n\t", true},
        {"\"\\u0031\\ud83d\\ude00\"", true},
        {"18446744073709551616", true},  // an integer beyond 64 bits is still a number
        {"", false},
        {" \n", false},
        {"\f{}", false},  // form feed is not JSON white space
        {"\xEF\xBB\xBF{}", false},
        {"{} {}", false},
        {"{},", false},
        {"{}}", false},
        {"[1,]", false},
        {"[1 2]", false},
        {"{\"a\":1,}", false},
        {"{\"a\" 1}", false},
        {"{\"a\":1 \"b\":2}", false},
        {"{1:2}", false},
        {"[}", false},
        {"{]", false},
        {"[1", false},
        {"{\"a\":", false},
        {"\"\\ud800\"", false},  // a lone surrogate escape
        {"\"\xC3\"", false},     // ill-formed UTF-8
        {"\"a\nb\"", false},     // a raw control character
        {"01", false},
        {"+1", false},
        {"nul", false},
        {"/* c */ 1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(walk(c.text).empty(), c.accepted) << walk(c.text);
    }
    EXPECT_EQ(walk(""), "EOF while parsing a value");
    EXPECT_EQ(walk("{} x"), "trailing characters");
    EXPECT_EQ(walk("[1,]"), "trailing comma");

    // A NUL byte ends nothing: the text is read to its last byte.
    using namespace std::string_view_literals;
    // The sv suffix keeps the full length. Passed as a plain literal, "{}\0" would be cut at the
    // NUL to the two bytes "{}" and accepted.
    for (const std::string_view text : {"{}\0"sv, "{} \0 junk"sv, "12\0"sv, "\0{}"sv, "[1,\0 2]"sv,
                                        "{\"a\":\0 1}"sv, "{\"a\"\0:1}"sv, "\"a\0\""sv}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(text)));
        EXPECT_FALSE(walk(text).empty());
    }
    EXPECT_EQ(walk("{}\0 junk"sv), "trailing characters");
    EXPECT_EQ(walk("{} \0"sv), "trailing characters");
}

TEST(JsonCursor, GivesUnescapedTextsAndNumberSpellings) {
    JsonCursor cursor(R"({"\u006bey": ["\u0037", 5, -0, 1.50, 18446744073709551616]})");
    EXPECT_EQ(cursor.next(), JsonEvent::BeginObject);
    EXPECT_EQ(cursor.next(), JsonEvent::Key);
    EXPECT_EQ(cursor.text(), "key");
    EXPECT_EQ(cursor.next(), JsonEvent::BeginArray);
    // After peek() the text is already that of the coming event, and next() then returns the same
    // event.
    EXPECT_EQ(cursor.peek(), JsonEvent::String);
    EXPECT_EQ(cursor.text(), "7");
    EXPECT_EQ(cursor.next(), JsonEvent::String);
    EXPECT_EQ(cursor.next(), JsonEvent::Unsigned);
    EXPECT_EQ(cursor.unsigned_value(), 5u);
    // Minus zero is given as Negative with its spelling, since an unsigned 0 would lose the sign.
    EXPECT_EQ(cursor.next(), JsonEvent::Negative);
    EXPECT_EQ(cursor.text(), "-0");
    EXPECT_EQ(cursor.next(), JsonEvent::Float);
    EXPECT_EQ(cursor.text(), "1.50");
    // This number is 2^64, one more than an unsigned 64-bit integer holds, so it arrives as a
    // Float event; the description still calls it an integer, going by its spelling.
    EXPECT_EQ(cursor.next(), JsonEvent::Float);
    EXPECT_EQ(json_event_description(JsonEvent::Float, cursor), "integer `18446744073709551616`");
    EXPECT_EQ(cursor.next(), JsonEvent::EndArray);
    EXPECT_EQ(cursor.next(), JsonEvent::EndObject);
    EXPECT_EQ(cursor.next(), JsonEvent::End);
}

TEST(JsonCursor, SkipsAValueOfAnyDepthAndStopsAfterIt) {
    const std::size_t depth = 1'000'000;
    const std::string text =
        "[" + std::string(depth, '[') + std::string(depth, ']') + ", \"after\"]";
    JsonCursor cursor(text);
    ASSERT_EQ(cursor.next(), JsonEvent::BeginArray);
    // skip_rest is given the opening event just taken and reads on to its matching end. With a
    // million levels, a call per level could exhaust the stack.
    ASSERT_TRUE(cursor.skip_rest(cursor.next()));
    // Only the outer array is still open, so the next event is the element after the skipped one.
    EXPECT_EQ(cursor.depth(), 1u);
    EXPECT_EQ(cursor.next(), JsonEvent::String);
    EXPECT_EQ(cursor.text(), "after");

    const std::string never_closed(2 * 1024 * 1024, '[');
    JsonCursor open_only(never_closed);
    // When the text ends inside the skipped value, skip_rest returns false and the cursor holds
    // the reason.
    EXPECT_FALSE(open_only.skip_rest(open_only.next()));
    EXPECT_EQ(open_only.error(), "EOF while parsing a list");
}

}  // namespace
}  // namespace morvel
