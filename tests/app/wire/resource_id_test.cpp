#include "app/wire/resource_id.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvel {
namespace {

TEST(ResourceId, ParseAcceptsExactly32LowerCaseHexDigits) {
    const std::string valid = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(parse_resource_id(valid).value(), valid);
    EXPECT_STREQ(resource_id_error_text(ResourceIdError::Invalid),
                 "The service returned an invalid resource identifier.");
    for (const std::string& bad :
         {std::string("0123456789ABCDEF0123456789abcdef"), valid.substr(1), valid + "0",
          std::string(""), std::string("0123456789abcdef0123456789abcdeg"),
          // 32 characters, not all ASCII: more than 32 bytes
          std::string("\xC3\xA9") + valid.substr(2)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parse_resource_id(bad).error(), ResourceIdError::Invalid);
    }
}

TEST(ResourceId, NewIdsAreHexOfTheRandomBytes) {
    const auto counting = [](std::span<std::uint8_t> bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 17);
    };
    EXPECT_EQ(new_resource_id(counting), "00112233445566778899aabbccddeeff");
    const ResourceId a = new_resource_id();
    const ResourceId b = new_resource_id();
    EXPECT_TRUE(is_resource_id(a));
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace morvel
