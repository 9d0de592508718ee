/*
 * Checks how an activity export record is read from an already parsed JSON value. Each case goes
 * through read_export, which parses the text, hands its root to deserialize_activity_export and
 * folds the result into a nested optional that can be compared in one step. The fields are texts
 * with no number parsing, so the cases vary the shape of the record, not the meaning of its
 * values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "app/wire/administration/activity_export.hpp"
#include "app/wire/wire_record_fixtures.hpp"

namespace morvel {
namespace {

using namespace wire_fixtures;

// The order matters, because the array form is read by position. "0001", "twenty" and the empty
// count would change or fail if the reader treated them as numbers.
JsonMembers export_members() {
    return {
        {"operation_id", text_of(kIdA)},
        {"phase", text_of("authorize")},
        {"stream_id", text_of(kIdB)},
        {"epoch", text_of("7")},
        {"parser_version", text_of("morvel-line-v1")},
        {"first_loaded_record_sequence", text_of("0001")},
        {"last_loaded_record_sequence", text_of("20")},
        {"loaded_record_count", text_of("twenty")},
        {"record_count", text_of("")},
    };
}

// The export read from the parsed value of `json`; nullopt (outer) when refused.
std::optional<std::optional<ActivityExport>> read_export(const std::string& json) {
    auto value = decode_wire_reply(json, deserialize_wire_value);
    EXPECT_TRUE(value.ok()) << json;
    auto read = deserialize_activity_export(value->root());
    if (!read) {
        EXPECT_FALSE(read.error().message.empty());
        return std::nullopt;
    }
    return *read;
}

TEST(ActivityExportRecord, TextsAreKeptExactlyAsReceived) {
    const ActivityExport want{kIdA,   "authorize", kIdB,     "7", "morvel-line-v1",
                              "0001", "20",        "twenty", ""};
    JsonMembers shuffled = export_members();
    std::reverse(shuffled.begin(), shuffled.end());
    shuffled.emplace_back("extra", R"({"a":[1,{"b":null}]})");
    EXPECT_EQ(read_export(object(shuffled)), want);
    EXPECT_EQ(read_export(array(export_members())), want);
    // A JSON null is accepted and means no export, so the outer optional is filled and the inner
    // one is empty. A plain nullopt here would mean a refusal.
    EXPECT_EQ(read_export("null"), std::optional<std::optional<ActivityExport>>(std::in_place));

    JsonMembers eight = export_members();
    eight.pop_back();
    // An empty replacement drops the member. The text inserted after the opening brace makes epoch
    // appear twice, and the arrays hold eight and ten values where nine are needed.
    for (const std::string& json : {
             object(with(export_members(), "epoch", "7")),
             object(with(export_members(), "record_count", "")),
             object(with(export_members(), "phase", "null")),
             object(with(export_members(), "parser_version", "[]")),
             object(with(export_members(), "operation_id",
                         text_of("0123456789ABCDEF0123456789ABCDEF"))),
             object(export_members()).insert(1, R"("epoch":"7",)"),
             array(eight),
             array(with(export_members(), "tenth", text_of("x"))),
             std::string("true"),
             std::string("\"export\""),
             std::string("12"),
         }) {
        SCOPED_TRACE(json);
        EXPECT_EQ(read_export(json), std::nullopt);
    }
}

}  // namespace
}  // namespace morvel
