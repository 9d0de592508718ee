#include "domain/journal/recovery_records.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/counter.hpp"

namespace morvel {

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kLineOverhead = 512;
constexpr std::uint64_t kRecordOverhead = 448;

// The text bytes the record really holds: its display text, and a parsed text or a timestamp
// only when it is stored beside it. A message or tag that is a run of the display text, and
// the shared "unknown" timestamp, cost nothing more.
std::uint64_t held_text_bytes(const LogRecord& record) {
    const std::string_view raw = record.raw();
    const auto held_apart = [raw](std::string_view text) -> std::uint64_t {
        const auto at = reinterpret_cast<std::uintptr_t>(text.data());
        const auto from = reinterpret_cast<std::uintptr_t>(raw.data());
        const bool inside = at >= from && at - from <= raw.size() &&
                            text.size() <= raw.size() - (at - from);
        return text.empty() || inside ? 0 : text.size();
    };
    std::uint64_t held = raw.size() + held_apart(record.message());
    if (const std::optional<std::string_view> tag = record.tag())
        held += held_apart(*tag);
    const std::string_view timestamp = record.timestamp();
    if (timestamp.data() != kUnknownTimestamp)
        held += held_apart(timestamp);
    return held;
}

bool fits(const RecoveryBudget& budget, std::uint64_t more) {
    return budget.used_bytes <= kU64Max - more && budget.used_bytes + more <= budget.max_bytes;
}

// Checks the budget, builds the record with `build(id, line)` and keeps it when its cost fits.
template <class Build>
bool push_within_budget(std::string_view line, RecoveredRecords& records, RecoveryBudget& budget,
                        Build&& build) {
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
    std::shared_ptr<const LogRecord> record = build(records.size(), line);
    const std::uint64_t cost = saturating_add(kRecordOverhead, held_text_bytes(*record));
    if (!fits(budget, cost)) {
        return false;
    }
    records.push_back(std::move(record));
    budget.used_records += 1;
    budget.used_bytes = saturating_add(budget.used_bytes, cost);
    return true;
}

}  // namespace

bool push_recovered_record(std::string_view line, RecoveredRecords& records,
                           RecoveryBudget& budget, LogRecordPool& pool) {
    return push_within_budget(line, records, budget, [&pool](std::uint64_t id, std::string_view text) {
        return pool.build(id, kUnknownTimestamp, text);
    });
}

bool push_recovered_record(std::string_view line, RecoveredRecords& records,
                           RecoveryBudget& budget) {
    return push_within_budget(line, records, budget, [](std::uint64_t id, std::string_view text) {
        return std::make_shared<const LogRecord>(build_log_record(id, text));
    });
}

}  // namespace morvel
