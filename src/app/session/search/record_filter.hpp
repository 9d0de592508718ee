// The filter of a monitor's records: the level toggles and the text query (record_query.hpp).
// A record of level Error needs show_error, Warn show_warn and Info show_info; Debug, Verbose
// and Log always pass.
#pragma once

#include <string>
#include <string_view>

#include "domain/log/log_record.hpp"
#include "domain/log/record_query.hpp"

namespace morvel {

bool record_passes_levels(const LogRecord& record, bool show_info, bool show_warn, bool show_error);

}  // namespace morvel
