// The decisions of the remote recording window's three tool windows, apart from drawing: the
// whole-recording search (its word check, paging and result lines), the filtered text export
// (the frozen selection's section and the export's details) and the review of a verified
// download of the original bytes. Every function here is pure over the facts it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/wire/principal.hpp"
#include "domain/log/log_level.hpp"
#include "ui/collaboration/remote/remote_window_rules.hpp"

namespace morvel::ui {

// A recording's completion as the remote screens write it: "Capture ended cleanly",
// "Interrupted capture" or "Completion unknown" for a sealed recording by its final_clean, and
// "Open recording · Completion unknown" for any other state.
std::string recording_completion_text(const std::string& state, std::optional<bool> final_clean);

// The height of a scroll area that leaves `reserve` points of `available` below it, within
// [low, high].
float reserved_scroll_height(float available, float reserve, float low, float high);

// ---- Whole-recording search ---------------------------------------------------------------

inline constexpr char kWholeSearchTitle[] = "Search whole recording";
inline constexpr char kWholeSearchIntro[] = "Find indexed records containing all search words.";
inline constexpr char kSearchWordsHint[] = "Search words";
inline constexpr char kSearchButton[] = "Search";
inline constexpr char kNextMatchesButton[] = "Next matches";
inline constexpr char kIndexStorageLimitText[] =
    "The search index reached its storage limit. Contact the service administrator to index "
    "more records.";
inline constexpr char kPartialIndexText[] =
    "This search covers a partial index. Search again to include newly indexed records.";
inline constexpr char kNoIndexedMatchesText[] = "No matching records in this indexed range.";

// The refusal under the search row: the search-word rule's text while the text is not empty
// and fails the rule; none otherwise.
std::optional<std::string> search_words_refusal(std::string_view text);

// "Search" and Enter submit: the words pass the rule and no indexed search runs.
bool search_submit_enabled(std::string_view text, bool search_running);

// "Next matches": the page's (trimmed) words equal the current text trimmed at both ends, the
// text passes the rule and no search runs.
bool next_matches_enabled(std::string_view page_words, std::string_view text,
                          bool search_running);

// "Results for “{words}” through record {through}".
std::string search_results_summary(std::string_view words, std::uint64_t through);

// "Indexed {indexed} of {committed} committed chunks".
std::string indexed_extent_line(const HistoryPage& page);

// The storage-limit notice for a page with an index error (whatever `complete` says), else the
// partial-index notice for an incomplete page, else none.
std::optional<std::string_view> index_notice(const HistoryPage& page);

// "{row}   {text}" with "…" after a truncated text.
std::string history_hit_line(const HistoryHit& hit);

// The identity key of the result list: a new page of other words, another view or another
// paging state starts at the top.
std::string search_results_key(std::string_view words, std::uint64_t view_serial,
                               bool has_next_page);

// ---- Filtered text export -----------------------------------------------------------------

inline constexpr char kExportSectionHeading[] = "Export filtered text";
inline constexpr char kChooseExportFileButton[] = "Choose export file…";
inline constexpr char kExportDetailsTitle[] = "Export details";
inline constexpr char kCloseButton[] = "Close";
inline constexpr char kExportNeedsDownloadText[] = "Export requires download permission";

// What a frozen selection or an export run says about its records.
struct ExportSelectionFacts {
    std::string title;
    std::uint64_t matched = 0;
    std::uint64_t loaded = 0;
    std::string search_text;  // as typed
    LogLevelSet levels;
};

// The export section's summary lines, top to bottom (an empty search reads "All text").
std::vector<std::string> export_section_lines(const ExportSelectionFacts& selection);

struct ExportDetailsFacts {
    ExportSelectionFacts selection;
    std::string recording_id;
    std::string destination;
    ExportPhase phase = ExportPhase::Running;
    std::uint64_t records_written = 0;            // saved
    std::optional<std::string> warning;           // saved: the cleanup warning's text
    std::string error;                            // failed
    std::optional<std::string> partial_file;      // failed: the ".part" file left
};

// The "Export details" lines, top to bottom, each in its colour (an empty search is written
// as nothing).
std::vector<StatusLine> export_details_lines(const ExportDetailsFacts& facts);

// ---- Download review ----------------------------------------------------------------------

inline constexpr char kDownloadReviewTitle[] = "Download original bytes";
inline constexpr char kChooseDownloadFolderButton[] = "Choose download folder…";
inline constexpr char kCancelActiveDownloadButton[] = "Cancel active download";
inline constexpr char kFormatDetailsHeader[] = "Format details";
inline constexpr char kSignInToDownloadText[] = "Sign in again to download.";
inline constexpr char kDownloadNotPermittedText[] = "Download not permitted";
inline constexpr char kAnotherDownloadText[] = "Another download is running";
inline constexpr char kPreparingDownloadText[] = "Preparing download…";
inline constexpr char kDownloadIncompleteText[] = "Download incomplete until verification finishes";

enum class DownloadRequestPhase : std::uint8_t { None, Running, Saved, Failed };

struct DownloadReviewFacts {
    // The recording the window reviews.
    std::string title;
    std::string state;
    std::optional<bool> final_clean;
    std::uint64_t first_offset = 0;
    std::uint64_t next_offset = 0;
    std::uint64_t committed_ordinal = 0;
    // The window's refusal line: a start of a download that was refused.
    std::optional<std::string> refusal;
    // The last request's failure, when no request exists.
    std::optional<std::string> last_request_error;
    // An account is signed in and the download connection is present.
    bool signed_in = false;
    bool permitted = false;
    bool job_running = false;
    bool locked = false;
    // The request of this recording, when the request names it.
    DownloadRequestPhase request = DownloadRequestPhase::None;
    // Running: the job's progress of the current generation, once it knows its sizes.
    bool progress_known = false;
    std::uint64_t frozen_bytes = 0;
    std::uint64_t frozen_parts = 0;
    std::uint64_t verified_bytes = 0;
    std::uint64_t verified_parts = 0;
    // Failed.
    std::string error;
    std::string output_location;
    // Saved: the snapshot's completion as the job reported it, its size and place.
    bool snapshot_complete = false;
    std::optional<bool> snapshot_clean;
    std::uint64_t saved_bytes = 0;
    std::uint64_t through_chunk = 0;
    std::uint64_t saved_start = 0;
    std::string folder;
    std::optional<std::string> cleanup_error;
};

enum class ReviewItemKind : std::uint8_t {
    Title,          // the recording's title, "Inter Medium" 14
    Line,           // a wrapping line in its colour
    FormatDetails,  // the collapsed "Format details" section; its lines in `lines`
    ChooseFolder,   // "Choose download folder…", `enabled`
    OtherDownload,  // "Another download is running" and "Cancel active download", `enabled`
    Progress,       // spinner, `lines`, "Cancel download" (`enabled`)
};

struct ReviewItem {
    ReviewItemKind kind = ReviewItemKind::Line;
    std::string text;
    LineColour colour = LineColour::Default;
    bool enabled = false;
    std::vector<std::string> lines;
};

// The review panel, top to bottom. Signed out (or without the download connection) it ends
// after the sign-in line.
std::vector<ReviewItem> download_review_items(const DownloadReviewFacts& facts);

// "Saved raw range: {start}..{start + bytes}", none when the end does not fit in 64 bits.
std::optional<std::string> saved_raw_range_line(std::uint64_t start, std::uint64_t bytes);

// The window's size from the dialog rectangle's: 32 × 110 less, within 1 × 48 … 600 × 420.
struct ReviewWindowSize {
    float width = 1;
    float height = 48;
};
ReviewWindowSize download_review_window_size(float rect_width, float rect_height);

}  // namespace morvel::ui
