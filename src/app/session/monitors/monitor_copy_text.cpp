/*
 * Chooses log records for copying and joins them into text. Choosing only collects shared handles
 * and, when nothing is selected, a copy of the monitor's filter settings. The filter is applied
 * later, in format_rows_for_copy, which therefore needs no access to the monitor.
 */
#include "app/session/monitors/monitor_copy_text.hpp"

#include <algorithm>

#include "app/session/search/record_filter.hpp"

namespace morvel {

bool copy_filter_keeps(const CopyFilter& filter, const LogRecord& record) {
    if (!record_passes_levels(record, filter.show_info, filter.show_warn, filter.show_error))
        return false;
    // Comparing with excluding flips the match: false keeps matching records, true keeps the
    // others. An empty query is settled first, so excluding cannot drop everything.
    return filter.query.empty() || record_matches_query(record, filter.query) != filter.excluding;
}

std::size_t copy_line_size(const LogRecord& record) {
    // The 9 covers the brackets, spaces and level code. A 12-byte timestamp and a 5-byte message
    // give 26 bytes.
    return record.timestamp().size() + record.message().size() + 9;
}

void append_copy_line(std::string& text, const LogRecord& record) {
    // Empty text reliably means the first line, since every line has at least its fixed bytes.
    const bool first = text.empty();
    text.reserve(text.size() + copy_line_size(record) + (first ? 0 : 1));
    if (!first)
        text += '\n';
    text += format_log_export_line(record.timestamp(), record.level, record.message());
}

std::string format_rows_for_copy(const RowsToCopy& rows) {
    std::string text;
    for (const auto& record : rows.records) {
        if (record && (!rows.filter || copy_filter_keeps(*rows.filter, *record)))
            append_copy_line(text, *record);
    }
    return text;
}

RowsToCopy all_rows_to_copy(const RecordHandles& records) {
    RowsToCopy rows;
    rows.records.assign(records.begin(), records.end());
    return rows;
}

RowsToCopy rows_with_ids(const RecordHandles& records,
                         const std::unordered_set<std::uint64_t>& ids) {
    // Record ids ascend, so each id is found by binary search and the rows come out in
    // record order.
    RowsToCopy rows;
    // The set has no order, so the ids are sorted to bring the rows out in record order.
    std::vector<std::uint64_t> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    for (const std::uint64_t id : sorted) {
        const auto at = std::lower_bound(
            records.begin(), records.end(), id,
            [](const std::shared_ptr<const LogRecord>& r, std::uint64_t v) {
                return r && r->id < v;
            });
        // A missing id lands on the next higher record or the end, and this check drops it. With
        // records 3, 5, 9 and ids 9, 7, 3, the result is 3, 9.
        if (at != records.end() && *at && (*at)->id == id)
            rows.records.push_back(*at);
    }
    return rows;
}

RowsToCopy selected_rows_to_copy(const MonitorSession& monitor) {
    // A selection wins over the filter: its rows are copied even if the current levels or query
    // would hide them.
    if (!monitor.selection.empty())
        return rows_with_ids(monitor.retained, monitor.selection);
    const auto& retained = monitor.retained;
    RowsToCopy rows;
    rows.records.assign(retained.begin(), retained.end());
    CopyFilter filter;
    filter.query = search_query_of(monitor.search_text);
    filter.excluding = text_filter_active(monitor) && monitor.filter_excludes;
    filter.show_info = monitor.show_info;
    filter.show_warn = monitor.show_warn;
    filter.show_error = monitor.show_error;
    rows.filter = std::move(filter);
    return rows;
}

}  // namespace morvel
