// "Details and activity": the scope's details, when the histories are offered, the audit and
// activity lines with their optional values absent and present, and the rows of long values.
#include <gtest/gtest.h>

#include "ui/collaboration/access/activity_decisions.hpp"

namespace morvel::ui {
namespace {

// Checks the texts and decisions behind the details and the histories without drawing anything:
// plain state and event values go in, and whole strings or flags are compared. Wording, separators
// and line order are therefore fixed by these tests. The ids are one character repeated 32 times,
// a different one for organization, project, recording and actor, so a swapped id shows up in the
// failed comparison. Optional values begin absent and are then filled in to show which line each
// one changes.
const ResourceId kAcmeActivity(32, 'a');
const ResourceId kBenchActivity(32, 'b');
const ResourceId kTraceActivity(32, 't');
const ResourceId kAdaActivity(32, '1');

TEST(ActivityViews, ScopeDetailsNameTheScopesIdentifiersAndTheLoadedRevision) {
    EXPECT_EQ(scope_detail_lines(AdministrationScope::organization(kAcmeActivity), 7),
              (std::vector<std::string>{"Organization ID: " + kAcmeActivity,
                                        "Reviewed organization revision: 7"}));
    // An absent revision leaves its line out altogether instead of showing a placeholder, so a
    // project scope gives exactly two lines.
    EXPECT_EQ(scope_detail_lines(AdministrationScope::project(kAcmeActivity, kBenchActivity), std::nullopt),
              (std::vector<std::string>{"Organization ID: " + kAcmeActivity, "Project ID: " + kBenchActivity}));
    EXPECT_EQ(
        scope_detail_lines(AdministrationScope::recording_presenters(kAcmeActivity, kBenchActivity, kTraceActivity), 3),
        (std::vector<std::string>{"Organization ID: " + kAcmeActivity, "Project ID: " + kBenchActivity,
                                  "Recording ID: " + kTraceActivity, "Reviewed organization revision: 3"}));

    AdministrationState state;
    // The revision is that of the grants page: nothing before one is loaded, then 12 from the page
    // set below, even though that page has no entries.
    EXPECT_EQ(loaded_grants_revision(state), std::nullopt);
    state.grants_page = AdministrationPage<GrantEntry>{12, {}, {}, {}};
    EXPECT_EQ(loaded_grants_revision(state), 12u);
}

TEST(ActivityViews, HistoriesOnlyForAnOrganizationTheOperatorManages) {
    AdministrationState state;
    // A project scope is enough, because the decision looks up the organization that the scope
    // belongs to.
    state.page_scope = AdministrationScope::project(kAcmeActivity, kBenchActivity);
    EXPECT_FALSE(organization_histories_offered(state));  // no organizations page
    state.organizations_page =
        AdministrationPage<Organization>{{}, {{kAcmeActivity, "Acme", false}}, {}, {}};
    // The organization is now found on the page, but its can_manage is false.
    EXPECT_FALSE(organization_histories_offered(state));
    state.organizations_page->items.front().can_manage = true;
    EXPECT_TRUE(organization_histories_offered(state));
    // A manageable organization on the page does not suffice by itself; without a scope there is
    // none to look up.
    state.page_scope.reset();
    EXPECT_FALSE(organization_histories_offered(state));
}

TEST(ActivityViews, AuditTitleAndLines) {
    AuditEvent event;
    event.mutation_id = "m1";
    event.revision = 42;
    // The time is printed as the raw count of microseconds, so the final 1 must survive into the
    // line.
    event.occurred_unix_micros = 1700000000000001;
    event.actor_principal_id = kAdaActivity;
    event.target_kind = "project_grant";
    event.target_id = kBenchActivity;
    EXPECT_EQ(audit_event_title(event), "Revision 42 \u00b7 project_grant \u00b7 m1");
    EXPECT_EQ(audit_event_lines(event),
              (std::vector<std::string>{
                  "Mutation m1 \u00b7 Actor " + kAdaActivity + " \u00b7 Time 1700000000000001 \u00b5s",
                  "Target " + kBenchActivity}));
    // The section's identity is the title's alone, and all of it is id: a title holding "##"
    // stays whole on screen.
    EXPECT_EQ(event_section_name("Revision 1"), event_section_name("Revision 1"));
    // Different titles need different names, or two sections would share one ImGui id and with it
    // their open state.
    EXPECT_NE(event_section_name("Revision 1"), event_section_name("Revision 2"));
    // rfind from position 0 can match only at the start, so this tests for a leading "##". ImGui
    // displays nothing of a label from "##" on, yet still hashes it into the id.
    EXPECT_EQ(event_section_name("Revision ##1").rfind("##", 0), 0u);
}

TEST(ActivityViews, ActivityLinesWithOptionalValuesAbsentAndPresent) {
    ActivityEvent bare;
    bare.event_id = "e1";
    bare.sequence = 3;
    bare.occurred_unix_micros = 5;
    bare.actor_principal_id = kAdaActivity;
    bare.recording_id = kTraceActivity;
    bare.event_kind = "download";
    EXPECT_EQ(activity_event_title(bare), "Event 3 \u00b7 download \u00b7 " + kTraceActivity);
    // Absent values are spelled out as unknown within the second line, while the download line is
    // missing entirely because there is no download id.
    EXPECT_EQ(activity_event_lines(bare),
              (std::vector<std::string>{
                  "Event ID e1 \u00b7 Actor " + kAdaActivity + " \u00b7 Time 5 \u00b5s",
                  "Through ordinal unknown \u00b7 unknown bytes \u00b7 Completion: Unknown / not "
                  "supplied \u00b7 Capture ending: Unknown / not supplied"}));

    ActivityEvent download = bare;
    // The download id is what adds the third line; its part and expiry are still absent here and
    // read "none" and "unknown".
    download.download_id = "d1";
    download.through_ordinal = "4";
    download.total_bytes = "10";
    // complete and clean each have three states: absent reads "Unknown / not supplied", false
    // "Incomplete" or "Interrupted ending reported", true "Complete" or "Clean ending reported".
    download.complete = false;
    download.clean = false;
    const auto lines = activity_event_lines(download);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1],
              "Through ordinal 4 \u00b7 10 bytes \u00b7 Completion: Incomplete \u00b7 "
              "Capture ending: Interrupted ending reported");
    EXPECT_EQ(lines[2], "Download d1 \u00b7 Part: none \u00b7 Expires: unknown");
    download.ordinal = "2";
    download.expires_unix_seconds = "1700000300";
    download.complete = true;
    download.clean = true;
    EXPECT_EQ(activity_event_lines(download)[1],
              "Through ordinal 4 \u00b7 10 bytes \u00b7 Completion: Complete \u00b7 Capture "
              "ending: Clean ending reported");
    EXPECT_EQ(activity_event_lines(download)[2],
              "Download d1 \u00b7 Part: 2 \u00b7 Expires: 1700000300");

