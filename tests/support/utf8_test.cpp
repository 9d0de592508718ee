/*
 * Checks strict UTF-8 validation, counting, decoding and repair, and the hex helpers that the
 * tests also use to label failures. Validation gives the length of the valid start and tells a
 * sequence cut off by the end, which more bytes could complete, from bytes that no continuation
 * can mend. Repair makes no such difference: it puts one U+FFFD in place of each byte that is not
 * part of a valid sequence.
 */
#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "support/hex.hpp"

namespace morvel {
namespace {

struct Utf8Case {
    std::string bytes;
    // Bytes before the first problem, or the whole length when there is none: 1 for "a" followed
    // by two bytes of a cut-off sequence.
    std::size_t valid_up_to;
    Utf8Check::Problem problem;
};

TEST(Utf8, StrictChecks) {
    using P = Utf8Check::Problem;
    const Utf8Case cases[] = {
        {"", 0, P::None},
        {"abc", 3, P::None},
        {"\xC3\xA9", 2, P::None},
        {"\xF4\x8F\xBF\xBF", 4, P::None},   // U+10FFFF
        {"\xF4\x90\x80\x80", 0, P::Invalid},  // above U+10FFFF
        {"\xC0\xAF", 0, P::Invalid},          // overlong
        {"\xE0\x80\xAF", 0, P::Invalid},      // overlong
        {"\xF0\x80\x80\xAF", 0, P::Invalid},  // overlong
        {"\xED\xA0\x80", 0, P::Invalid},      // surrogate
        {"a\x80", 1, P::Invalid},             // lone continuation
        {"a\xE2\x82", 1, P::IncompleteAtEnd},
        {"a\xE2\x82" "a", 1, P::Invalid},
        {"ab\xF0\x9F", 2, P::IncompleteAtEnd},
        {"\xFF", 0, P::Invalid},
        {"\xED\x9F\xBF", 3, P::None},  // U+D7FF
    };
    for (const auto& c : cases) {
        auto r = check_utf8(c.bytes);
        EXPECT_EQ(r.valid_up_to, c.valid_up_to) << encode_hex_lower(c.bytes);
        EXPECT_EQ(r.problem, c.problem) << encode_hex_lower(c.bytes);
    }
}

// ASCII runs are taken eight bytes at a time: a stray byte, a sequence cut off at the end and
// a valid sequence are found at every place of a run, in a buffer of their own size.
TEST(Utf8, ProblemsAreFoundAtEveryPlaceOfAnAsciiRun) {
    using P = Utf8Check::Problem;
    // Places 0 to 24 put the problem at each offset within an eight-byte step, over three steps
    // and at the start of a fourth.
    for (std::size_t at = 0; at <= 24; ++at) {
        const std::string before(at, 'a');
        const struct {
            std::string bytes;
            std::size_t valid_up_to;
            P problem;
        } cases[] = {
            {before + "\xFF" + "bcdefghijk", at, P::Invalid},
            {before + "\xE2\x82", at, P::IncompleteAtEnd},
            {before + "\xC3\xA9" + "bcdefghijk", at + 12, P::None},
        };
        for (const auto& c : cases) {
            // A copy of exactly the input's size: a string keeps a terminator behind its text,
            // which could hide a read one byte too far from a memory checker.
            const std::vector<std::uint8_t> own(c.bytes.begin(), c.bytes.end());
            const Utf8Check r = check_utf8(std::span<const std::uint8_t>(own));
            EXPECT_EQ(r.valid_up_to, c.valid_up_to) << encode_hex_lower(c.bytes);
            EXPECT_EQ(r.problem, c.problem) << encode_hex_lower(c.bytes);
        }
    }
}

TEST(Utf8, CountsAndDecodes) {
    std::string s = "a\xC3\xA9\xF0\x9F\x98\x80";
    EXPECT_EQ(utf8_char_count(s), 3u);
    // Starting behind the "a", each decode moves the position past what it read: 1, then 3, then
    // 7, the end of the text.
    std::size_t pos = 1;
    EXPECT_EQ(decode_utf8_at(s, pos), U'\u00E9');
    EXPECT_EQ(decode_utf8_at(s, pos), U'\U0001F600');
    EXPECT_EQ(pos, s.size());
    std::string round;
    for (char32_t cp : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}) append_utf8(round, cp);
    EXPECT_EQ(round, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Hex, LowerAndUpperForms) {
    const std::uint8_t bytes[] = {0x00, 0x0F, 0xA0};
    EXPECT_EQ(encode_hex_lower(bytes), "000fa0");
    EXPECT_EQ(encode_hex_upper(bytes), "000FA0");
    EXPECT_EQ(encode_hex_lower(std::string_view()), "");
    EXPECT_EQ(decode_hex_lower("000fa0"), std::vector<std::uint8_t>({0x00, 0x0F, 0xA0}));
    // The lower-case decoder refuses capitals, and below it an odd number of digits, which leaves
    // half a byte.
    EXPECT_EQ(decode_hex_lower("0F"), std::nullopt);
    EXPECT_EQ(decode_hex_lower("abc"), std::nullopt);
}

TEST(Hex, FourDigitIdsOfEitherCase) {
    EXPECT_EQ(decode_hex_u16("0403"), 0x0403);
    EXPECT_EQ(decode_hex_u16("fFfF"), 0xFFFF);
    // The last three have the right length of four, so the digits themselves must be checked; a
    // sign or a leading space, which the C number parsers let through, is refused.
    for (std::string_view bad : {"", "403", "04030", "04g3", "+403", " 403"}) {
        EXPECT_EQ(decode_hex_u16(bad), std::nullopt) << bad;
    }
}

TEST(Utf8, InvalidBytesAreReplacedOneByOneAndValidTextIsKept) {
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(replace_invalid_utf8("plain \u00E4"), "plain \u00E4");
    EXPECT_EQ(replace_invalid_utf8(""), "");
    EXPECT_EQ(replace_invalid_utf8("a\xFF" "b"), "a" + fffd + "b");
    EXPECT_EQ(replace_invalid_utf8("\xC3"), fffd);                  // cut at the end
    // One mark for each of the three bytes, not one for the whole sequence.
    EXPECT_EQ(replace_invalid_utf8("\xED\xA0\x80"), fffd + fffd + fffd);  // a surrogate
    EXPECT_EQ(replace_invalid_utf8("\xC0\xAFx"), fffd + fffd + "x");  // an overlong form
}

}  // namespace
}  // namespace morvel

namespace morvel {
namespace {

TEST(ReplaceInvalidUtf8, KeepsValidTextAndReplacesEachStrayByte) {
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(replace_invalid_utf8("plain · text"), "plain · text");
    EXPECT_EQ(replace_invalid_utf8("a\xff" "b"), "a" + fffd + "b");
    EXPECT_EQ(replace_invalid_utf8("\xed\xa0\x80x"), fffd + fffd + fffd + "x");  // a surrogate
    // The "(" cannot continue the sequence begun by C3, so it is kept as text, and the two bytes
    // cut off at the end give two marks.
    EXPECT_EQ(replace_invalid_utf8("\xc3(\xe2\x82"), fffd + "(" + fffd + fffd);  // cut at end
    EXPECT_EQ(replace_invalid_utf8(""), "");
}

}  // namespace
}  // namespace morvel
