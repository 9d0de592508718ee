/*
 * Checks the notes a monitor session shows about where its rows came from and what may be absent
 * from them. One test turns sets of flags into text; the other takes a live and a recovered
 * session through the step that mixes captured rows in, which updates flags, text and recovery
 * heading together.
 */
#include "app/session/files/source_notes.hpp"

#include <gtest/gtest.h>

#include "app/session/monitors/monitor_guards.hpp"

namespace morvel {
namespace {

TEST(SourceNotes, SentencesInTheirOrderOnePerLine) {
    struct Case {
        SourceNotes notes;
        std::optional<std::string> text;
    };
    // A recovery alone gives no text: its sentences appear once the second flag is set too. The
    // last case sets that flag without a recovery, and nothing about recovered rows comes out.
    const Case cases[] = {
        {{}, std::nullopt},
        {{RecoveryOutcome::Truncated, false}, std::nullopt},
        {{RecoveryOutcome::Truncated, true},
         "Includes recovered rows. Incomplete capture: truncated tail; stopped at the valid "
         "prefix."},
        {{RecoveryOutcome::Clean, true}, "Includes recovered rows. Clean final marker validated."},
        {{std::nullopt, true, true, true, true},
         "Capture was interrupted. Device output may be missing.\n"
         "The history budget omitted rows from the saved preview.\n"
         "Saved while the capture was draining. Later rows may be absent."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(source_notes_text(c.notes), c.text);
    }
}

TEST(SourceNotes, ACaptureMixesIntoRecoveredRecordsOnly) {
    MonitorSession live;
    mark_recovered_source_mixed(live);
    // Without a recovery outcome the session is left untouched, and notes_text stays nullopt.
    EXPECT_EQ(live.source_notes, SourceNotes{});
    EXPECT_EQ(live.notes_text, std::nullopt);

    MonitorSession recovered;
    recovered.source_notes.recovery = RecoveryOutcome::Interrupted;
    recovered.recovery_title = "Interrupted capture recovered";
    recovered.recovery_detail = "Incomplete capture: interrupted final marker";
    for (int start = 0; start < 2; ++start) {  // a second capture changes nothing visible
        mark_recovered_source_mixed(recovered);
        EXPECT_TRUE(recovered.source_notes.mixed_with_capture);
        EXPECT_EQ(recovered.recovery_title, std::nullopt);
        EXPECT_EQ(recovered.recovery_detail, std::nullopt);
        EXPECT_EQ(recovered.notes_text,
                  "Includes recovered rows. Incomplete capture: interrupted final marker.");
    }
}

}  // namespace
}  // namespace morvel
