// The monitor pump: once per frame every open monitor takes a share of a common budget of
// captured lines into its retained history.
//
// Frame scheduling: the frame's budget is 256 lines, or the lines waiting in the monitors'
// captures when that is more, so that a frame takes what the record queues hold when intake
// runs behind the device (the queues are bounded, so is the frame's work). With n monitors
// each first gets budget / n lines (none when n > budget), then a second pass offers what is
// left to the monitors in the same order; the monitor served first moves on by one each frame.
//
// One monitor's pump applies its workers' replies and its capture's end status, then turns
// captured lines into records until its budget is used or intake must wait (an autosave
// command waiting or autosave blocked, the capture stopped by the pump, a file operation
// holding the history). Each line is admitted before it is taken:
//   - While the live journal backs the newest records and is intact, the oldest journal-backed
//     records are evicted, an eighth of the history at a time, to make room within the row
//     limit and the 64 MiB byte budget; when nothing can be evicted the line is counted but not
//     retained (it stays readable from the journal).
//   - Otherwise the line must be retained: journal-backed records proven before still make
//     room for it; when none are left, a full history stops the capture ("History limit
//     reached") and the line stays queued in the capture.
// Lines the capture left out while the monitor was behind (journaled, not queued) get their
// record ids in their place and count as rows outside memory that were never retained.
// A record costs 448 bytes plus the sizes of its texts; a line is admitted against the estimate
// 3 × its length + 512.
//
// GUI thread only. The capture reader shares the backlog counts and the journal status with
// the pump, each behind its own lock, held only to copy or set fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/monitors/background_search.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "app/session/records/record_intake.hpp"
#include "platform/clock.hpp"

namespace morvel {

// Lines all monitors together take in one frame while their captures hold no more than that.
inline constexpr std::uint64_t kPumpFrameBudget = 256;

inline constexpr char kHistoryLimitTitle[] = "History limit reached";
inline constexpr char kHistoryLimitText[] =
    "Capture stopped because retained history reached its safety limit. Use Save Session to "
    "preserve all retained records, then clear to process pending received data. Save the newly "
    "drained records separately. Filtered text export may omit records. Additional device output "
    "may be missing.";
inline constexpr char kRecordIdsExhaustedTitle[] = "Record IDs exhausted";
inline constexpr char kRecordIdsExhaustedText[] =
    "Capture stopped because record identifiers were exhausted. Pending received data remains "
    "retained; save this session before closing.";

// The frame's passes over `count` monitors with `frame_budget` lines, starting at `cursor` mod
// count, which then moves on by one. `pump(index, budget)` pumps the monitor at `index` and
// returns the lines it took (at most `budget`). Returns the frame's total. Nothing happens when
// count is 0.
template <class Pump>
std::uint64_t run_pump_passes(std::size_t count, std::uint64_t& cursor, Pump&& pump,
                              std::uint64_t frame_budget = kPumpFrameBudget) {
    if (count == 0)
        return 0;
    const std::uint64_t n = count;
    const std::uint64_t start = cursor % n;
    const std::uint64_t share = frame_budget / n;
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < n; ++i)
        total += pump(static_cast<std::size_t>((start + i) % n), share);
    for (std::uint64_t i = 0; i < n && total < frame_budget; ++i)
        total += pump(static_cast<std::size_t>((start + i) % n), frame_budget - total);
    cursor = (start + 1) % n;
    return total;
}

// The lines a frame may take from these monitors: kPumpFrameBudget, or the lines their
// captures hold waiting when that is more.
std::uint64_t frame_line_budget(const std::vector<MonitorSession>& monitors);

// Pumps every monitor for this frame (see above), with the after-steps of each pump: search
// results dropped while a file operation runs, the background search polled, and the close-time
// check of a closing monitor, all with one `now` read before the passes.
// Returns the lines all monitors took.
std::uint64_t pump_monitors(std::vector<MonitorSession>& monitors, std::uint64_t& cursor,
                            const platform::Clock& clock);
std::uint64_t pump_monitors(SessionManager& manager);

// One monitor's pump with a budget of lines; returns the lines it turned into records.
std::uint64_t pump_monitor_session(MonitorSession& monitor, std::uint64_t budget,
                                   const platform::Clock& clock);

// Whether a journal status vouches for everything its capture committed: no failure, an
// identity, and a proven prefix that ends exactly at the committed position.
bool journal_intact(const JournalStatus& status);

// Evicts one slice of journal-backed records (an eighth of the history, at least one, never
// past journal_proven_through), rebasing search results and the selection. False when nothing
// could be evicted.
bool evict_retained_slice(MonitorSession& monitor);

}  // namespace morvel
