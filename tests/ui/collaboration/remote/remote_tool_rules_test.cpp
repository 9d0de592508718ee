// The decisions of the remote window's tool windows: the search-word rule at its byte limit
// with multi-byte letters, punctuation and each control class; "Next matches" against the
// page's words; the index notices and the hit line; the export section's and the export
// details' lines per state; and the download review's panel per state.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ui/collaboration/remote/remote_tool_rules.hpp"

namespace morvel::ui {
namespace {

// The whole text is compared, so blank, overlong and control-character input must all give this
// one refusal.
constexpr char kRefusal[] =
    "Enter search words using at most 256 UTF-8 bytes and no control characters.";

// Each row is asked three things: whether a refusal comes back, whether "Search" is enabled when
// idle, and whether it is disabled while a search runs.
TEST(RemoteToolRules, SearchWordsAreCheckedTrimmedAtTheirByteLimit) {
    // U+00E9 takes two bytes in UTF-8, so 128 of them fill the 256-byte limit exactly. One more
    // "a" makes 257 bytes but just 129 letters, which tells a byte count from a letter count.
    std::string e_acute_128;
    for (int i = 0; i < 128; ++i)
        e_acute_128 += "\u00e9";  // two bytes each
    // The two flags are not opposites: empty text shows no refusal and still cannot be submitted,
    // so each row states both.
    struct Case {
        std::string text;
        bool refused;  // the refusal shows
        bool submits;  // "Search" is enabled
    };
    // The padded row is 260 bytes as typed and passes because 256 remain after trimming. Its tab
    // sits at the edge and is trimmed away, while the tab inside "link\tdown" stays and is
    // refused. The C1 characters take two bytes each in UTF-8, so a test of single bytes below
    // 0x20 would miss them.
    const std::vector<Case> cases = {
        {"", false, false},  // empty: no refusal, nothing to submit
        {"   ", true, false},
        {"!!! ... ???", true, false},  // punctuation only
        {std::string(256, 'a'), false, true},
        {"  " + std::string(256, 'a') + "\t ", false, true},  // trimmed before counting
        {std::string(257, 'a'), true, false},
        {e_acute_128, false, true},
        {e_acute_128 + "a", true, false},  // 257 bytes of letters
        {"\u65e5\u672c", false, true},     // letters of another script
        {"\u0663", false, true},           // an Arabic-Indic digit
        {"link\tdown", true, false},       // C0
        {"link\x7f", true, false},         // DEL
        {"link\u0085down", true, false},   // C1 (NEXT LINE)
        {"link\u009bdown", true, false},   // C1
        {"  link down ", false, true},
    };
    for (const Case& c : cases) {
        const auto refusal = search_words_refusal(c.text);
        EXPECT_EQ(refusal.has_value(), c.refused) << c.text;
        // The optional is read only when it holds a value; a refusal missing where one was due has
        // already failed the check above.
        if (refusal) {
            EXPECT_EQ(*refusal, kRefusal);
        }
        EXPECT_EQ(search_submit_enabled(c.text, false), c.submits) << c.text;
        // A running search disables the button for every row, including those whose words are
        // valid.
        EXPECT_FALSE(search_submit_enabled(c.text, true)) << "a search runs: " << c.text;
    }
}

// The page's words stay "link down" throughout, and the typed text and the running flag vary
// against them.
TEST(RemoteToolRules, NextMatchesNeedsThePagesWordsTrimmedAndNoSearchRunning) {
    struct Case {
        std::string text;
        bool running;
        bool enabled;
    };
    // Trimming touches the ends alone: "  link down\t" still matches, but two spaces inside the
    // words do not. Letter case counts too, and a part of the words such as "link" is not enough.
    const std::vector<Case> cases = {
        {"link down", false, true},   {"  link down\t", false, true},
        {"link down", true, false},   {"link", false, false},
        {"link  down", false, false}, {"Link down", false, false},
        {"", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(next_matches_enabled("link down", c.text, c.running), c.enabled)
            << "'" << c.text << "' running " << c.running;
}

TEST(RemoteToolRules, IndexNoticesHitLinesAndTheSummary) {
    struct Case {
        std::optional<std::string> index_error;
        bool complete;
        std::optional<std::string_view> notice;
    };
    // The index error outranks completeness: "storage_capacity" gives the storage notice whether
    // or not the page is complete. Without an error, an incomplete page gets the partial notice
    // and a complete one gets none.
    const std::vector<Case> cases = {
        {"storage_capacity", true, kIndexStorageLimitText},
        {"storage_capacity", false, kIndexStorageLimitText},
        {std::nullopt, false, kPartialIndexText},
        {std::nullopt, true, std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh page for each row keeps one row's error from reaching the next.
        HistoryPage page;
        page.index_error = c.index_error;
        page.complete = c.complete;
        EXPECT_EQ(index_notice(page), c.notice) << c.complete;
    }

    HistoryPage page;
    page.indexed_ordinal = 7;
    page.committed_ordinal = 9;
    EXPECT_EQ(indexed_extent_line(page), "Indexed 7 of 9 committed chunks");
    // Three spaces part the record number from its text. The last member, when true, adds the
    // ellipsis, as the next check shows.
    EXPECT_EQ(history_hit_line({12, "error: link down", false}), "12   error: link down");
    EXPECT_EQ(history_hit_line({3, "abc", true}), "3   abc\u2026");
    // An empty hit keeps its number and the three spaces after it.
    EXPECT_EQ(history_hit_line({4, "", false}), "4   ");
    EXPECT_EQ(search_results_summary("link down", 60),
              "Results for \u201clink down\u201d through record 60");
    // Each page state gets its own list identity.
    EXPECT_NE(search_results_key("a", 9, true), search_results_key("a", 9, false));
    // One argument changes at a time, 9 to 10 here and "a" to "b" below, so a key that ignored
    // either would fail.
    EXPECT_NE(search_results_key("a", 9, true), search_results_key("a", 10, true));
    EXPECT_NE(search_results_key("a", 9, true), search_results_key("b", 9, true));
}

// The selection's members are, in order, the title, the matching count, the loaded count, the
// search text and the levels.
TEST(RemoteToolRules, ExportSectionShowsTheFrozenSelection) {
    LogLevelSet errors_and_warnings;
    errors_and_warnings.insert(LogLevel::Error);
    errors_and_warnings.insert(LogLevel::Warn);
    const std::vector<std::string> lines =
        export_section_lines({"Bench rig", 2, 3, "", errors_and_warnings});
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Bench rig");
    EXPECT_EQ(lines[1], "2 matching records from 3 loaded");
    EXPECT_EQ(lines[2], "Loaded records only · Text representation");
    // An empty search is spelled out as "All text" here; typed words, as in the second selection
    // below, appear as they are.
    EXPECT_EQ(lines[3], "Search: All text");
    EXPECT_EQ(lines[4], "Levels: ERR, WRN");
    EXPECT_EQ(lines[6],
              "Choose a new filename. Existing files are preserved. An interrupted export retains "
              "its .part file.");
    const std::vector<std::string> typed = export_section_lines({"R", 1, 1, "error", LogLevelSet{}});
    EXPECT_EQ(typed[3], "Search: error");
    EXPECT_EQ(typed[4], "Levels: ");  // the empty level set lists nothing
}

TEST(RemoteToolRules, ExportDetailsLinesByState) {
    // The phase is left at its default, which the first tail check below expects to read as an
    // export still running. The later states start from copies of this, so nothing carries over
    // between them.
    ExportDetailsFacts base;
    base.selection = {"Bench rig", 2, 3, "", LogLevelSet::all()};
    base.recording_id = "0123";
    base.destination = "/tmp/rig.log";
    // Unlike the export section, this line leaves an empty search blank, hence the two spaces
    // before the dot.
    const std::vector<std::string> head = {
        "Bench rig", "Recording 0123",
        "2 matching records from 3 loaded · Loaded records only · Text representation",
        "Search:  · Levels: ERR, WRN, INF, DBG, VRB, LOG"};
    using Lines = std::vector<std::pair<std::string, LineColour>>;
    // Drops the four head lines, which are checked once below, and pairs each remaining text with
    // its colour so that one comparison covers both. With four lines or fewer the result is empty.
    const auto tail = [](ExportDetailsFacts facts) {
        Lines out;
        const auto lines = export_details_lines(facts);
        for (std::size_t i = 4; i < lines.size(); ++i)
            out.emplace_back(lines[i].text, lines[i].colour);
        return out;
    };
    {
        const auto lines = export_details_lines(base);
        // The loop below reads four lines by index, so a shorter list must end the test here.
        ASSERT_GE(lines.size(), 4u);
        for (std::size_t i = 0; i < head.size(); ++i)
            EXPECT_EQ(lines[i].text, head[i]);
    }
    EXPECT_EQ(tail(base), (Lines{{"Exporting\u2026", LineColour::Default},
                                 {"Destination: /tmp/rig.log", LineColour::Default},
                                 {"Closing this window keeps the export running.",
                                  LineColour::Default}}));
    ExportDetailsFacts saved = base;
    saved.phase = ExportPhase::Saved;
    saved.records_written = 2;
    EXPECT_EQ(tail(saved), (Lines{{"Saved 2 records to /tmp/rig.log", LineColour::Default}}));
    // A warning does not turn the save into a failure: it follows as the last line, in amber.
    saved.warning = "The text export is saved, but its .part link could not be removed.";
    EXPECT_EQ(tail(saved).back(), std::make_pair(*saved.warning, LineColour::Amber));
    ExportDetailsFacts failed = base;
    failed.phase = ExportPhase::Failed;
    failed.error = "The operation was cancelled.";
    EXPECT_EQ(tail(failed), (Lines{{failed.error, LineColour::Red},
                                   {"No new export file was published.", LineColour::Default}}));
    // With a partial file known, the last line names that file in place of "No new export file was
    // published."
    failed.partial_file = "/tmp/rig.log.part";
    EXPECT_EQ(tail(failed).back(),
              std::make_pair(std::string("Incomplete file preserved: /tmp/rig.log.part"),
                             LineColour::Default));
}

// The panel as text: one entry per item, buttons with their enablement.
std::vector<std::string> panel(const DownloadReviewFacts& facts) {
    std::vector<std::string> out;
    // Entries keep the order of the items, so comparing the lists also checks the order on screen.
    for (const ReviewItem& item : download_review_items(facts)) {
        switch (item.kind) {
            case ReviewItemKind::Title:
                out.push_back("# " + item.text);
                break;
            case ReviewItemKind::Line:
                // The colour becomes a word in front of the text, so a line in the wrong colour
                // fails the plain string comparison. Default-coloured lines carry no prefix.
                out.push_back(item.colour == LineColour::Red     ? "red " + item.text
                              : item.colour == LineColour::Amber ? "amber " + item.text
                                                                 : item.text);
                break;
            case ReviewItemKind::FormatDetails:
                // Just the first detail line is written out, and the item must have at least one.
                out.push_back("[Format details] " + item.lines.front());
                break;
            case ReviewItemKind::ChooseFolder:
            // Both buttons are written alike and told apart by their own text, for example
            // "[Another download is running disabled]" when not enabled.
            case ReviewItemKind::OtherDownload:
                out.push_back("[" + item.text + (item.enabled ? "]" : " disabled]"));
                break;
            // One progress item gives several entries: each of its lines, then the cancel button.
            case ReviewItemKind::Progress:
                for (const std::string& line : item.lines)
                    out.push_back("~ " + line);
                out.push_back(item.enabled ? "[Cancel download]" : "[Cancel download disabled]");
                break;
        }
    }
    return out;
}

// A baseline with nothing in the way of a download: signed in, permitted, no job running. Offsets
// 100 to 140 give the 40 B the panels show. It is returned by value, so each case alters its own
// copy.
DownloadReviewFacts sealed_review() {
    DownloadReviewFacts f;
    f.title = "Bench rig";
    f.state = "sealed";
    f.final_clean = true;
    f.first_offset = 100;
    f.next_offset = 140;
    f.committed_ordinal = 2;
    f.signed_in = true;
    f.permitted = true;
    return f;
}

// Each row changes the sealed baseline and compares the whole panel, so an extra, missing or
// misplaced line fails it.
TEST(RemoteToolRules, DownloadReviewPanelBySourceAndAccount) {
    using Lines = std::vector<std::string>;
    const std::string range = "[Format details] Current raw range: 100..140";
    const std::string choose = "[Choose download folder…]";
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the rows cannot capture and work on the
        // facts alone.
        void (*change)(DownloadReviewFacts&);
        Lines lines;
    };
    // When next (50) lies below first (100), the size reads 0 B while the range line still prints
    // 100..50. Signed out, the note, the format details and the folder button give way to the
    // sign-in line. A running job disables the folder button and adds the other-download button,
    // which the lock disables in turn.
    const std::vector<Case> cases = {
        {"open", [](DownloadReviewFacts& f) { f.state = "open"; f.final_clean.reset(); },
         {"# Bench rig", "Current source: Open recording · Completion unknown",
          "Currently committed: 40 B · 2 chunks",
          "Freezes the committed prefix when you start. Later bytes are excluded.", range, choose}},
        {"sealed clean", [](DownloadReviewFacts&) {},
         {"# Bench rig", "Current source: Capture ended cleanly",
          "Currently committed: 40 B · 2 chunks", "Downloads the selected sealed extent.", range,
          choose}},
        {"sealed interrupted", [](DownloadReviewFacts& f) { f.final_clean = false; },
         {"# Bench rig", "Current source: Interrupted capture",
          "Currently committed: 40 B · 2 chunks",
          "The source capture was interrupted. Verification does not make it complete.", range,
          choose}},
        {"sealed unknown", [](DownloadReviewFacts& f) { f.final_clean.reset(); },
         {"# Bench rig", "Current source: Completion unknown",
          "Currently committed: 40 B · 2 chunks", "Downloads the selected sealed extent.", range,
          choose}},
        {"next below first",
         [](DownloadReviewFacts& f) { f.next_offset = 50; },
         {"# Bench rig", "Current source: Capture ended cleanly",
          "Currently committed: 0 B · 2 chunks", "Downloads the selected sealed extent.",
          "[Format details] Current raw range: 100..50", choose}},
        {"signed out with a refusal and an earlier failure",
         [](DownloadReviewFacts& f) {
             f.signed_in = false;
             f.refusal = "Sign in before downloading.";
             f.last_request_error = "The service is unavailable.";
         },
         {"# Bench rig", "Current source: Capture ended cleanly",
          "Currently committed: 40 B · 2 chunks", "red Sign in before downloading.",
          "red The service is unavailable.", "Sign in again to download."}},
        {"not permitted", [](DownloadReviewFacts& f) { f.permitted = false; },
         {"# Bench rig", "Current source: Capture ended cleanly",
          "Currently committed: 40 B · 2 chunks", "Download not permitted",
          "Downloads the selected sealed extent.", range, "[Choose download folder… disabled]"}},
        {"another download running",
         [](DownloadReviewFacts& f) { f.job_running = true; },
         {"# Bench rig", "Current source: Capture ended cleanly",
          "Currently committed: 40 B · 2 chunks", "Downloads the selected sealed extent.", range,
          "[Choose download folder… disabled]", "[Another download is running]"}},
        {"locked while another runs",
         [](DownloadReviewFacts& f) { f.job_running = true; f.locked = true; },
         {"# Bench rig", "Current source: Capture ended cleanly",
          "Currently committed: 40 B · 2 chunks", "Downloads the selected sealed extent.", range,
          "[Choose download folder… disabled]", "[Another download is running disabled]"}},
    };
    for (const Case& c : cases) {
        DownloadReviewFacts facts = sealed_review();
        c.change(facts);
        EXPECT_EQ(panel(facts), c.lines) << c.name;
    }
}

TEST(RemoteToolRules, DownloadReviewPanelByRequestState) {
    using Lines = std::vector<std::string>;
    // Skipping six entries fits a panel that is signed in and permitted. Without permission an
    // extra line would shift the rest by one, so the states below leave those two facts as the
    // baseline has them.
    const auto request_lines = [](const DownloadReviewFacts& facts) {
        Lines all = panel(facts);
        // After the title, the two source lines, the note, the format details and the button.
        return Lines(all.begin() + 6, all.end());
    };
    DownloadReviewFacts running = sealed_review();
    running.job_running = true;
    // With this request itself running, the panel shows its progress and not the "Another download
    // is running" button that a running job alone brings.
    running.request = DownloadRequestPhase::Running;
    EXPECT_EQ(request_lines(running),
              (Lines{"~ Preparing download…", "[Cancel download]",
                     "Download incomplete until verification finishes"}));
    // Until this is set the panel says "Preparing download…"; afterwards the counts show, here 20
    // of 40 bytes and 1 of 2 parts.
    running.progress_known = true;
    running.frozen_bytes = 40;
    running.frozen_parts = 2;
    running.verified_bytes = 20;
    running.verified_parts = 1;
    EXPECT_EQ(request_lines(running),
              (Lines{"~ Frozen snapshot: 40 B · through chunk 2",
                     "~ 20 / 40 raw bytes · 1 / 2 parts verified", "[Cancel download]",
                     "Download incomplete until verification finishes"}));

    DownloadReviewFacts failed = sealed_review();
    failed.request = DownloadRequestPhase::Failed;
    failed.error = "The download directory could not be reserved.";
    failed.output_location = "/tmp/out/Morvel-0123-00";
    // The cleanup error is reported apart from the download's own: it comes last and in amber,
    // while the failure stays red.
    failed.cleanup_error = "The service is unavailable.";
    EXPECT_EQ(request_lines(failed),
              (Lines{"red The download directory could not be reserved.",
                     "Output location: /tmp/out/Morvel-0123-00",
                     "Incomplete files preserved; retry into a new folder",
                     "amber Server cleanup needs attention · The service is unavailable."}));

    DownloadReviewFacts saved = sealed_review();
    saved.request = DownloadRequestPhase::Saved;
    saved.snapshot_complete = true;
    saved.snapshot_clean = true;
    saved.saved_bytes = 40;
    saved.through_chunk = 2;
    // The range's end is derived: start 100 plus 40 saved bytes gives 140.
    saved.saved_start = 100;
    saved.folder = "/tmp/out/Morvel-0123-00";
    EXPECT_EQ(request_lines(saved),
              (Lines{"Verified snapshot saved", "Snapshot source: Capture ended cleanly",
                     "Saved snapshot: 40 B · through chunk 2", "Saved raw range: 100..140",
                     "Saved folder: /tmp/out/Morvel-0123-00"}));
    // The start plus the bytes would not fit: the range line is left out.
    saved.saved_start = std::numeric_limits<std::uint64_t>::max() - 39;
    // With no clean flag the source line reads "Completion unknown". The list is also one line
    // shorter, since max - 39 + 40 is one past the largest 64-bit value.
    saved.snapshot_clean.reset();
    EXPECT_EQ(request_lines(saved),
              (Lines{"Verified snapshot saved", "Snapshot source · Completion unknown",
                     "Saved snapshot: 40 B · through chunk 2",
                     "Saved folder: /tmp/out/Morvel-0123-00"}));
    saved.snapshot_clean = false;
    EXPECT_EQ(request_lines(saved)[1], "Snapshot source: Interrupted capture");
    // Reported clean but not complete: completion is not established.
    saved.snapshot_clean = true;
    saved.snapshot_complete = false;
    EXPECT_EQ(request_lines(saved)[1], "Snapshot source · Completion unknown");

    // The largest start that still fits: max - 40 plus 40 is exactly max, so a line is given. A
    // start one higher, checked next, gives none.
    EXPECT_EQ(saved_raw_range_line(std::numeric_limits<std::uint64_t>::max() - 40, 40),
              "Saved raw range: 18446744073709551575..18446744073709551615");
    EXPECT_FALSE(saved_raw_range_line(std::numeric_limits<std::uint64_t>::max() - 39, 40));
}

TEST(RemoteToolRules, ReviewWindowSizeAndScrollHeightsAreClamped) {
    struct Case {
        float w, h, width, height;
    };
    // The rows take the upper limit, the range between and the lower limit. 400 by 300 gives 368
    // by 190, which is 32 and 110 less; 20 by 100 would fall below zero by the same steps and
    // gives 1 by 48.
    const std::vector<Case> cases = {
        {1000, 800, 600, 420}, {400, 300, 368, 190}, {20, 100, 1, 48}};
    for (const Case& c : cases) {
        const ReviewWindowSize size = download_review_window_size(c.w, c.h);
        EXPECT_FLOAT_EQ(size.width, c.width) << c.w;
        EXPECT_FLOAT_EQ(size.height, c.height) << c.h;
    }
    // 1000 - 180 = 820 is held to 360, 400 - 180 = 220 passes unchanged, and 100 - 180 is negative
    // and rises to 80.
    EXPECT_FLOAT_EQ(reserved_scroll_height(1000, 180, 80, 360), 360);
    EXPECT_FLOAT_EQ(reserved_scroll_height(400, 180, 80, 360), 220);
    EXPECT_FLOAT_EQ(reserved_scroll_height(100, 180, 80, 360), 80);
}

}  // namespace
}  // namespace morvel::ui
