/*
 * Decodes JSON texts into generic wire values and writes them back in compact form, checking that
 * key order and number spelling survive, string escapes are normalised and the deepest readable
 * value can still be written.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/wire/wire_reader.hpp"
#include "app/wire/wire_value.hpp"

namespace morvel {
namespace {

// A refused text fails the test and yields an empty string, so `value` is not dereferenced.
std::string compact(const std::string& json) {
    auto value = decode_wire_reply(json, deserialize_wire_value);
    EXPECT_TRUE(value.ok()) << json;
    return value.ok() ? compact_json_text(value->root()) : std::string();
}

TEST(WireValueText, CompactJsonKeepsTheServicesOrderAndSpelling) {
    const struct {
        const char* json;
        const char* compact;
    } cases[] = {
        {R"({ "can_manage" : true, "active" : false })", R"({"can_manage":true,"active":false})"},
        {R"({"z":1,"a":{"y":[1, 2,{}],"b":[]},"m":null})", R"({"z":1,"a":{"y":[1,2,{}],"b":[]},"m":null})"},
        {R"([ -12, 1.50e3, 0.0, 18446744073709551616 ])", R"([-12,1.50e3,0.0,18446744073709551616])"},
        {R"({"t\u0061b":"a\tb\"c\\d\u0001\/é"})", "{\"tab\":\"a\\tb\\\"c\\\\d\\u0001/\xc3\xa9\"}"},
        {"\"plain\"", "\"plain\""},
        {"true", "true"},
        {"{}", "{}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compact(c.json), c.compact) << c.json;
}

TEST(WireValueText, CompactJsonOfTheDeepestReadableValue) {
    // 127 levels: the reply's nesting budget less the reply's own level.
    const std::size_t depth = kWireNestingBudget - 1;
    std::string json;
    for (std::size_t i = 0; i < depth; ++i)
        json += i % 2 == 0 ? R"({"k":)" : "[";
    // Even levels open an object and odd ones an array, closed in reverse. Three levels would give
    // `{"k":[{"k":1}]}`, which is already compact and so must come back unchanged.
    json += "1";
    for (std::size_t i = depth; i-- > 0;)
        json += i % 2 == 0 ? "}" : "]";
    EXPECT_EQ(compact(json), json);
}

}  // namespace
}  // namespace morvel
