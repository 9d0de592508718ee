/*
 * Checks strict JSON reading, from syntax errors up to typed records. A text is parsed into a
 * JsonTree, whose values are then read as exact integers or as records with a fixed set of keys.
 * Failures carry a message with line and column, and the tests compare it word for word, so a
 * changed wording or position breaks them. Where a text has both a record problem and a later
 * syntax problem, the record problem is the one reported.
 */
#include "support/strict_json.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

// Reads any JSON text, so only syntax problems are reported.
Result<Unit, JsonError> read_any(std::string_view text) {
    // The reader ignores the value it is given and succeeds, so a failure can only come from the
    // parsing.
    return read_json_text<Unit>(text, [](JsonValue) { return JsonRead<Unit>(Unit{}); });
}

TEST(StrictJson, SyntaxProblems) {
    // Columns count bytes from 1 within the line. A text that ends early is reported at its last
    // byte, so "{" gives column 1 and an empty text column 0. Other problems point at the byte
    // where reading failed: in "[1,]" that is the bracket at column 4, not the comma.
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  ", "EOF while parsing a value at line 1 column 2"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"a")", "EOF while parsing an object at line 1 column 4"},
        {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {R"({"a":"x)", "EOF while parsing a string at line 1 column 7"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {R"({"a":})", "expected value at line 1 column 6"},
        {R"({"a":tru})", "expected ident at line 1 column 9"},
        {R"({"a":-})", "invalid number at line 1 column 7"},
        {R"({"a":1e400})", "number out of range at line 1 column 10"},
        {"{\"a\":\"\x01\"}",
         "control character (\\u0000-\\u001F) found while parsing a string "
         "at line 1 column 7"},
        {R"({"a":"\q"})", "invalid escape at line 1 column 8"},
        {R"({"a":"\ud800"})", "lone surrogate in hex escape at line 1 column 13"},
        {"{\"a\":\"\xff\"}", "invalid unicode code point at line 1 column 7"},
        {"/* c */{}", "expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{}\n x", "trailing characters at line 2 column 2"},
        {"{}{}", "trailing characters at line 1 column 3"},
        {"{\n\"a\" 1}", "expected `:` at line 2 column 5"},
        {"{\r\n  \"a\":\n\n  }", "expected value at line 4 column 3"},
    };
    for (const auto& c : cases) {
        auto r = read_any(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().text(), c.message) << c.text;
    }
}

TEST(StrictJson, AcceptsPlainJsonWithSurroundingSpace) {
    // The last case, minus zero, is valid JSON here, though read_json_integer refuses it for an
    // unsigned type.
    for (const char* text :
         {"{}", " \t\r\n{ } \n", R"({"a":[1,-2,3.5e1,"x\u00e9\n",true,null,{}]})", "\"\\u0000\"",
          "0", "-0"}) {
        EXPECT_TRUE(read_any(text).ok()) << text;
    }
}

TEST(StrictJson, TreeKeepsOrderDuplicatesAndPlaces) {
    const std::string text = R"({"b":1, "a":"x\"y", "b":[true]})";
    const JsonTree tree = JsonTree::parse(text);
    ASSERT_FALSE(tree.syntax_error());
    std::vector<std::string> keys;
    // Members come in text order and a repeated key is kept; it is read_json_record that refuses
    // duplicates.
    for (JsonValue m : tree.root().children()) {
        keys.emplace_back(m.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b"}));
    auto it = tree.root().children().begin();
    // source() gives the value as spelled in the text, with quotes and escapes, while string()
    // gives it unescaped.
    EXPECT_EQ((*it).source(), "1");
    ++it;
    EXPECT_EQ((*it).string(), "x\"y");
    EXPECT_EQ((*it).source(), R"("x\"y")");
    // key_end() is the offset just past the key's closing quote: the quote of "a" is at offset 10
    // and the colon at 11.
    EXPECT_EQ((*it).key_end(), text.find(R"(:"x)"));
    ++it;
    EXPECT_EQ((*it).kind(), JsonKind::Array);
    EXPECT_EQ((*it).source(), "[true]");
}

TEST(StrictJson, IntegersAreExact) {
    // The second argument only selects the integer type by its own type; its value is not used.
    auto read = [](const char* text, auto zero) {
        const JsonTree tree = JsonTree::parse(text);
        EXPECT_TRUE(tree.has_root()) << text;
        return read_json_integer<decltype(zero)>(tree.root());
    };
    EXPECT_EQ(read("18446744073709551615", std::uint64_t{}).value(), 18446744073709551615ull);
    EXPECT_EQ(read("9223372036854775807", std::int64_t{}).value(), INT64_MAX);
    EXPECT_EQ(read("-9223372036854775808", std::int64_t{}).value(), INT64_MIN);
    EXPECT_EQ(read("65535", std::uint16_t{}).value(), 65535);
    EXPECT_EQ(read("-32768", std::int16_t{}).value(), -32768);

    // The spelling decides the kind of refusal. Whole numbers outside the range, and -0, are an
    // invalid value, while a point or an exponent makes an invalid type, even for 1e2, which
    // equals 100.
    const std::pair<const char*, const char*> refused[] = {
        {"-0", "invalid value: integer `-0`, expected u64"},
        {"-1", "invalid value: integer `-1`, expected u64"},
        {"18446744073709551616", "invalid value: integer `18446744073709551616`, expected u64"},
        {"1.0", "invalid type: floating point `1.0`, expected u64"},
        {"1e2", "invalid type: floating point `1e2`, expected u64"},
        {"1E+2", "invalid type: floating point `1E+2`, expected u64"},
        {"\"1\"", "invalid type: string \"1\", expected u64"},
        {"true", "invalid type: boolean `true`, expected u64"},
        {"{}", "invalid type: map, expected u64"},
    };
    for (const auto& [text, message] : refused) {
        auto r = read(text, std::uint64_t{});
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().description, message);
    }
    // One below the smallest and, further down, one above the largest signed 64-bit integer:
    // neither may wrap or be rounded.
    auto low = read("-9223372036854775809", std::int64_t{});
    ASSERT_FALSE(low.ok());
    EXPECT_EQ(low.error().description,
              "invalid value: integer `-9223372036854775809`, expected i64");
    auto high = read("9223372036854775808", std::int64_t{});
    ASSERT_FALSE(high.ok());
    EXPECT_EQ(high.error().description,
              "invalid value: integer `9223372036854775808`, expected i64");
}

TEST(StrictJson, NestingIsBounded) {
    const std::string ok = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
    EXPECT_TRUE(read_any(ok).ok());
    // Parsing must stop at the first bracket past the limit, so the error is at column 129 and not
    // at the end of the 100000 brackets.
    const std::string deep(100000, '[');
    auto r = read_any(deep);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "recursion limit exceeded at line 1 column 129");
}

