// The text that the copy commands put on the clipboard: one line per record,
// "[" timestamp "] [" level code "] " message, joined by a line feed without one after the last.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "app/session/monitor_session.hpp"
#include "domain/log/log_record.hpp"

namespace morvel {

// All the records, in their order ("Copy all retained logs").
std::string format_rows_for_copy(const std::deque<std::shared_ptr<const LogRecord>>& records);

// The selected rows in retained order, or the rows the monitor's filter shows when nothing is
// selected ("Copy selected / filtered logs").
std::string format_selected_rows_for_copy(const MonitorSession& monitor);

}  // namespace morvel
