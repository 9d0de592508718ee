// The text query over log records that ignores letter case: a record matches when its raw
// line, lower-cased, contains the query, or else its message, lower-cased, does.
#pragma once

#include <string>
#include <string_view>

#include "domain/log/log_record.hpp"

namespace morvel {

// The query of a search text: trimmed of Unicode white space, then lower-cased (Unicode rules).
std::string search_query_of(std::string_view search_text);

// `query` as search_query_of gives it; an empty query matches every record.
bool record_matches_query(const LogRecord& record, std::string_view query);
// The same, lower-casing ASCII texts into `scratch`, which a scan over many records reuses.
bool record_matches_query(const LogRecord& record, std::string_view query, std::string& scratch);

}  // namespace morvel
