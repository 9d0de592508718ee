// The budgeted collection of records recovered from a journal: a line is refused, before any
// record is built, once the record count or the estimated memory would pass the budget.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "domain/log/log_record.hpp"
#include "domain/log/log_record_block.hpp"

namespace morvel {

inline constexpr std::uint64_t kRecoveryMaxRecords = 100000;
inline constexpr std::uint64_t kRecoveryMaxBytes = 67108864;  // 64 MiB

struct RecoveryBudget {
    std::uint64_t max_records = kRecoveryMaxRecords;
    std::uint64_t max_bytes = kRecoveryMaxBytes;
    std::uint64_t used_records = 0;
    std::uint64_t used_bytes = 0;
};

using RecoveredRecords = std::vector<std::shared_ptr<const LogRecord>>;

// Builds the record of one display line (its id: the number of records already held) and
// appends it, or drops the line and answers false when the budget would be exceeded. With a
// pool, the record and its text go into the pool's shared blocks, so a long replay allocates
// a block per run of lines instead of a record and a text per line.
bool push_recovered_record(std::string_view line, RecoveredRecords& records,
                           RecoveryBudget& budget, LogRecordPool& pool);
bool push_recovered_record(std::string_view line, RecoveredRecords& records,
                           RecoveryBudget& budget);

}  // namespace morvel
