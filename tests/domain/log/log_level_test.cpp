/*
 * Checks the names, tags and bits of log levels, sets of levels, and the reading of a stored level
 * from JSON. A level's index in kLogLevels is also its enum value and its bit number, and the
 * tests hold the three together. Reading accepts a plain string or an object with one name set to
 * null; other values give an error text that says what was found.
 */
#include "domain/log/log_level.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace morvel {
namespace {

using nlohmann::json;

TEST(LogLevel, NamesTagsAndBits) {
    const char* names[] = {"Error", "Warn", "Info", "Debug", "Verbose", "Log"};
    const char* tags[] = {"ERR", "WRN", "INF", "DBG", "VRB", "LOG"};
    // The loop runs over kLogLevels, so both tables above need an entry for each level, in the
    // same order. Debug, for example, has index 3, tag DBG and bit 8.
    for (std::size_t i = 0; i < kLogLevels.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(kLogLevels[i]), i);
        EXPECT_EQ(log_level_name(kLogLevels[i]), names[i]);
        EXPECT_EQ(log_level_tag(kLogLevels[i]), tags[i]);
        EXPECT_EQ(LogLevelSet::bit(kLogLevels[i]), 1u << i);
    }
}

TEST(LogLevel, SetTags) {
    EXPECT_EQ(format_level_set_tags({}), "");
    // Warn goes in first, yet ERR is listed first: the tags follow the order of the levels, not of
    // insertion.
    LogLevelSet set;
    set.insert(LogLevel::Warn);
    set.insert(LogLevel::Error);
    EXPECT_EQ(format_level_set_tags(set), "ERR, WRN");
    EXPECT_EQ(format_level_set_tags(LogLevelSet::all()), "ERR, WRN, INF, DBG, VRB, LOG");
    set.remove(LogLevel::Error);
    EXPECT_EQ(format_level_set_tags(set), "WRN");
    EXPECT_FALSE(set.contains(LogLevel::Error));
}

TEST(LogLevel, ReadsStoredNames) {
    for (const LogLevel level : kLogLevels) {
        const std::string name(log_level_name(level));
        auto plain = read_log_level_name(json(name));
        ASSERT_TRUE(plain.ok()) << name;
        EXPECT_EQ(plain.value(), level);
        // The nested braces build an object with one member, such as {"Warn":null}.
        auto object = read_log_level_name(json{{name, nullptr}});
        ASSERT_TRUE(object.ok()) << name;
        EXPECT_EQ(object.value(), level);
    }
}

TEST(LogLevel, RefusesOtherValues) {
    const std::string expected =
        "expected one of \"Error\", \"Warn\", \"Info\", \"Debug\", \"Verbose\", \"Log\"";
    struct Case {
        json value;
        std::string named;  // what the error must name
    };
    const Case cases[] = {
        {json("error"), "\"error\""},
        {json("Fatal"), "\"Fatal\""},
        {json(""), "\"\""},
        {json{{"Trace", nullptr}}, "\"Trace\""},
        {json{{"Warn", 1}}, "\"Warn\""},
        {json::object(), "object"},
        {json{{"Warn", nullptr}, {"Info", nullptr}}, "object"},
        {json(3), "number"},
        {json(nullptr), "null"},
        {json::array({"Warn"}), "array"},
    };
    for (const Case& c : cases) {
        auto result = read_log_level_name(c.value);
        ASSERT_FALSE(result.ok()) << c.value.dump();
        EXPECT_NE(result.error().find(c.named), std::string::npos) << result.error();
        // The list of accepted names is required for strings, numbers and objects without exactly
        // one member. For the other cases only the offending part is checked.
        if (c.value.is_string() || c.named == "object" || c.named == "number") {
            EXPECT_NE(result.error().find(expected), std::string::npos) << result.error();
        }
    }
}

}  // namespace
}  // namespace morvel
