/*
 * Checks how the results panel decides what to show: the body's state, the rows listed in each
 * mode, the text copied and the slice of rows in view. Listed rows are zero-based positions in the
 * retained records, not record ids, and copying turns them back into records. The last test checks
 * what picking a row does to the monitor's selection and scrolling.
 */
#include "ui/monitor/search_results.hpp"

#include <gtest/gtest.h>

namespace morvel::ui {
namespace {

TEST(SearchResults, RowCount) {
    EXPECT_EQ(search_results_count(0), "0 rows");
    EXPECT_EQ(search_results_count(1), "1 row");
    EXPECT_EQ(search_results_count(2), "2 rows");
}

// The cases fix an order of precedence. Without results only a running, error-free search shows
// anything; then an empty query wins over listed rows, listed rows win over a running search, and
// only an idle, empty list lets the mode choose its message.
TEST(SearchResults, BodyStates) {
    using B = SearchResultsBody;
    struct Case {
        bool has_results, in_flight, error, query_empty;
        std::size_t listed;
        bool exclude;
        B body;
    };
    const Case cases[] = {
        // No results: "Searching…" only while a search runs without an error.
        {false, false, false, false, 0, false, B::Nothing},
        {false, true, false, false, 0, false, B::Searching},
        {false, true, true, false, 0, false, B::Nothing},
        // An empty query, in both modes, whatever it listed.
        {true, false, false, true, 0, false, B::EnterSearchTerm},
        {true, false, false, true, 5, true, B::EnterSearchTerm},
        {true, true, false, true, 0, false, B::EnterSearchTerm},
        // Rows to list.
        {true, false, false, false, 1, false, B::List},
        {true, true, false, false, 3, true, B::List},
        // Nothing listed.
        {true, true, false, false, 0, false, B::SearchingCentred},
        {true, false, false, false, 0, false, B::NoMatchingLogs},
        {true, false, false, false, 0, true, B::NoNonmatchingRows},
        {true, false, true, false, 0, true, B::NoNonmatchingRows},
    };
    for (const Case& c : cases) {
        // Filled by position, so this order must follow the struct's fields; the compiler would
        // accept two swapped flags.
        SearchResultsBodyInputs in{c.has_results, c.in_flight, c.error,
                                   c.query_empty, c.listed,    c.exclude};
        EXPECT_EQ(search_results_body(in), c.body)
            << c.has_results << c.in_flight << c.error << c.query_empty << c.listed << c.exclude;
    }
    EXPECT_STREQ(search_results_body_text(B::Searching), "Searching…");
    EXPECT_STREQ(search_results_body_text(B::SearchingCentred), "Searching…");
    EXPECT_STREQ(search_results_body_text(B::EnterSearchTerm),
                 "Enter a search term to find log entries");
    EXPECT_STREQ(search_results_body_text(B::NoMatchingLogs), "No matching logs");
    EXPECT_STREQ(search_results_body_text(B::NoNonmatchingRows), "No nonmatching rows");
}

// A null result lists nothing. Include reads `matches` and Exclude reads `non_matches`, so the
// sizes 2 and 3 tell which list was used.
TEST(SearchResults, ListedRows) {
    SearchResult r;
    r.matches = {1, 3};
    r.non_matches = {0, 2, 4};
    EXPECT_TRUE(listed_search_rows(nullptr, false).empty());
    EXPECT_EQ(listed_search_rows(&r, false).size(), 2u);
    EXPECT_EQ(listed_search_rows(&r, true).size(), 3u);
    r.query_empty = true;  // Include with an empty query lists nothing, Exclude still lists
    EXPECT_TRUE(listed_search_rows(&r, false).empty());
    EXPECT_EQ(listed_search_rows(&r, true).size(), 3u);
}

// The id is also the last digit of the seconds, so ids must stay below 10 for a well-formed time.
std::shared_ptr<const LogRecord> record(std::uint64_t id, LogLevel level, std::string message) {
    LogRecord r;
    r.id = id;
    r.set_timestamp("10:00:0" + std::to_string(id));
    r.level = level;
    r.set_message(std::move(message));
    return std::make_shared<const LogRecord>(r);
}

TEST(SearchResults, CopyResultsGivesOneLinePerListedRow) {
    RecordHandles records = {
        record(1, LogLevel::Info, "boot"), record(2, LogLevel::Error, "wifi failed"),
        record(3, LogLevel::Log, "plain"), record(4, LogLevel::Warn, "wifi weak")};
    // Positions 1, 2 and 3 pick the records with ids 2, 3 and 4, as the copied times show.
    const std::vector<std::uint64_t> listed = {1, 2, 3};
    const auto copied = [&records](std::span<const std::uint64_t> rows) {
        return format_rows_for_copy(search_results_rows_to_copy(records, rows));
    };
    const std::string text = copied(listed);
    EXPECT_EQ(text,
              "[10:00:02] [ERR] wifi failed\n[10:00:03] [LOG] plain\n[10:00:04] [WRN] wifi weak");
    // Line breaks stand only between rows: three rows give two, with none at the end.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);

    // Indices past the retained records are skipped; nothing listed gives nothing.
    const std::vector<std::uint64_t> stale = {3, 4, 9};
    // Four records are retained, so position 4 is the first one out of range.
    EXPECT_EQ(copied(stale), "[10:00:04] [WRN] wifi weak");
    EXPECT_EQ(copied({}), "");
}

TEST(SearchResults, VisibleRowWindow) {
    // First = floor(top / 25), end = ceil(bottom / 25) + 1, both within the rows.
    EXPECT_EQ(search_result_row_window(0.0f, 100.0f, 1000).first, 0u);
    EXPECT_EQ(search_result_row_window(0.0f, 100.0f, 1000).end, 5u);
    EXPECT_EQ(search_result_row_window(260.0f, 360.0f, 1000).first, 10u);
    // 360 / 25 = 14.4 rounds up to 15, plus one spare row gives 16; the top, 260 / 25 = 10.4,
    // rounds down to 10.
    EXPECT_EQ(search_result_row_window(260.0f, 360.0f, 1000).end, 16u);
    EXPECT_EQ(search_result_row_window(0.0f, 100.0f, 3).end, 3u);
    // A view scrolled past the end gives an empty window: 500 / 25 = 20 and 600 / 25 + 1 = 25 are
    // both held to 3.
    EXPECT_EQ(search_result_row_window(500.0f, 600.0f, 3).first, 3u);
    EXPECT_EQ(search_result_row_window(500.0f, 600.0f, 3).end, 3u);
    EXPECT_EQ(search_result_row_window(0.0f, 100.0f, 0).end, 0u);
}

TEST(SearchResults, AClickSelectsOnlyThatRecordAndAsksForAJump) {
    MonitorSession m;
    m.selection = {4, 5};
    m.follow_incoming = true;
    m.scroll_to_newest_frames = 2;
    // Following and its pending scroll must both end here, since they aim at the newest row while
    // the jump aims at the chosen one.
    jump_to_search_result(m, 7);
    EXPECT_EQ(m.selection, (std::unordered_set<std::uint64_t>{7}));
    EXPECT_FALSE(m.follow_incoming);
    EXPECT_EQ(m.scroll_to_newest_frames, 0);
    EXPECT_EQ(m.jump_to_record, 7u);
    EXPECT_EQ(m.jump_frames, 2);
    jump_to_search_result(m, 9);  // another row moves the single selection
    EXPECT_EQ(m.selection, (std::unordered_set<std::uint64_t>{9}));
}

}  // namespace
}  // namespace morvel::ui
