/*
 * Moves a closing monitor step by step towards its end, or blocks the close with the text of what
 * would be lost. Each check gathers the warnings afresh, releases the search worker if it can, and
 * then acts on the close state. Draining and Finalizing share one start time, so the time limit
 * covers both together. The final autosave command goes out only after the capture drain is gone,
 * and the monitor finishes only once its autosave link has gone too.
 */
#include "app/session/monitors/monitor_close_check.hpp"

#include <utility>

#include "app/session/monitors/background_search.hpp"

namespace morvel {

namespace {

// Puts a blank line between warnings and none at either end, so "A" and "B" become "A\n\nB".
std::string join_warnings(const std::vector<std::string>& warnings) {
    std::string text;
    for (const std::string& warning : warnings) {
        if (!text.empty())
            text += "\n\n";
        text += warning;
    }
    return text;
}

// The instant the close began, kept by Draining and Finalizing.
std::optional<platform::MonotonicTime> close_started(const MonitorCloseState& state) {
    if (const auto* draining = std::get_if<MonitorDraining>(&state))
        return draining->started;
    if (const auto* finalizing = std::get_if<MonitorFinalizing>(&state))
        return finalizing->started;
    return std::nullopt;
}

}  // namespace

std::vector<std::string> monitor_close_warnings(const MonitorSession& monitor) {
    std::vector<std::string> warnings;
    // A capture notice or a stopped capture counts as a warning only while the drain is still
    // attached.
    if (monitor.capture_drain) {
        if (monitor.capture_notice)
            warnings.push_back(monitor.capture_notice->text);
        if (monitor.capture_stopped)
            warnings.emplace_back(kCaptureDrainIncompleteText);
    }
    if (monitor.autosave_blocked || !monitor.unsaved_payloads.empty()) {
        // The notice already on the monitor is preferred because it is specific; the fixed text
        // stands in when payloads are unsaved but no notice was set.
        warnings.push_back(monitor.autosave_notice ? monitor.autosave_notice->text
                                                   : std::string(kAutosaveIncompleteText));
    }
    if (monitor.file_work_error)
        warnings.push_back(*monitor.file_work_error);
    if (monitor.journal_status) {
        if (std::optional<std::string> storage =
                check_storage_failure_acknowledgement(*monitor.journal_status)) {
            warnings.push_back(std::move(*storage));
        }
    }
    return warnings;
}

namespace {

// A link that still exists counts as busy even with nothing queued, so finishing waits until the
// link has been released.
bool autosave_idle(const MonitorSession& monitor) {
    return !monitor.autosave_link && !monitor.pending_command &&
           monitor.unsaved_payloads.empty() && !monitor.autosave_blocked;
}

// No save, export, open or recovery runs. A shared recording's view has no file work of its
// own in this program, so only the monitor's own slot counts.
bool file_work_idle(const MonitorSession& monitor) {
    return !monitor.file_work;
}

// The autosave worker's last command, once the capture is gone.
void send_final_autosave_command(MonitorSession& monitor, const AutosaveSystem& autosave) {
    // Keeps the shutdown to a single successful send, and holds it back while an earlier command
    // is still pending.
    if (monitor.autosave_shutdown_requested || monitor.pending_command)
        return;
    if (!monitor.autosave_link) {
        // Without a link there is no worker to shut down, so autosave counts as finished at once.
        monitor.autosave_finished = true;
        return;
    }
    // The flags change only when the send succeeds. After a failed send
    // autosave_shutdown_requested stays false, so a later check can try again.
    if (send_autosave_command(monitor, AutosaveShutdown{}, autosave)) {
        monitor.autosave_shutdown_requested = true;
        monitor.autosave_finalize_pending = true;
        monitor.autosave_active = false;
    }
}

}  // namespace

void check_monitor_close(MonitorSession& monitor, platform::MonotonicTime now,
                         const AutosaveSystem& autosave) {
    // A reference, so the assignments below change the monitor's own close state.
    MonitorCloseState& state = monitor.close_state;
    if (std::holds_alternative<MonitorOpen>(state))
        return;
    const std::vector<std::string> warnings = monitor_close_warnings(monitor);
    // The search worker is released once its thread has ended, also after the close finished.
    const bool search_released = release_background_search(monitor);
    if (std::holds_alternative<MonitorFinished>(state))
        return;
    if (std::holds_alternative<MonitorBlocked>(state) ||
        std::holds_alternative<MonitorAwaitingDiscard>(state)) {
        // New warnings replace the blocked text and also turn a pending discard decision into a
        // block. When the warnings have cleared, the state stays as it is and does not resume by
        // itself.
        if (!warnings.empty())
            state = MonitorBlocked{join_warnings(warnings)};
        return;
    }
    if (!warnings.empty()) {
        state = MonitorBlocked{join_warnings(warnings)};
        return;
    }
    // Only Draining and Finalizing get this far, and both carry a start time, so the dereference
    // holds.
    const platform::MonotonicTime started = *close_started(state);
    // The limit is tested before any progress, so a close that reaches exactly 10 seconds blocks
    // even if it could have finished in this call. A start later than now does not count as
    // expired.
    if (now >= started && now - started >= kMonitorCloseLimit) {
        state = MonitorBlocked{kShutdownIncompleteText};
        return;
    }
    if (std::holds_alternative<MonitorDraining>(state)) {
        if (monitor.capture_drain)
            return;
        // The start time is carried over, so a drain of 4 seconds leaves 6 for finalizing. Control
        // then falls through to the autosave command in the same call.
        state = MonitorFinalizing{started};
    } else if (autosave_idle(monitor) && file_work_idle(monitor) && search_released) {
        // Finalizing, and nothing of the monitor runs any more.
        const bool needs_decision = monitor.unsaved_history && !monitor.retained.empty();
        // Unsaved history needs a decision only if records are still retained; with none left
        // there is nothing to discard.
        if (needs_decision)
            state = MonitorAwaitingDiscard{};
        else
            state = MonitorFinished{};
        return;
    }
    send_final_autosave_command(monitor, autosave);
}

}  // namespace morvel