TEST(StrictJson, RecordReading) {
    // "x" and "old_x" share slot 0, so either name fills the first number. Giving both is a
    // duplicate, and the message names the field `x`.
    static constexpr JsonRecordKey keys[] = {{"x", 0, true}, {"old_x", 0, false}, {"y", 1, false}};
    static constexpr JsonRecordShape shape{"struct Point", keys};
    auto read_point = [&](JsonValue v) -> JsonRead<std::pair<std::uint32_t, std::uint32_t>> {
        std::pair<std::uint32_t, std::uint32_t> p{0, 0};
        // Called with the slot of the key and not its name: slot 0 goes to the first number and
        // slot 1 to the second.
        auto r = read_json_record(v, shape, [&](std::uint8_t slot, JsonValue f) {
            return json_assign(read_json_integer<std::uint32_t>(f), slot == 0 ? p.first : p.second);
        });
        if (!r) {
            return err(std::move(r).error());
        }
        return p;
    };
    auto read = [&](std::string_view text) {
        return read_json_text<std::pair<std::uint32_t, std::uint32_t>>(text, read_point);
    };
    // The slots decide the places, not the order in the text: y puts 2 in second, then old_x puts
    // 1 in first.
    EXPECT_EQ(read(R"({"y":2,"old_x":1})").value(), std::make_pair(1u, 2u));
    // An unknown field is reported at the byte before its colon: the space at column 12 after `z`,
    // or the closing quote at column 10 of `q`. A missing field is reported at the closing brace,
    // and a wrong type at the value's last byte.
    const std::pair<const char*, const char*> refused[] = {
        {R"({"y":2})", "missing field `x` at line 1 column 7"},
        {R"({"x":1,"old_x":1})", "duplicate field `x` at line 1 column 14"},
        {R"({"x":1, "z" :1})",
         "unknown field `z`, expected one of `x`, `old_x`, `y` at line 1 column 12"},
        {R"({"z"})", "unknown field `z`, expected one of `x`, `old_x`, `y` at line 1 column 5"},
        {R"("p")", "invalid type: string \"p\", expected struct Point at line 1 column 3"},
        // The record problem comes before the text breaks off.
        {R"({"x":1,"q":[)",
         "unknown field `q`, expected one of `x`, `old_x`, `y` at line 1 column 10"},
        {R"({"x":1,"y":)", "EOF while parsing a value at line 1 column 11"},
    };
    for (const auto& [text, message] : refused) {
        auto r = read(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().text(), message) << text;
    }
}

TEST(StrictJson, ExpectedNames) {
    // One name stands alone, two are joined by "or", and three become a list after "one of".
    const std::string_view one[] = {"a"};
    const std::string_view two[] = {"a", "b"};
    const std::string_view three[] = {"a", "b", "c"};
    EXPECT_EQ(json_expected_names(one), "`a`");
    EXPECT_EQ(json_expected_names(two), "`a` or `b`");
    EXPECT_EQ(json_expected_names(three), "one of `a`, `b`, `c`");
}

}  // namespace
}  // namespace morvel
