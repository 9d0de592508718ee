/*
 * Builds the clipboard text by appending one formatted line per record to a single string, passing
 * over null entries. A selection takes precedence over the filter, so selected rows are copied
 * even when the search or the level switches would hide them.
 */
#include "app/session/monitor_copy_text.hpp"

#include "app/session/record_filter.hpp"

namespace morvel {

namespace {

void append_line(std::string& text, const LogRecord& record) {
    if (!text.empty()) {
        text += '\n';
    }
    text += format_log_export_line(record.timestamp, record.level, record.message);
}

}  // namespace

std::string format_rows_for_copy(const std::deque<std::shared_ptr<const LogRecord>>& records) {
    std::string text;
    for (const auto& record : records) {
        if (record) {
            append_line(text, *record);
        }
    }
    return text;
}

std::string format_selected_rows_for_copy(const MonitorSession& monitor) {
    std::string text;
    if (!monitor.selection.empty()) {
        for (const auto& record : monitor.retained) {
            if (record && monitor.selection.contains(record->id)) {
                append_line(text, *record);
            }
        }
        // Returned even when empty: selected ids that are no longer retained do not fall back to
        // the filtered rows.
        return text;
    }
    const std::string query = search_query_of(monitor.search_text);
    const bool excluding = monitor.filter_active && monitor.filter_excludes;
    for (const auto& record : monitor.retained) {
        if (!record || !record_passes_levels(*record, monitor.show_info, monitor.show_warn,
                                             monitor.show_error)) {
            continue;
        }
        // An empty query keeps each row that passed the levels. Otherwise a match is kept when not
        // excluding (true != false) and dropped when excluding (true != true).
        const bool kept = query.empty() || record_matches_query(*record, query) != excluding;
        if (kept) {
            append_line(text, *record);
        }
    }
    return text;
}

}  // namespace morvel
