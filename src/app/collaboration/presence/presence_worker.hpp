// The morvel-presence thread: one thread per presence operation, answering exactly once over
// a channel that the GUI thread polls.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "app/collaboration/presence/presence_operations.hpp"
#include "app/collaboration/presence/presence_view_link.hpp"
#include "platform/os_seam.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

inline constexpr std::string_view kPresenceThreadName = "morvel-presence";
inline constexpr char kPresenceViewExpiredText[] = "The collaboration view expired.";

// Names the location a lookup was started for; replaced whenever that location changes, and
// compared by identity.
using PresenceNavigationToken = std::shared_ptr<const std::uint8_t>;

inline PresenceNavigationToken new_navigation_token() {
    return std::make_shared<const std::uint8_t>(0);
}

// A running operation: the receiving end of its one answer, the link it runs for, its cancel
// flag and its thread, and for a lookup the navigation token it was started under. The
// answer channel disconnects when the thread ends without answering.
struct PresenceWorker {
    Receiver<PresenceAnswer> reply;
    SharedPresenceViewLink link;
    SharedCancelFlag cancel;
    WorkerHandle<void> thread;
    PresenceNavigationToken navigation_token;
    bool acquires_presenter = false;  // the operation is an attempt to start presenting
    bool refreshes = false;           // the operation is a renewal or a poll
};

// The thread's body: runs the operation and sends its answer; when the receiving end is gone
// the answer is dropped with everything it holds.
void run_presence_worker(PresenceOperation operation, SharedPresenceViewLink link,
                         SharedCancelFlag cancel, Sender<PresenceAnswer> reply,
                         const platform::OsSeam& os);

// Starts `operation` on a new morvel-presence thread (through `os.spawn`) with a fresh cancel
// flag. Without a link kind 21 kPresenceViewExpiredText; without a thread WorkerStopped. The
// operation is dropped on either failure.
Result<PresenceWorker, PresenceError> start_presence_worker(SharedPresenceViewLink link,
                                                            PresenceOperation operation,
                                                            const platform::OsSeam& os = {});

}  // namespace morvel
