/*
 * Checks how positions, journal identities and journal proofs are read from JSON and written back
 * to it. Each reading test passes a whole text through read_text, which runs one reader over it
 * and gives either a value or a JsonError. Accepted texts are compared with a value built in code,
 * refused ones mostly with the start of the error's description. The last test goes the other way:
 * it compares the writers' output character by character, then reads identities and proofs back.
 * The tests share helpers but no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/journal/saved_journal_records.hpp"

namespace morvel {
namespace {

// T appears only in the return type, so each caller has to name it; the reader's type is deduced
// from the argument.
template <class T, class Reader>
Result<T, JsonError> read_text(std::string_view text, Reader reader) {
    return read_json_text<T>(text, reader);
}

Result<Position, JsonError> position_of(std::string_view text) {
    return read_text<Position>(text, read_position);
}

// Builds a JSON array of count rising numbers, so bytes_text(1, 3) gives "[1,2,3]". Nothing wraps
// at 256: the caller picks a range that ends at 255 or below when the text should be valid bytes,
// as 240 with 16 numbers does.
std::string bytes_text(int first, int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        out += (i == 0 ? "" : ",") + std::to_string(first + i);
    }
    return out + "]";
}

// The value that the identity texts below must match: recording holds 1 to 16, the same as
// bytes_text(1, 16), and stream holds 240 to 255, the same as bytes_text(240, 16). Change these
// ranges only together with those calls.
JournalIdentity saved_sample_identity() {
    JournalIdentity id;
    for (std::uint8_t i = 0; i < 16; ++i) {
        id.recording[i] = static_cast<std::uint8_t>(i + 1);
        id.stream[i] = static_cast<std::uint8_t>(i + 240);
    }
    // The largest 64-bit value. A reader that went through a double would round it and fail the
    // comparison.
    id.epoch = 18446744073709551615ull;
    return id;
}

TEST(SavedPosition, AcceptedForms) {
    // Members may come in either order with whitespace between tokens. The array form has no
    // names, so its order is fixed: blocks, then bytes.
    const std::vector<std::pair<std::string, Position>> cases = {
        {R"({"blocks":3,"bytes":120})", {3, 120}},
        {" {\t\"bytes\" :120 ,\r\n\"blocks\": 3 } ", {3, 120}},
        {R"([3,120])", {3, 120}},
        {R"({"blocks":0,"bytes":18446744073709551615})", {0, 18446744073709551615ull}},
        // An unknown member is read over, whatever it holds.
        {R"({"blocks":3,"note":[{"a":[1,{"b":null}],"c":"x"},2.5,-1],"bytes":120})", {3, 120}},
        {R"({"later":"x","blocks":3,"bytes":120})", {3, 120}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        auto read = position_of(text);
        ASSERT_TRUE(read.ok()) << read.error().text();
        EXPECT_EQ(read.value(), expected);
    }
}

TEST(SavedPosition, RefusedForms) {
    // Numbers must be written as plain integers: 120.0 and 1.2e2 are refused although both equal
    // 120, and 18446744073709551616 is one more than the type holds. Names are case-sensitive, so
    // "Blocks" is passed over as unknown and `blocks` is then missing. A repeated name is refused
    // even when it is an unknown one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"blocks":3,"bytes":120,"bytes":120})", "duplicate field `bytes`"},
        {R"({"blocks":3,"x":1,"bytes":120,"x":1})", "duplicate field `x`"},
        {R"({"blocks":3})", "missing field `bytes`"},
        {R"([3])", "invalid length 1, expected struct Position with 2 elements"},
        {R"([3,120,0])", "invalid length 3, expected struct Position with 2 elements"},
        {R"({"blocks":3,"bytes":"120"})", "invalid type: string \"120\", expected u64"},
        {R"({"blocks":3,"bytes":120.0})", "invalid type: floating point `120.0`, expected u64"},
        {R"({"blocks":3,"bytes":1.2e2})", "invalid type"},
        {R"({"blocks":3,"bytes":-120})", "invalid value: integer `-120`, expected u64"},
        {R"({"blocks":3,"bytes":null})", "invalid type: null, expected u64"},
        {R"({"blocks":3,"bytes":18446744073709551616})", "invalid value"},
        {R"({"Blocks":3,"bytes":120})", "missing field `blocks`"},
        {R"("3,120")", "invalid type: string \"3,120\", expected struct Position"},
        {R"({"blocks":3,"bytes":120}x)", "trailing characters"},
        {R"({"blocks":3,"bytes":120)", "EOF while parsing an object"},
    };
    for (const auto& [text, description] : cases) {
        SCOPED_TRACE(text);
        auto read = position_of(text);
        ASSERT_FALSE(read.ok());
        // Only as many characters are compared as the case gives, so a case can state just the
        // beginning of a message, such as "invalid type", and leave the rest open.
        EXPECT_EQ(read.error().description.substr(0, description.size()), description)
            << read.error().description;
    }
}

// A skipped member may nest, but not past the tree's bound on nesting.
TEST(SavedPosition, SkippedMemberStaysWithinTheNestingBound) {
    auto nested = [](std::size_t depth) {
        return R"({"blocks":3,"bytes":120,"deep":)" + std::string(depth, '[') +
               std::string(depth, ']') + "}";
    };
    // The outer object is a level too, so this text is nested exactly kJsonMaxDepth deep, while
    // the next one reaches kJsonMaxDepth + 2.
    EXPECT_TRUE(position_of(nested(kJsonMaxDepth - 1)).ok());
    EXPECT_FALSE(position_of(nested(kJsonMaxDepth + 1)).ok());
}

TEST(SavedJournalIdentity, ReadsObjectsArraysAndRefusesOtherForms) {
    const std::string rec = bytes_text(1, 16);
    const std::string str = bytes_text(240, 16);
    const std::string epoch = "18446744073709551615";
    // The same identity in three shapes: members in declared order, members reordered around an
    // unknown one, and an array that gives the fields by place.
    const std::vector<std::string> accepted = {
        R"({"recording":)" + rec + R"(,"stream":)" + str + R"(,"epoch":)" + epoch + "}",
        R"({"epoch":)" + epoch + R"(,"extra":{"k":[1]},"stream":)" + str + R"(,"recording":)" +
            rec + "}",
        "[" + rec + "," + str + "," + epoch + "]",
    };
    for (const auto& text : accepted) {
        SCOPED_TRACE(text);
        auto read = read_text<JournalIdentity>(text, read_journal_identity);
        ASSERT_TRUE(read.ok()) << read.error().text();
        EXPECT_EQ(read.value(), saved_sample_identity());
    }
    // Each case replaces only the recording array. Stream and epoch stay valid, so the error can
    // come from nowhere else. An array must have exactly 16 numbers, each from 0 to 255; hex text
    // is not taken as another spelling of the bytes.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {bytes_text(1, 15), "invalid length 15, expected an array of length 16"},
        {bytes_text(1, 17), "invalid length 17, expected an array of length 16"},
        {"[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,256]", "invalid value: integer `256`, expected u8"},
        {"[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,-1]", "invalid value"},
        {"\"0102030405060708090a0b0c0d0e0f10\"", "invalid type: string"},
        {"null", "invalid type: null"},
        {R"({"0":1})", "invalid type: map"},
    };
    for (const auto& [recording, description] : refused) {
        const std::string text =
            R"({"recording":)" + recording + R"(,"stream":)" + str + R"(,"epoch":1})";
        SCOPED_TRACE(text);
        auto read = read_text<JournalIdentity>(text, read_journal_identity);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().description.substr(0, description.size()), description)
            << read.error().description;
    }
}

TEST(SavedJournalProof, FinalCleanIsOptionalAndUnknownKeysAreRefused) {
    const std::string digest = bytes_text(100, 32);
    // The object is left open on purpose: each case adds its own ending, with or without
    // final_clean, and the closing brace.
    const std::string head =
        R"({"position":{"blocks":2,"bytes":9},"file_bytes":140,"sha256":)" + digest;
    JournalProof expected;
    expected.position = {2, 9};
    expected.file_bytes = 140;
    for (std::uint8_t i = 0; i < 32; ++i) {
        expected.sha256[i] = static_cast<std::uint8_t>(100 + i);
    }
    // In the object form a missing final_clean and a null one both read as no value. In the array
    // form the place has to be filled, with null if there is no value; the three-element array is
    // among the refused texts below.
    const std::vector<std::pair<std::string, std::optional<bool>>> accepted = {
        {head + "}", std::nullopt},
        {head + R"(,"final_clean":null})", std::nullopt},
        {head + R"(,"final_clean":true})", true},
        {head + R"(,"final_clean":false})", false},
        {"[[2,9],140," + digest + ",false]", false},
        {"[[2,9],140," + digest + ",null]", std::nullopt},
    };
    for (const auto& [text, final_clean] : accepted) {
        SCOPED_TRACE(text);
        auto read = read_text<JournalProof>(text, read_journal_proof);
        ASSERT_TRUE(read.ok()) << read.error().text();
        // expected is reused for all cases, so this field is set each time, also to nullopt, or
        // the value from the case before would remain.
        expected.final_clean = final_clean;
        EXPECT_EQ(read.value(), expected);
    }
    // Unlike a position or an identity, a proof does not skip an unknown member. Neither "true" in
    // quotes nor 0 passes for a bool, and a digest of 31 bytes is one short.
    const std::vector<std::string> refused = {
        head + R"(,"extra":1})",
        head + R"(,"final_clean":"true"})",
        head + R"(,"final_clean":0})",
        "[[2,9],140," + digest + "]",
        R"({"position":{"blocks":2,"bytes":9},"file_bytes":140,"sha256":)" + bytes_text(1, 31) +
            "}",
    };
    for (const auto& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_text<JournalProof>(text, read_journal_proof).ok());
    }
}

TEST(SavedJournalRecords, WritersAreCompactInDeclaredOrderAndReadBack) {
    // The test adds only the outer braces, so the comma between the two fields has to come from
    // write_position_field, which must put none before the first.
    std::string out = "{";
    write_position_field(out, "first", Position{0, 0});
    write_position_field(out, "acknowledged", Position{7, 18446744073709551615ull});
    out += "}";
    EXPECT_EQ(out, R"({"first":{"blocks":0,"bytes":0},"acknowledged":{"blocks":7,)"
                   R"("bytes":18446744073709551615}})");

    std::string identity;
    write_journal_identity(identity, saved_sample_identity());
    EXPECT_EQ(identity, R"({"recording":)" + bytes_text(1, 16) + R"(,"stream":)" +
                            bytes_text(240, 16) + R"(,"epoch":18446744073709551615})");
    EXPECT_EQ(read_text<JournalIdentity>(identity, read_journal_identity).value(),
              saved_sample_identity());

    JournalProof proof;
    proof.position = {0, 0};
    proof.file_bytes = 52;
    // Only the last byte is set. The expected text has 31 zeros before it, so a new JournalProof
    // must start with a zeroed digest.
    proof.sha256[31] = 255;
    std::string zeros;
    for (int i = 0; i < 31; ++i) {
        zeros += "0,";
    }
    // Covers the three states of the optional. No value is written as null, not left out, and must
    // still compare equal after reading.
    for (const std::optional<bool> final_clean :
         {std::optional<bool>(), std::optional(true), std::optional(false)}) {
        proof.final_clean = final_clean;
        std::string text;
        write_journal_proof(text, proof);
        const std::string ending = !final_clean ? "null" : (*final_clean ? "true" : "false");
        EXPECT_EQ(text, R"({"position":{"blocks":0,"bytes":0},"file_bytes":52,"sha256":[)" + zeros +
                            R"(255],"final_clean":)" + ending + "}");
        EXPECT_EQ(read_text<JournalProof>(text, read_journal_proof).value(), proof);
    }
}

}  // namespace
}  // namespace morvel
