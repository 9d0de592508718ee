// The text that the copy commands put on the clipboard: one line per record,
// "[" timestamp "] [" level code "] " message, joined by a line feed without one after the last.
//
// Every copy command names its rows as shared references (RowsToCopy), cheap to take on the
// GUI thread; the join runs in the frame for a small set and on a worker for a large one
// (copy_job.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/session/monitors/monitor_session.hpp"
#include "domain/log/log_record.hpp"
#include "domain/log/record_handles.hpp"

namespace morvel {

// The filter a copy of "the rows the monitor's filter shows" applies while it joins.
struct CopyFilter {
    std::string query;  // as search_query_of gives it; empty keeps every level-passing record
    bool excluding = false;  // keep the records that do not match the query
    bool show_info = true;
    bool show_warn = true;
    bool show_error = true;

    friend bool operator==(const CopyFilter&, const CopyFilter&) = default;
};

bool copy_filter_keeps(const CopyFilter& filter, const LogRecord& record);

// Rows to copy, in their order; a filter, when present, drops rows while joining.
struct RowsToCopy {
    std::vector<std::shared_ptr<const LogRecord>> records;
    std::optional<CopyFilter> filter;

    friend bool operator==(const RowsToCopy&, const RowsToCopy&) = default;
};

// The bytes of a record's line without its separator: timestamp + message + 9.
std::size_t copy_line_size(const LogRecord& record);

// Appends the record's line, after a line feed unless `text` is empty, reserving its room
// first.
void append_copy_line(std::string& text, const LogRecord& record);

// The text of the rows: the lines of the records the filter keeps.
std::string format_rows_for_copy(const RowsToCopy& rows);

// The records whose ids are in `ids`, in record order; ids no longer held add nothing.
RowsToCopy rows_with_ids(const RecordHandles& records,
                         const std::unordered_set<std::uint64_t>& ids);

// All the records, in their order ("Copy all retained logs").
RowsToCopy all_rows_to_copy(const RecordHandles& records);

// The selected rows in retained order, or the rows the monitor's filter shows when nothing is
// selected ("Copy selected / filtered logs", the copy shortcut): the level-passing rows that
// match the search query, every one of them when the query is empty, and while the search
// results pane is shown with Exclude those that do not match, as the pane lists them.
RowsToCopy selected_rows_to_copy(const MonitorSession& monitor);

}  // namespace morvel
