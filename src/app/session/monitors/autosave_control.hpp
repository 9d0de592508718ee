// The monitor's side of autosave: handing commands to the monitor's worker without waiting,
// and (re)starting the log with the monitor's settings.
//
// GUI thread only. Nothing here waits: a command that the full channel does not take waits
// in the monitor's pending_command, and no failure loses a payload (it is written, pending,
// or appended to the monitor's unsaved payloads).
#pragma once

#include <functional>
#include <string>

#include "app/session/autosave/autosave_protocol.hpp"
#include "app/session/autosave/autosave_worker.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "platform/os_seam.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

inline constexpr char kAutosaveWorkerName[] = "morvel-autosave";

// What autosave takes from the system: the real ones unless a test gives its own.
struct AutosaveSystem {
    using SpawnThread = platform::SpawnThread;

    SpawnThread spawn = platform::spawn_thread;
    // Opens the log files; the worker is given it.
    LogOpener opener = [](const std::filesystem::path& base, std::uint32_t number) {
        return open_rotated_log_file(base, number);
    };
};

// Hands one command to the monitor's worker, starting the worker first when the monitor has
// no link. True when the command was taken or kept as the pending command; false when it was
// refused (the monitor's notice or autosave notice says why; a refusal because a command
// already waits for the queue lasts while one waits).
bool send_autosave_command(MonitorSession& monitor, AutosaveCommand command,
                           const AutosaveSystem& system = {});

// What holds a restart back: a finalization on its way, or unsaved payloads not yet exported.
// A refused restart says so in the monitor's notice, which lasts while this holds.
bool autosave_restart_held(const MonitorSession& monitor);

// Sends Start with the monitor's path, limit and next log number; switches autosave on or
// moves it to a new path. On success autosave is active and no longer blocked.
bool restart_session_autosave(MonitorSession& monitor, const AutosaveSystem& system = {});

// Readies the monitor's autosave under its current settings, when it is switched on or moved
// to a new path. A log holds what a capture receives: while a capture runs or drains the log
// is (re)started now; otherwise nothing is opened and the next capture start opens it, so a
// monitor that never connects leaves no empty log behind. Refused as a restart would be.
bool arm_session_autosave(MonitorSession& monitor, const AutosaveSystem& system = {});

}  // namespace morvel
