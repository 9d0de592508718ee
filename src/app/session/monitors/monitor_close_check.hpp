// The close-time check of a closing monitor: once per frame, after the monitor's pump, it
// collects what closing now would lose (the close-time warnings) and advances the monitor's
// close state: Draining until its capture has drained, Finalizing until nothing of it runs
// any more, then Finished, or AwaitingDiscard when retained history was never saved. A
// warning, or a close that has not finished within 10 seconds, blocks it; leaving Blocked is
// the operator's decision in the exit window.
//
// Waiting for: the capture's drain, the autosave worker (its Shutdown sent once the capture
// is gone, its link released by the pump once it answered), a running file operation, and
// the background search worker's thread, which the check releases once it has ended.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "app/session/monitors/autosave_control.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "platform/clock.hpp"

namespace morvel {

inline constexpr std::chrono::seconds kMonitorCloseLimit{10};
inline constexpr const char* kCaptureDrainIncompleteText =
    "Capture drain is incomplete because retained history reached its limit. Keep open to "
    "save/export and clear history before retrying close.";
inline constexpr const char* kAutosaveIncompleteText =
    "Autosave did not complete; unsaved payloads remain in memory.";
inline constexpr const char* kShutdownIncompleteText =
    "Shutdown is incomplete: capture, search or storage has not finished within 10 seconds. "
    "Pending logs may remain unsaved.";

// The close-time warnings of the monitor, in order.
std::vector<std::string> monitor_close_warnings(const MonitorSession& monitor);

// Advances a closing monitor's close state and, once its capture is gone, sends its autosave
// worker the final Shutdown. An Open or Finished monitor is left as it is.
void check_monitor_close(MonitorSession& monitor, platform::MonotonicTime now,
                         const AutosaveSystem& autosave = {});

}  // namespace morvel
