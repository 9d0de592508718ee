/*
 * Checks the exact text that JsonWriter builds from a sequence of calls, and the escaping of
 * strings. The caller gives keys, values and matching begin and end calls; commas, line breaks and
 * two-space indentation come from the writer.
 */
#include "support/json_writer.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

TEST(JsonWriter, Layout) {
    JsonWriter w;
    w.begin_object();
    w.key("a");
    w.unsigned_integer(18446744073709551615ull);
    w.key("b");
    w.begin_array();
    // The smallest 64-bit integer has no direct literal, because 9223372036854775808 does not fit
    // before the minus is applied.
    w.signed_integer(-9223372036854775807 - 1);
    // Empty containers stay on one line, as {} and [].
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.boolean(false);
    w.null();
    w.end_array();
    w.key("c");
    w.begin_object();
    w.key("d");
    w.boolean(true);
    w.end_object();
    w.end_object();
    EXPECT_EQ(w.text(), R"({
  "a": 18446744073709551615,
  "b": [
    -9223372036854775808,
    {},
    [],
    false,
    null
  ],
  "c": {
    "d": true
  }
})");
}

TEST(JsonWriter, StringEscapes) {
    std::string all;
    for (int c = 0; c < 0x20; ++c) {
        all += static_cast<char>(c);
    }
    EXPECT_EQ(json_quoted(all),
              "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r"
              "\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018"
              "\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f\"");
    // Only the quote and the backslash are escaped here; the slash, 0x7F and non-ASCII characters
    // pass through as they are.
    EXPECT_EQ(json_quoted("\"\\/\x7f é €"), "\"\\\"\\\\/\x7f é €\"");
}

}  // namespace
}  // namespace morvel
