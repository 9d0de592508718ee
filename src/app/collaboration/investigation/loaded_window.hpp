// The loaded-record filter's records: the operator's filter, the immutable snapshot of a
// remote view's loaded window, the filter's result over one snapshot, and the job that the
// "morvel-remote-filter" worker runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/collaboration/investigation/investigation_scope.hpp"
#include "app/collaboration/investigation_error.hpp"
#include "domain/log/log_level.hpp"
#include "support/cancel_flag.hpp"

namespace morvel {

inline constexpr std::size_t kLoadedSearchMaxBytes = 4096;
inline constexpr std::size_t kLoadedWindowMaxRecords = 10000;
inline constexpr char kLoadedSearchTooLongText[] = "The loaded-record search is too long.";
inline constexpr char kLoadedWindowTooLargeText[] =
    "The loaded investigation window exceeds its record bound.";
inline constexpr char kRemoteFilterWorkerName[] = "morvel-remote-filter";

struct LoadedRecordFilter {
    // Matched after trimming Unicode white space and lower-casing; blank matches every record.
    std::string search_text;
    LogLevelSet levels = LogLevelSet::all();  // bits 6 and 7 admit nothing

    friend bool operator==(const LoadedRecordFilter&, const LoadedRecordFilter&) = default;
};

using SharedRecordList = std::shared_ptr<const std::vector<SharedLogRecord>>;

struct LoadedWindowSnapshot {
    std::optional<std::uint64_t> first_row_id;  // none for an empty window
    std::optional<std::uint64_t> last_row_id;
    std::uint64_t received_upload_ordinal = 0;
    std::uint64_t loaded_record_count = 0;
    std::uint64_t evicted_rows = 0;
    std::optional<std::uint64_t> raw_extent_start;
    std::optional<std::uint64_t> raw_extent_end;
    SharedInvestigationScope scope;
    SharedRecordList rows;  // one shared reference per loaded record, oldest first
    std::uint64_t row_count = 0;
};

using SharedLoadedWindow = std::shared_ptr<const LoadedWindowSnapshot>;

// A snapshot of the window: its rows shared, its bookkeeping copied, bound to `scope`.
SharedLoadedWindow take_loaded_window_snapshot(const LoadedRemoteWindow& window,
                                               SharedInvestigationScope scope);

// True when the window's upload ordinal, evicted rows, record count and first and last row
// ids are those the snapshot was taken with.
bool loaded_window_unchanged(const LoadedWindowSnapshot& snapshot,
                             const LoadedRemoteWindow& window);

struct LoadedFilterResult {
    std::string search_text;  // the job's text, untrimmed
    LogLevelSet levels;
    SharedLoadedWindow window;
    std::shared_ptr<const std::vector<std::uint64_t>> positions;  // ascending, from 0
    std::uint64_t match_count = 0;
};

using SharedFilterResult = std::shared_ptr<const LoadedFilterResult>;

struct LoadedRecordFilterJob {
    LoadedRecordFilter filter;
    SharedLoadedWindow window;
};

using LoadedFilterAnswer = std::variant<SharedFilterResult, InvestigationError>;

// The body of the filter worker: the rows of the job's snapshot whose level the filter admits
// and whose raw line or message, lower-cased, contains the trimmed and lower-cased search
// text. Kind 19 once `cancel` is raised; the text bound refuses a longer search.
LoadedFilterAnswer filter_loaded_records(const LoadedRecordFilterJob& job, const CancelFlag& cancel);

}  // namespace morvel
