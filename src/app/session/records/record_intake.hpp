// What the monitor pump computes for each line it takes: the text of its intake time, the
// cost of its record in the retained history and the estimate it is admitted against. Apart
// from the pump so that what only builds records links without the pump's workers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/preferences/setting_enums.hpp"
#include "domain/log/log_record.hpp"
#include "domain/log/record_handles.hpp"
#include "platform/clock.hpp"
#include "support/counter.hpp"

namespace morvel {

// The fixed part of a retained record's cost.
inline constexpr std::uint64_t kRetainedRecordOverhead = 448;

// The text of a record's intake time: "HH:MM:SS.mmm" in local time, or
// "YYYY-MM-DD HH:MM:SS.mmmZ" in UTC.
std::string format_record_timestamp(platform::WallTime time, TimestampFormat format);
// The same text, formatted once per millisecond and thread: the view is valid until the
// thread's next call.
std::string_view record_timestamp_text(platform::WallTime time, TimestampFormat format);

// 448 plus the sizes of the record's texts, saturating; inline, as a history counts it for
// every line it takes.
inline std::uint64_t retained_record_cost(const LogRecord& record) {
    return saturating_add(kRetainedRecordOverhead, log_record_text_bytes(record));
}
// Lets go of the records from `first` to `last` of a history, leaving their handles empty for
// the caller to erase, and gives their costs together (saturating); their ids are added to
// `ids` when it is given. Each record is read once and let go right after, while it is in the
// cache: those a history drops are its oldest, and a second pass would fetch them again.
std::uint64_t release_retained_records(RecordHandles::iterator first, RecordHandles::iterator last,
                                       std::vector<std::uint64_t>* ids);

// The bytes a line of `length` bytes is admitted against: 3 × length + 512, saturating.
std::uint64_t admission_estimate(std::uint64_t length);

}  // namespace morvel
