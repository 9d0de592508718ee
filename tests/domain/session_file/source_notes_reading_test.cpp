/*
 * Checks how the JSON of a session's source notes is read: which spellings are accepted, and which
 * error a wrong one gives. Each text goes through read_notes, which wraps it in a minimal Handoff
 * for read_handoff_payload. The accepted cases compare the resulting SourceNotes, the worded
 * violations the error's description and line. Many cases share one text of flags, so that the
 * recovery value is what differs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/session_file/session_payloads.hpp"

namespace morvel {
namespace {

// The notes are read as the `source` of a session file's Handoff.
Result<Handoff, JsonError> read_notes(const std::string& notes) {
    return read_handoff_payload(R"({"records":0,"source":)" + notes + "}");
}

// Members without braces, so a case can put `recovery` before them or a further member after them.
// The values alternate, so two neighbouring flags read in each other's place would show.
const std::string kFlags =
    R"("mixed_with_capture":true,"capture_interrupted":false,"preview_omitted_rows":true,)"
    R"("saved_while_draining":false)";

TEST(SourceNotesReading, AcceptedForms) {
    const SourceNotes flags_only{std::nullopt, true, false, true, false};
    SourceNotes interrupted = flags_only;
    interrupted.recovery = RecoveryOutcome::Interrupted;
    // A left-out `recovery` equals null, the outcome is a string or an object whose one value is
    // null, and an array gives the fields in the order of SourceNotes.
    const std::vector<std::pair<std::string, SourceNotes>> cases = {
        {"{" + kFlags + "}", flags_only},
        {R"({"recovery":null,)" + kFlags + "}", flags_only},
        {R"({"recovery":"interrupted",)" + kFlags + "}", interrupted},
        {R"({"recovery":{"interrupted":null},)" + kFlags + "}", interrupted},
        {R"(["interrupted",true,false,true,false])", interrupted},
        {R"([null,true,false,true,false])", flags_only},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        auto read = read_notes(text);
        ASSERT_TRUE(read.ok()) << read.error().text();
        EXPECT_EQ(read.value().source, expected);
    }
}

// Each violation has its own wording; the session file shows it with its line and column.
TEST(SourceNotesReading, ViolationsAreWordedAsTheReaderReportsThem) {
    const std::string outcomes =
        "one of `clean`, `interrupted`, `unfinished`, `truncated`, `corrupt`, `read_failed`, "
        "`limited`, `incomplete`";
    // A flag must be present and a boolean; null is accepted for `recovery` alone. A repeated
    // member is refused even when both values are null, and variant names must match in case.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"mixed_with_capture":true,"capture_interrupted":false,"preview_omitted_rows":true})",
         "missing field `saved_while_draining`"},
        {"{" + kFlags + R"(,"mixed_with_capture":true})", "duplicate field `mixed_with_capture`"},
        {R"({"recovery":null,"recovery":null,)" + kFlags + "}", "duplicate field `recovery`"},
        {"{" + kFlags + R"(,"origin":1})",
         "unknown field `origin`, expected one of `recovery`, `mixed_with_capture`, "
         "`capture_interrupted`, `preview_omitted_rows`, `saved_while_draining`"},
        {R"([null,true,false,true])",
         "invalid length 4, expected struct SourceNotes with 5 elements"},
        {R"({"recovery":"Interrupted",)" + kFlags + "}",
         "unknown variant `Interrupted`, expected " + outcomes},
        {R"({"recovery":{"Interrupted":null},)" + kFlags + "}",
         "unknown variant `Interrupted`, expected " + outcomes},
        {"5", "invalid type: integer `5`, expected struct SourceNotes"},
        {R"({"recovery":null,"mixed_with_capture":"yes","capture_interrupted":false,)"
         R"("preview_omitted_rows":true,"saved_while_draining":false})",
         "invalid type: string \"yes\", expected a boolean"},
        {R"({"recovery":null,"mixed_with_capture":null,"capture_interrupted":false,)"
         R"("preview_omitted_rows":true,"saved_while_draining":false})",
         "invalid type: null, expected a boolean"},
    };
    for (const auto& [text, description] : cases) {
        SCOPED_TRACE(text);
        auto read = read_notes(text);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().description, description);
        EXPECT_EQ(read.error().line, 1u);
    }
    // A unit variant in object form holds exactly one member, and its value is null.
    for (const std::string recovery :
         {R"({"clean":null,"corrupt":null})", R"({})", R"({"clean":true})"}) {
        // Only the refusal is checked here, not its wording.
        SCOPED_TRACE(recovery);
        EXPECT_FALSE(read_notes(R"({"recovery":)" + recovery + "," + kFlags + "}").ok());
    }
}

}  // namespace
}  // namespace morvel
