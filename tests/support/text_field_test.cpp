/*
 * Checks validate_text_field, which trims a text in place and refuses it if it holds control
 * characters or has a length outside 1 to the given maximum. The label and the maximum passed in
 * appear in the error message. On refusal the text must stay as the caller gave it.
 */
#include "support/text_field.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvel {
namespace {

TEST(TextField, TrimsAndStores) {
    const struct {
        std::string in;
        std::string stored;
    } cases[] = {
        {"  Boot \xE2\x80\x83", "Boot"},  // U+2003 trimmed
        {"\xE3\x80\x80"
         "a b"
         "\xC2\xA0",
         "a b"},  // U+3000, U+00A0
        {"\xE2\x80\x8B"
         "zero",
         "\xE2\x80\x8B"
         "zero"},  // U+200B is kept
        {"  two before one after ", "two before one after"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Validation changes its argument, so it works on a copy and the table entry stays
        // constant.
        std::string field = c.in;
        ASSERT_TRUE(validate_text_field(field, "Command name", 64).ok());
        EXPECT_EQ(field, c.stored);
    }
}

TEST(TextField, CountsCharactersNotBytes) {
    std::string field;
    for (int i = 0; i < 64; ++i)
        field += "\xC3\xB6";  // 64 characters, 128 bytes
    EXPECT_TRUE(validate_text_field(field, "Device name", 64).ok());
    // The 65th character goes over the bound, while the 128 bytes before it were accepted as 64
    // characters.
    field += "x";
    // The literal is split after \x93 because a hex escape takes in every hex digit that follows,
    // and would swallow the 64.
    EXPECT_EQ(validate_text_field(field, "Device name", 64).error(),
              "Device name must contain 1\xE2\x80\x93"
              "64 characters.");
    // White space at the ends does not count against the bound.
    std::string padded = "  " + std::string(4094, 'a') + "  ";
    EXPECT_TRUE(validate_text_field(padded, "Command", 4094).ok());
    // The 4098 characters lose two spaces at each end, so exactly the maximum is left.
    EXPECT_EQ(padded.size(), 4094u);
}

TEST(TextField, Refusals) {
    // A tab or line break at the ends is refused and not trimmed, so control characters are looked
    // for in the untrimmed text. U+2028 is trimmed as white space instead, which leaves nothing
    // and gives the length message.
    const struct {
        std::string in;
        const char* label;
        std::uint64_t max;
        std::string error;
    } cases[] = {
        {"reset\t", "Command", 4094, "Command cannot contain control characters."},
        {"\nreset", "Command", 4094, "Command cannot contain control characters."},
        {"a\rb", "Port", 256, "Port cannot contain control characters."},
        {"x\xC2\x85", "Device type", 64, "Device type cannot contain control characters."},
        {"x\x7F", "Device type", 64, "Device type cannot contain control characters."},
        {"   ", "Command name", 64,
         "Command name must contain 1\xE2\x80\x93"
         "64 characters."},
        {"", "Port", 256,
         "Port must contain 1\xE2\x80\x93"
         "256 characters."},
        {"\xE2\x80\xA8", "Command", 4094,
         "Command must contain 1\xE2\x80\x93"
         "4094 characters."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string field = c.in;
        EXPECT_EQ(validate_text_field(field, c.label, c.max).error(), c.error);
        EXPECT_EQ(field, c.in);  // a refused field is left as it was
    }
}

}  // namespace
}  // namespace morvel
