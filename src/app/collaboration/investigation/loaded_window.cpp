/*
 * Freezes a loaded window into a snapshot and filters such a snapshot by level and text. The
 * snapshot shares ownership of its records, so a worker can read it while the view goes on loading
 * and evicting. A result holds positions into the snapshot's rows, not records, and therefore
 * carries the snapshot along.
 */
#include "app/collaboration/investigation/loaded_window.hpp"

#include "domain/log/record_query.hpp"

namespace morvel {

namespace {

std::optional<std::uint64_t> first_id(const LoadedRemoteWindow& window) {
    if (window.row_count() == 0)
        return std::nullopt;
    return window.rows->front()->id;
}

std::optional<std::uint64_t> last_id(const LoadedRemoteWindow& window) {
    if (window.row_count() == 0)
        return std::nullopt;
    return window.rows->back()->id;
}

}  // namespace

SharedLoadedWindow take_loaded_window_snapshot(const LoadedRemoteWindow& window,
                                               SharedInvestigationScope scope) {
    auto rows = std::make_shared<std::vector<SharedLogRecord>>();
    // Copies shared pointers, not records; a window without rows gives an empty list, not a null
    // one.
    if (window.rows)
        rows->assign(window.rows->begin(), window.rows->end());
    auto snapshot = std::make_shared<LoadedWindowSnapshot>();
    snapshot->first_row_id = first_id(window);
    snapshot->last_row_id = last_id(window);
    snapshot->received_upload_ordinal = window.received_upload_ordinal;
    snapshot->loaded_record_count = rows->size();
    snapshot->evicted_rows = window.evicted_rows;
    snapshot->raw_extent_start = window.raw_extent_start;
    snapshot->raw_extent_end = window.raw_extent_end;
    snapshot->scope = std::move(scope);
    snapshot->row_count = rows->size();
    // Comes last because the move empties `rows`, whose size is read above.
    snapshot->rows = std::move(rows);
    return snapshot;
}

bool loaded_window_unchanged(const LoadedWindowSnapshot& snapshot,
                             const LoadedRemoteWindow& window) {
    // The count alone would miss a sliding window: 100 rows that lose 5 at the front and gain 5 at
    // the back still count 100, but their first and last ids differ.
    return snapshot.received_upload_ordinal == window.received_upload_ordinal &&
           snapshot.evicted_rows == window.evicted_rows &&
           snapshot.loaded_record_count == window.row_count() &&
           snapshot.first_row_id == first_id(window) && snapshot.last_row_id == last_id(window);
}

LoadedFilterAnswer filter_loaded_records(const LoadedRecordFilterJob& job,
                                         const CancelFlag& cancel) {
    if (job.filter.search_text.size() > kLoadedSearchMaxBytes)
        return InvestigationError::message(kLoadedSearchTooLongText);
    // Prepared once for the whole run, since it is the same for each row.
    const std::string needle = search_query_of(job.filter.search_text);
    auto positions = std::make_shared<std::vector<std::uint64_t>>();
    std::string scratch;
    const std::vector<SharedLogRecord>& rows = *job.window->rows;
    for (std::uint64_t p = 0; p < rows.size(); ++p) {
        // Read once per row, so a cancel waits for at most one record's match.
        if (is_cancelled(cancel))
            return InvestigationError::of(InvestigationError::Kind::Cancelled);
        const LogRecord& record = *rows[p];
        // The level test goes first and spares rejected records the text search.
        if (!job.filter.levels.contains(record.level))
            continue;
        // `scratch` is handed to each match so that one buffer can serve all rows. With matches in
        // rows 1 and 3 of five, `positions` becomes {1, 3} and the count 2.
        if (record_matches_query(record, needle, scratch))
            positions->push_back(p);
    }
    // Catches a cancel raised during the last row, or with no rows at all, where the loop's own
    // test no longer runs.
    if (is_cancelled(cancel))
        return InvestigationError::of(InvestigationError::Kind::Cancelled);
    auto result = std::make_shared<LoadedFilterResult>();
    result->search_text = job.filter.search_text;
    result->levels = job.filter.levels;
    result->window = job.window;
    // Counted before the next line moves `positions` away.
    result->match_count = positions->size();
    result->positions = std::move(positions);
    return SharedFilterResult(std::move(result));
}

}  // namespace morvel
