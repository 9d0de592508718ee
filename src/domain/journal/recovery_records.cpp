#include "domain/journal/recovery_records.hpp"

#include <limits>

#include "support/counter.hpp"

namespace morvel {

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kLineOverhead = 512;
constexpr std::uint64_t kRecordOverhead = 448;

bool fits(const RecoveryBudget& budget, std::uint64_t more) {
    return budget.used_bytes <= kU64Max - more && budget.used_bytes + more <= budget.max_bytes;
}

}  // namespace

bool push_recovered_record(std::string line, RecoveredRecords& records, RecoveryBudget& budget) {
    if (budget.used_records >= budget.max_records) {
        return false;
    }
    // Text sizes stand for the capacities of the buffers that hold them.
    const std::uint64_t length = line.size();
    const std::uint64_t doubled = length > kU64Max / 2 ? kU64Max : 2 * length;
    const std::uint64_t estimate = saturating_add(saturating_add(length, doubled), kLineOverhead);
    if (!fits(budget, estimate)) {
        return false;
    }
    LogRecord record = build_log_record(records.size(), std::move(line));
    const std::uint64_t cost = saturating_add(kRecordOverhead, log_record_text_bytes(record));
    if (!fits(budget, cost)) {
        return false;
    }
    records.push_back(std::make_shared<const LogRecord>(std::move(record)));
    budget.used_records += 1;
    budget.used_bytes = saturating_add(budget.used_bytes, cost);
    return true;
}

}  // namespace morvel
