/*
 * Checks the bytes given for four command endings, the JSON shapes refused as a saved ending, and
 * the exact buffer size an avatar needs.
 */
#include "app/preferences/command_ending.hpp"

#include <gtest/gtest.h>

#include "app/preferences/avatar_pixels.hpp"

namespace morvel {
namespace {

TEST(CommandEnding, EndingBytes) {
    EXPECT_EQ(ending_bytes(CommandEnding::CrLf), std::string_view("\r\n", 2));
    EXPECT_EQ(ending_bytes(CommandEnding::Lf), "\n");
    EXPECT_EQ(ending_bytes(CommandEnding::Cr), "\r");
    EXPECT_TRUE(ending_bytes(CommandEnding::None).empty());
}

TEST(CommandEnding, SavedEndingRefusesOtherForms) {
    // All of these parse as JSON, so the refusal comes from the reader: wrong case, a number,
    // null, an object as payload, two keys, no key, an array.
    for (const char* text : {R"("crlf")", R"("CRLF")", "3", "null", R"({"CrLf":{}})",
                             R"({"CrLf":null,"Lf":null})", R"({})", R"(["CrLf"])"}) {
        const JsonTree tree = JsonTree::parse(text);
        ASSERT_TRUE(tree.has_root()) << text;
        auto r = read_saved_ending(tree.root());
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().description,
                  "data did not match any variant of untagged enum SavedEnding");
    }
}

TEST(AvatarPixels, TakesExactlyOnePicture) {
    // 96 × 96 pixels of 4 bytes make 36,864; copies share that buffer.
    auto ok = avatar_pixels_from_rgba(std::vector<std::uint8_t>(36864, 9));
    ASSERT_TRUE(ok.ok());
    const AvatarPixels copy = *ok;
    EXPECT_TRUE(copy.shares_buffer_with(*ok));
    // Empty, one byte short and one byte over.
    for (std::size_t n : {0u, 36863u, 36865u}) {
        auto r = avatar_pixels_from_rgba(std::vector<std::uint8_t>(n));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "The saved avatar has an invalid pixel count.");
    }
}

}  // namespace
}  // namespace morvel
