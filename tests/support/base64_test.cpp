/*
 * Checks Base64 in both directions against fixed pairs, then checks that decoding is strict. A
 * refused text must give an exact message, which names the zero-based offset of the offending
 * character except when only the length is wrong.
 */
#include "support/base64.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(Base64, KnownVectorsRoundTrip) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(encode_base64(bytes(plain)), encoded);
        auto decoded = decode_base64(encoded);
        ASSERT_TRUE(decoded.ok()) << encoded;
        EXPECT_EQ(*decoded, bytes(plain));
    }
}

TEST(Base64, StrictDecoding) {
    // Bad characters are reported ahead of a bad length: "Zm9v\n" has five characters, yet the
    // message names offset 4. In "Zh==" the digit h is 33, binary 100001, and its low four bits
    // belong to no byte, so they must be zero, as in "Zg==".
    const std::pair<const char*, const char*> refused[] = {
        {"Zm9", "invalid Base64 length"},
        {"Zm9v\n", "invalid Base64 character at offset 4"},
        {"Zm-v", "invalid Base64 character at offset 2"},
        {"Zm9vYmFy_", "invalid Base64 character at offset 8"},
        {"Z===", "invalid Base64 padding at offset 1"},
        {"Zg=a", "invalid Base64 padding at offset 2"},
        {"Zg==Zg==", "invalid Base64 padding at offset 2"},
        {"====", "invalid Base64 padding at offset 0"},
        {"Zh==", "non-canonical Base64 ending at offset 1"},
        {"Zm9=", "non-canonical Base64 ending at offset 2"},
    };
    for (const auto& [text, message] : refused) {
        auto r = decode_base64(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error(), message) << text;
    }
}

}  // namespace
}  // namespace morvel