    ActivityEvent exported = bare;
    exported.event_kind = "filtered_export";
    // The values are positional. The last two are the loaded count, 250, and then the matching
    // count, 12, which the text prints in the opposite order; "1" and "10000" bound the record
    // sequence.
    exported.exported = ActivityExport{"op", "before_write", "s1",  "2", "morvel-line-v1",
                                       "1",  "10000",        "250", "12"};
    const auto export_lines = activity_event_lines(exported);
    // Two lines common to all events plus two for the export. The copy of `bare` has no download
    // id, so no download line comes between them.
    ASSERT_EQ(export_lines.size(), 4u);
    EXPECT_EQ(
        export_lines[2],
        "Export op \u00b7 before_write \u00b7 Stream s1 \u00b7 Epoch 2 \u00b7 morvel-line-v1");
    EXPECT_EQ(export_lines[3],
              "Declared 12 matching / 250 loaded records \u00b7 Loaded record sequence 1..10000");
}

TEST(ActivityViews, LongValuesAreCutIntoRowsBetweenCharacters) {
    const std::string ascii = "0123456789";
    // Ten bytes at four to a row give "0123", "4567" and "89".
    EXPECT_EQ(text_row_count(ascii, 4), 3u);
    EXPECT_EQ(text_row(ascii, 4, 0), "0123");
    EXPECT_EQ(text_row(ascii, 4, 2), "89");
    // Empty text has no rows at all, not one empty row.
    EXPECT_EQ(text_row_count("", 4), 0u);

    // "é" is two bytes: a row never ends inside it, and the rows still cover every byte.
    const std::string text =
        "abc\xc3\xa9"
        "def\xc3\xa9gh";
    std::string joined;
    for (std::size_t row = 0; row < text_row_count(text, 4); ++row)
        joined += text_row(text, 4, row);
    EXPECT_EQ(joined, text);
    EXPECT_EQ(text_row(text, 4, 0), "abc");
    // A row can be longer than the width. The cut at byte 4 falls inside the first "é" and moves
    // back to byte 3, while the cut at byte 8 already starts a character, so this row holds bytes
    // 3 to 7, five in all. The literal is split because "def" would otherwise be read as part of
    // the hex escape.
    EXPECT_EQ(text_row(text, 4, 1),
              "\xc3\xa9"
              "def");
}

}  // namespace
}  // namespace morvel::ui
