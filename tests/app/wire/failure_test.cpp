/*
 * Feeds failure-reply bodies to decode_failure_body and pins which ones yield a code, which are
 * refused and how the structural refusals are worded. Decoding looks no further than the first
 * 1,024 bytes, so several bodies are sized around that cut. Giving a decoded code its meaning is a
 * separate step, failure_code_meaning, tested here on plain text.
 */
#include "app/wire/failure.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvel {
namespace {

TEST(FailureBody, ReadsTheCodeUnderTheReplyRules) {
    struct Case {
        std::string body;
        const char* code;  // null: refused
    };
    // The short record takes 25 bytes, so with these 1,000 spaces the body reaches 1,025 and the
    // garbage starts beyond the cut.
    const std::string spaces(1000, ' ');
    const Case cases[] = {
        {R"({"code":"quota_exceeded"})", "quota_exceeded"},
        {" \t\r\n{\"code\":\"x\",\"detail\":{\"a\":[1,2]},\"detail\":null}\n", "x"},
        {R"(["live_share_quota_exceeded"])", "live_share_quota_exceeded"},
        {R"({"code":"\u0071uota"})", "quota"},
        {"", nullptr},
        {"   ", nullptr},
        {R"({})", nullptr},
        {R"({"code":"a","code":"a"})", nullptr},
        {R"({"code":null})", nullptr},
        {R"({"code":7})", nullptr},
        {R"({"code":"a"} {})", nullptr},
        {R"({"code":"a"},)", nullptr},
        {R"(["a","b"])", nullptr},
        {R"([])", nullptr},
        {R"("quota_exceeded")", nullptr},
        // A valid Failure that begins only after the first 1,024 bytes.
        {std::string(1024, ' ') + R"({"code":"quota_exceeded"})", nullptr},
        // A Failure followed by white space up to the cut: whatever follows is never read.
        {R"({"code":"quota_exceeded"})" + spaces + "garbage beyond the cut", "quota_exceeded"},
        // A Failure that the cut leaves unfinished.
        {R"({"code":")" + std::string(1100, 'q') + R"("})", nullptr},
        // A NUL byte is read like any other byte, after the record or inside it.
        {R"({"code":"quota_exceeded"})" + std::string(1, '\0') + "junk", nullptr},
        {R"({"code":"quota_exceeded"} )" + std::string(1, '\0'), nullptr},
        {R"({"code":)" + std::string(1, '\0') + R"("quota_exceeded"})", nullptr},
    };
    for (const Case& c : cases) {
        // Some bodies run past 1,000 bytes; the first 80 are enough to tell the cases apart in a
        // failure trace.
        SCOPED_TRACE(c.body.substr(0, 80));
        auto read = decode_failure_body(c.body);
        if (c.code == nullptr) {
            ASSERT_FALSE(read.ok());
            EXPECT_FALSE(read.error().message.empty());
        } else {
            ASSERT_TRUE(read.ok()) << read.error().message;
            EXPECT_EQ(read->code, c.code);
        }
    }
}

// The wording is compared in full, so changing the record name, the element count or the quoting
// in these messages breaks this test.
TEST(FailureBody, NamesTheRecordInStructuralRefusals) {
    EXPECT_EQ(decode_failure_body(R"("x")").error().message,
              "invalid type: string \"x\", expected struct Failure with 1 element");
    EXPECT_EQ(decode_failure_body("[]").error().message,
              "invalid length 0, expected struct Failure with 1 element");
    EXPECT_EQ(decode_failure_body("{}").error().message, "missing field `code`");
    EXPECT_EQ(decode_failure_body(R"({"code":"a","code":"b"})").error().message,
              "duplicate field `code`");
}

TEST(FailureBody, CodesAreComparedByteForByte) {
    EXPECT_EQ(failure_code_meaning("quota_exceeded"), FailureCode::StorageQuota);
    EXPECT_EQ(failure_code_meaning("recording_quota_exceeded"), FailureCode::StoredLogLimit);
    EXPECT_EQ(failure_code_meaning("live_share_quota_exceeded"), FailureCode::LiveShareLimit);
    // Case and surrounding spaces count, and text that matches nothing, the empty string included,
    // maps to Other instead of failing.
    for (std::string_view other : {"QUOTA_EXCEEDED", " quota_exceeded", "quota_exceeded ", ""}) {
        EXPECT_EQ(failure_code_meaning(other), FailureCode::Other) << other;
    }
}

}  // namespace
}  // namespace morvel
