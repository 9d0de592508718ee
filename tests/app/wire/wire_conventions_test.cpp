/*
 * Exercises the shared reading rules for replies through a small four-field record and through the
 * single-value readers. A body goes to decode_wire_reply with a reader function; for the record,
 * that function hands each declared member's value to the reader for its field. Coordinates and
 * identifiers are also read from values parsed beforehand, and both ways must give the same
 * answer. Later tests cover the object and array forms, the error messages, the nesting limit on a
 * small stack, and how a parsed value keeps what it read.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "app/wire/decimal_coordinate.hpp"
#include "app/wire/resource_id_reader.hpp"
#include "app/wire/wire_reader.hpp"
#include "app/wire/wire_value.hpp"

namespace morvel {
namespace {

const std::string kId = "0123456789abcdef0123456789abcdef";

// A small record with one field of each convention and a field that holds any value.
struct Sample {
    ResourceId id;
    DecimalCoordinate count = 0;
    std::optional<DecimalCoordinate> size;
    WireValue extra;

    friend bool operator==(const Sample&, const Sample&) = default;
};

// The position in this table is the slot number used in read_sample and also the element order of
// the array form, so all three must change together. The flag marks a key that must be present in
// the object form.
constexpr std::array<WireKey, 4> kSampleKeys{
    {{"id", true}, {"count", true}, {"size", false}, {"extra", false}}};
constexpr WireRecordShape kSampleShape{"Sample", kSampleKeys};

WireRead<Sample> read_sample(WireReader& reader) {
    Sample sample;
    // The callback gets the slot of the value that the reader stands at and must read exactly that
    // value. A field whose key is absent is not visited and keeps its default, which is how `size`
    // stays empty.
    auto read = read_wire_record(reader, kSampleShape, [&](std::size_t slot) {
        switch (slot) {
            case 0:
                return wire_assign(deserialize_resource_id(reader), sample.id);
            case 1:
                return wire_assign(deserialize_decimal_coordinate(reader), sample.count);
            case 2:
                return wire_assign(deserialize_optional_decimal_coordinate(reader), sample.size);
            // Stands for slot 3, the last key in the table.
            default:
                return wire_assign(deserialize_wire_value(reader), sample.extra);
        }
    });
    if (!read) {
        return err(std::move(read).error());
    }
    return sample;
}

WireRead<Sample> decode_sample(std::string_view body) {
    return decode_wire_reply(body, read_sample);
}

// A reply whose count is the given JSON value.
WireRead<Sample> with_count(const std::string& count) {
    // The text goes in unquoted, so a caller that wants a JSON string passes the quotes too.
    return decode_sample(R"({"id":")" + kId + R"(","count":)" + count + "}");
}

TEST(DecimalCoordinate, ReadsDigitStringsWithinTheBound) {
    struct Case {
        const char* json;
        std::optional<DecimalCoordinate> value;
        const char* message;
    };
    const Case cases[] = {
        {R"("0")", 0, nullptr},
        {R"("0000000000000000000")", 0, nullptr},
        {R"("007")", 7, nullptr},
        {R"("\u0031\u0032")", 12, nullptr},
        {R"("9223372036854775807")", kDecimalCoordinateMax, nullptr},
        {R"("00000000000000000000")", std::nullopt, "invalid decimal coordinate"},
        {R"("10000000000000000000")", std::nullopt, "invalid decimal coordinate"},
        {R"("")", std::nullopt, "invalid decimal coordinate"},
        {R"("+1")", std::nullopt, "invalid decimal coordinate"},
        {R"("-1")", std::nullopt, "invalid decimal coordinate"},
        {R"(" 1")", std::nullopt, "invalid decimal coordinate"},
        {R"("1 ")", std::nullopt, "invalid decimal coordinate"},
        {R"("1.0")", std::nullopt, "invalid decimal coordinate"},
        {R"("1e3")", std::nullopt, "invalid decimal coordinate"},
        {R"("0x10")", std::nullopt, "invalid decimal coordinate"},
        {R"("٣")", std::nullopt, "invalid decimal coordinate"},
        {R"("9223372036854775808")", std::nullopt, "coordinate outside supported range"},
        {R"("9999999999999999999")", std::nullopt, "coordinate outside supported range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto read = with_count(c.json);
        if (c.value) {
            ASSERT_TRUE(read.ok()) << read.error().message;
            EXPECT_EQ(read->count, *c.value);
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().message, c.message);
        }
        // The reader of a value read before gives the same answer.
        auto value = decode_wire_reply(c.json, deserialize_wire_value);
        // A bad coordinate is still a well-formed JSON string, so parsing must succeed and leave
        // the refusal to the coordinate readers.
        ASSERT_TRUE(value.ok());
        auto from_value = deserialize_decimal_coordinate_from_value(value->root());
        auto buffered = deserialize_buffered_decimal_coordinate(*value);
        ASSERT_EQ(from_value.ok(), c.value.has_value());
        ASSERT_EQ(buffered.ok(), c.value.has_value());
        if (c.value) {
            EXPECT_EQ(from_value.value(), *c.value);
            EXPECT_EQ(buffered.value(), *c.value);
        } else {
            EXPECT_EQ(from_value.error().message, c.message);
            EXPECT_EQ(buffered.error().message, c.message);
        }
    }
}

// A coordinate travels as a string, so even a plain 7 is refused, both at the cursor and from a
// parsed value.
TEST(DecimalCoordinate, RefusesEveryOtherJsonType) {
    for (const char* json : {"7", "null", "true", "[\"7\"]", "{}", "7.0"}) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(with_count(json).ok());
        auto value = decode_wire_reply(json, deserialize_wire_value);
        ASSERT_TRUE(value.ok());
        EXPECT_FALSE(deserialize_decimal_coordinate_from_value(value->root()).ok());
    }
    EXPECT_EQ(with_count("7").error().message,
              "invalid type: integer `7`, expected a decimal coordinate string");
}

TEST(DecimalCoordinate, OptionalFormReadsNullAndAbsenceAlike) {
    const std::string head = R"({"id":")" + kId + R"(","count":"1")";
    EXPECT_EQ(decode_sample(head + "}")->size, std::nullopt);
    EXPECT_EQ(decode_sample(head + R"(,"size":null})")->size, std::nullopt);
    EXPECT_EQ(decode_sample(head + R"(,"size":"42"})")->size, 42u);
    // Optional allows null or absence only; a bare number is refused as in the required form.
    EXPECT_FALSE(decode_sample(head + R"(,"size":42})").ok());
    // `count` uses the required reader, which does not take null.
    EXPECT_FALSE(with_count("null").ok());
}

// The last value is 2^64 - 1, above kDecimalCoordinateMax. It is written in full, although its
// twenty digits would be refused on reading.
TEST(DecimalCoordinate, WritesDigitsWithoutTheReadingBound) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "\"0\""}, {4096, "\"4096\""}, {18446744073709551615ULL, "\"18446744073709551615\""}};
    for (const auto& [value, json] : cases) {
        JsonWriter writer;
        serialize_decimal_coordinate(value, writer);
        EXPECT_EQ(writer.text(), json);
    }
}

TEST(ResourceIdReader, BothReadersEndInTheIdentifierCheck) {
    const char* const sentence = "The service returned an invalid resource identifier.";
    struct Case {
        std::string json;
        const char* message;  // null: accepted
    };
    const Case cases[] = {
        {"\"" + kId + "\"", nullptr},
        {R"("\u0030123456789abcdef0123456789abcdef")", nullptr},
        {"\"0123456789abcdeF0123456789abcdef\"", sentence},
        {"\"" + kId.substr(1) + "\"", sentence},
        {"\"" + kId + "0\"", sentence},
        {"\"\xC3\xA9" + kId.substr(2) + "\"", sentence},  // 32 characters, 33 bytes
        {"\"\"", sentence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto value = decode_wire_reply(c.json, deserialize_wire_value);
        ASSERT_TRUE(value.ok());
        auto at_cursor = decode_wire_reply(c.json, deserialize_resource_id);
        auto from_value = deserialize_resource_id_from_value(value->root());
        if (c.message == nullptr) {
            EXPECT_EQ(at_cursor.value(), kId);
            EXPECT_EQ(from_value.value(), kId);
        } else {
            EXPECT_EQ(at_cursor.error().message, c.message);
            EXPECT_EQ(from_value.error().message, c.message);
        }
    }
    // Values that are not strings are refused by both readers; their messages are not compared.
    for (const char* json : {"null", "7", "[]", "{}", "true"}) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(decode_wire_reply(json, deserialize_resource_id).ok());
        auto value = decode_wire_reply(json, deserialize_wire_value);
        EXPECT_FALSE(deserialize_resource_id_from_value(value->root()).ok());
    }
}

TEST(WireRecord, ObjectAndArrayFormsUnderTheReplyRules) {
    const std::string id = "\"" + kId + "\"";
    const std::string object = R"({"count":"5","id":)" + id + R"(,"size":"6"})";
    Sample expected;
    expected.id = kId;
    expected.count = 5;
    expected.size = 6;
    EXPECT_EQ(decode_sample(object).value(), expected);
    EXPECT_EQ(decode_sample(" \t\r\n" + object + " \n \n").value(), expected);
    // The array form follows the key table: id, count, size, extra. The null read into `extra`
    // equals the default WireValue in `expected`.
    EXPECT_EQ(decode_sample("[" + id + R"(,"5","6",null])").value(), expected);

    struct Case {
        std::string body;
        bool accepted;
    };
    // The array form needs all four elements, even for optional fields. `Id` is an undeclared key,
    // so that body lacks its `id`. A NUL byte is added as a one-character std::string, because
    // appending a literal would stop at it.
    const Case cases[] = {
        // Undeclared keys are skipped, may repeat and may hold any well-formed value.
        {R"({"x":{"y":[1,{"z":null}]},"count":"5","x":"again","id":)" + id + "}", true},
        // An escaped spelling of a declared key is that key.
        {R"({"\u0069d":)" + id + R"(,"count":"5"})", true},
        {R"({"\u0069d":)" + id + R"(,"id":)" + id + R"(,"count":"5"})", false},
        {R"({"id":)" + id + R"(,"count":"5","count":"5"})", false},
        {R"({"id":)" + id + R"(,"count":"5","size":null,"size":null})", false},
        {R"({"Id":)" + id + R"(,"count":"5"})", false},
        {R"({"count":"5"})", false},
        {R"({"id":)" + id + R"(,"count":"5","x":[1,}})", false},
        {object + " {}", false},
        {object + ",", false},
        {object + "}", false},
        {object + std::string(1, '\0') + " junk", false},
        {object + " \n" + std::string(1, '\0'), false},
        {R"({"count":"5",)" + std::string(1, '\0') + R"("id":)" + id + "}", false},
        {"[" + id + R"(,"5","6"])", false},
        {"[" + id + R"(,"5","6",null,null])", false},
        {"[" + id + R"(,"5"])", false},
        {R"("text")", false},
        {"null", false},
        {"", false},
        {"  ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto read = decode_sample(c.body);
        // The error is fetched only for a refused body, since an accepted one has none.
        EXPECT_EQ(read.ok(), c.accepted) << (read.ok() ? "" : read.error().message);
    }
}

// The repeated `count` is reported although `id` is missing too, because duplicates are noticed
// while members are read and missing keys only afterwards. A short array gives its exact length; a
// long one says "5 or more", as reading stops at the first element too many.
TEST(WireRecord, StructuralMessagesNameTheRecordAndTheKey) {
    const std::string id = "\"" + kId + "\"";
    const std::pair<std::string, const char*> cases[] = {
        {"7", "invalid type: integer `7`, expected struct Sample with 4 elements"},
        {"[" + id + "]", "invalid length 1, expected struct Sample with 4 elements"},
        {"[" + id + R"(,"1",null,null,1])",
         "invalid length 5 or more, expected struct Sample with 4 elements"},
        {R"({"id":)" + id + "}", "missing field `count`"},
        {R"({"count":"1","count":"1"})", "duplicate field `count`"},
        {R"({"id":)" + id + R"(,"count":"1"} x)", "trailing characters"},
        {"", "EOF while parsing a value"},
    };
    for (const auto& [body, message] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(decode_sample(body).error().message, message);
    }
}

// A declared value nested `arrays` deep inside the record's own object.
std::string with_extra(std::size_t arrays) {
    return R"({"id":")" + kId + R"(","count":"1","extra":)" + std::string(arrays, '[') +
           std::string(arrays, ']') + "}";
}

TEST(WireRecord, DeclaredValuesShareTheNestingBudgetAndSkippedOnesTakeNone) {
    // The record's object is the first level: 126 arrays more make 127, one more is refused.
    auto deepest = decode_sample(with_extra(126));
    ASSERT_TRUE(deepest.ok()) << deepest.error().message;
    EXPECT_EQ(deepest->extra.root().kind(), WireValueKind::Array);
    EXPECT_EQ(decode_sample(with_extra(127)).error().message, "recursion limit exceeded");

    // 200 arrays go past the limit for declared values, but `x` is undeclared and is skipped. The
    // required `count` comes after it, so skipping must end exactly at the closing bracket.
    const std::string skipped = R"({"id":")" + kId + R"(","x":)" + std::string(200, '[') +
                                std::string(200, ']') + R"(,"count":"1"})";
    EXPECT_TRUE(decode_sample(skipped).ok());
}

// Runs `body` on a thread with a stack of `bytes`.
void run_on_small_stack(std::size_t bytes, const std::function<void()>& body) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    // It captures nothing, so it converts to the plain function pointer that pthread_create takes;
    // `body` travels through the void pointer.
    auto start = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    // The const is cast away only to fit the void pointer; the new thread casts it back to a const
    // function.
    ASSERT_EQ(pthread_create(&thread, &attr, start, const_cast<std::function<void()>*>(&body)), 0);
    // The attributes are used up once the thread exists, so destroying them does not affect it.
    pthread_attr_destroy(&attr);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// Bodies of about 2 MiB are read on a 256 KiB stack. That leaves about a quarter of a byte of
// stack for each of the million or so levels, so a reader that recursed per level without a limit
// would overflow it.
TEST(WireRecord, HostileNestingIsRefusedOrSkippedOnASmallStack) {
    constexpr std::size_t kBody = 2 * 1024 * 1024;
    const std::string never_closed(kBody, '[');
    const std::string head = R"({"id":")" + kId + R"(","count":"1","x":)";
    // Each array takes two bytes, and the 1 is the record's closing brace. The head is 57 bytes,
    // so this gives (2097152 - 57 - 1) / 2 = 1048547 levels.
    const std::size_t depth = (kBody - head.size() - 1) / 2;
    const std::string deep_skipped = head + std::string(depth, '[') + std::string(depth, ']') + "}";
    ASSERT_LE(deep_skipped.size(), kBody);
    // `extra` is declared and takes levels of the budget, so the 127th array is refused long
    // before the text runs out.
    const std::string deep_declared =
        R"({"id":")" + kId + R"(","count":"1","extra":)" + std::string(kBody - 100, '[');
    // Skipping has no depth limit here but still needs well-formed text, so brackets that never
    // close are refused.
    const std::string skipped_never_closed = head + std::string(kBody - head.size(), '[');

    // Set at the end of the body; it stays false if the thread could not be started.
    bool done = false;
    run_on_small_stack(256 * 1024, [&] {
        EXPECT_FALSE(decode_sample(never_closed).ok());
        EXPECT_FALSE(decode_wire_reply(never_closed, deserialize_wire_value).ok());
        EXPECT_EQ(decode_sample(deep_declared).error().message, "recursion limit exceeded");
        EXPECT_FALSE(decode_sample(skipped_never_closed).ok());
        auto skipped = decode_sample(deep_skipped);
        EXPECT_TRUE(skipped.ok()) << skipped.error().message;
        done = true;
    });
    EXPECT_TRUE(done);
}

TEST(WireValue, KeepsValuesAsReadWithKeysAndSpellings) {
    auto read = decode_wire_reply(R"({"a":[1,-2,1.50,"\u0078",true,null],"b":{},"a":{"c":[]}})",
                                  deserialize_wire_value);
    ASSERT_TRUE(read.ok()) << read.error().message;
    const WireValue& value = *read;
    ASSERT_EQ(value.root().kind(), WireValueKind::Object);
    // Both members named `a` are kept in reply order; the second does not replace the first.
    ASSERT_EQ(value.root().size(), 3u);
    std::string keys;
    for (WireValueRef member : value.root()) {
        keys += std::string(member.key()) + ";";
    }
    EXPECT_EQ(keys, "a;b;a;");
    const WireValueRef a = *value.root().begin();
    std::string elements;
    for (WireValueRef e : a) {
        // Writes the kind as its number, so the expected text depends on the order of the
        // enumerators in WireValueKind.
        elements += std::to_string(static_cast<int>(e.kind())) + ":" + std::string(e.text()) + ";";
    }
    // Numbers keep their spelling, so 1.50 keeps its last zero, and integers with and without a
    // minus sign have different kinds. The string is stored unescaped, as `x`; true and null have
    // no text.
    EXPECT_EQ(elements, "2:1;3:-2;4:1.50;5:x;1:;0:;");
    // Steps to the second element, -2.
    EXPECT_EQ((*++a.begin()).negative_value(), -2);

    // Equality goes by content, so a copy compares equal to its source.
    const WireValue copy = value;
    EXPECT_EQ(copy, value);
    EXPECT_NE(decode_wire_reply(R"({"a":[1]})", deserialize_wire_value).value(), value);
}

}  // namespace
}  // namespace morvel
