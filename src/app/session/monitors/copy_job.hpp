// The copy road: every command that copies rows to the clipboard hands its rows here. Up to
// 512 rows and 128 KiB of estimated text are joined at once; anything larger is joined on a
// "morvel-copy" worker whose text the frame puts on the clipboard when it is ready.
//
// CopyJobState is one for the window and shared with the workers under its cell's lock. A
// pending job is owned by its token, which only the Pending entry holds; the worker keeps a
// weak handle, checks it at every row and stops once it has no owner (a newer copy replaced
// the entry, or a direct copy removed it), and delivers its text only while the entry is
// still Pending with its very token. The worker's end wakes the window.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "app/session/monitors/monitor_copy_text.hpp"
#include "platform/os_seam.hpp"

namespace morvel {

inline constexpr std::size_t kDirectCopyRows = 512;
inline constexpr std::size_t kDirectCopyBytes = 131072;  // 128 KiB

inline constexpr char kCopyFailedTitle[] = "Log copy failed";
inline constexpr char kCopyFailedPrefix[] = "Could not copy the selected logs: ";

// Whether rows are joined in the frame: at most 512 rows whose estimated text, the sum of
// timestamp + message + 10 bytes per row, is at most 128 KiB. A filter's rows count before
// it drops any.
bool copies_directly(const RowsToCopy& rows);

struct CopyJobToken {};

namespace copy_job_state {
struct Idle {};
struct Pending {
    std::shared_ptr<CopyJobToken> token;  // its only owner
};
struct Ready {
    std::string text;
};
struct Failed {
    std::string text;  // the system's error text
};
}  // namespace copy_job_state

using CopyJobState = std::variant<copy_job_state::Idle, copy_job_state::Pending,
                                  copy_job_state::Ready, copy_job_state::Failed>;

struct CopyJobCell {
    std::mutex mutex;
    CopyJobState state;
};

// The body of a "morvel-copy" thread: joins the rows while `token` has an owner, then under
// the cell's lock turns Pending(token) into Ready(text), or drops the text when the entry
// moved on.
void copy_rows_worker(const RowsToCopy& rows, const std::weak_ptr<CopyJobToken>& token,
                      CopyJobCell& cell);

// The window's copy state and how its workers start.
struct RowCopy {
    std::shared_ptr<CopyJobCell> cell = std::make_shared<CopyJobCell>();
    platform::SpawnThread spawn = platform::spawn_thread;
};

// What starting a copy asks of the frame.
struct CopyStart {
    std::optional<std::string> clipboard_text;  // joined at once
    bool repaint_now = false;                   // the worker could not be started
};

// Starts a copy of `rows`: a direct copy removes any entry (abandoning a pending job) and gives
// the text; a large one replaces the entry with a new Pending job and starts its worker, or
// records Failed when the thread cannot start.
CopyStart start_row_copy(RowCopy& copy, RowsToCopy rows);

// What the frame takes from the entry: Ready and Failed are taken (the entry becomes Idle);
// Idle and Pending give nothing and stay.
struct CopyOutcome {
    std::optional<std::string> clipboard_text;
    std::optional<std::string> failure;  // the system's error text
};
CopyOutcome take_copy_outcome(CopyJobCell& cell);

// Whether a worker's job is pending (for tests and the frame's diagnostics).
bool copy_job_pending(CopyJobCell& cell);

}  // namespace morvel
