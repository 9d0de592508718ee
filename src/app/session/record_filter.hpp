// The filter of a monitor's records: the level toggles and the text query. A record of level
// Error needs show_error, Warn show_warn and Info show_info; Debug, Verbose and Log always
// pass. A record matches a query when its raw line, lower-cased, contains it, or else its
// message, lower-cased, does.
#pragma once

#include <string>
#include <string_view>

#include "domain/log/log_record.hpp"

namespace morvel {

// The query of a search text: trimmed of Unicode white space, then lower-cased (Unicode rules).
std::string search_query_of(std::string_view search_text);

bool record_passes_levels(const LogRecord& record, bool show_info, bool show_warn, bool show_error);

// `query` as search_query_of gives it; an empty query matches every record.
bool record_matches_query(const LogRecord& record, std::string_view query);
// The same, lower-casing ASCII texts into `scratch`, which a scan over many records reuses.
bool record_matches_query(const LogRecord& record, std::string_view query, std::string& scratch);

}  // namespace morvel
