/*
 * Turns the autosave worker's replies into monitor state, with one apply overload per reply type.
 * apply_autosave_replies drains the channel, then retries the command left in pending_command,
 * then lets go of a link whose worker has ended. The order matters: the retry needs the link still
 * in place to find the channel closed and rescue a waiting Write into unsaved_payloads.
 */
#include "app/session/monitors/autosave_replies.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "support/text_helpers.hpp"

namespace morvel {
namespace {

SessionNotice autosave_error_notice(std::string title, std::string text) {
    return SessionNotice{std::move(text), std::move(title), true};
}

void apply(MonitorSession& monitor, AutosaveOpened& opened) {
    monitor.current_log = std::move(opened.path);
    monitor.next_log_number = opened.next_log_number;
    // Progress replies carry the size of the current file, so the count starts again with each log
    // opened.
    monitor.bytes_in_file = 0;
}

void apply(MonitorSession& monitor, AutosaveProgress& progress) {
    monitor.last_written = AutosaveLastWritten{progress.id, progress.bytes_written};
    monitor.bytes_in_file = progress.bytes_in_file;
}

void apply(MonitorSession& monitor, AutosaveFinalizeDone&) {
    monitor.autosave_finalize_pending = false;
}

void apply(MonitorSession&, AutosaveAcknowledged&) {}

void apply(MonitorSession& monitor, AutosaveUnsavedExported& exported) {
    auto& payloads = monitor.unsaved_payloads;
    // Exported payloads leave from the front, where the oldest are. The minimum keeps the range
    // inside the container: with 3 held, a count of 2 leaves 1 and a count of 5 drops just 3.
    const auto dropped =
        static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(exported.count, payloads.size()));
    payloads.erase(payloads.begin(), payloads.begin() + dropped);
    monitor.autosave_export_pending = false;
    monitor.autosave_notice =
        SessionNotice{"Recovery saved to " + exported.path.string() +
                          ". Disable and re-enable autosave to restart; " +
                          std::to_string(payloads.size()) + " unsaved payloads remain.",
                      "Recovery export saved", false};
}

void apply(MonitorSession& monitor, AutosaveFailed& failed) {
    monitor.autosave_blocked = true;
    const std::string title(autosave_failure_title(failed.kind));
    monitor.autosave_notice = autosave_error_notice(
        title, as_sentence(title + ": " + failed.error) +
                   " Confirmed partial bytes: " + std::to_string(failed.confirmed_bytes) + ".");
    // Each failed command undoes only the state that depends on it. A failed Write leaves
    // autosave_active alone, while a failed Start or Finalize clears it; a failed export only ends
    // the wait for its answer.
    std::visit(
        [&](auto& command) {
            using C = std::decay_t<decltype(command)>;
            if constexpr (std::is_same_v<C, AutosaveStart>) {
                monitor.autosave_active = false;
            } else if constexpr (std::is_same_v<C, AutosaveWrite>) {
                // Added at the back, so an export still in flight, which removes its count from
                // the front, does not take this payload with it.
                monitor.unsaved_payloads.push_back(
                    UnsavedPayload{std::move(command), failed.confirmed_bytes});
            } else if constexpr (std::is_same_v<C, AutosaveExportUnsaved>) {
                monitor.autosave_export_pending = false;
            } else if constexpr (std::is_same_v<C, AutosaveFinalize>) {
                monitor.autosave_active = false;
                monitor.autosave_finalize_pending = false;
            }
        },
        failed.command);
}

void apply(MonitorSession& monitor, AutosaveFinished& finished) {
    monitor.autosave_finished = true;
    monitor.autosave_active = false;
    // After a requested shutdown the finalization still counts as pending, which holds restarts
    // back until the thread has ended and the link is released below.
    monitor.autosave_finalize_pending = monitor.autosave_shutdown_requested;
    if (finished.sync_error) {
        monitor.autosave_blocked = true;
        monitor.autosave_notice = autosave_error_notice(
            "Autosave finalization failed",
            as_sentence("Autosave finalization failed: " + *finished.sync_error));
    }
}

bool worker_ended(const MonitorSession& monitor) {
    return monitor.autosave_link && monitor.autosave_link->worker.is_finished();
}

void retry_pending_command(MonitorSession& monitor) {
    if (!monitor.pending_command) {
        return;
    }
    AutosaveCommand command = std::move(*monitor.pending_command);
    // The slot is empty from here on, so each path below has to send the command, put it back or
    // rescue its payload.
    monitor.pending_command.reset();
    if (!monitor.autosave_link) {
        monitor.pending_command.emplace(std::move(command));
        monitor.autosave_blocked = true;
        monitor.autosave_notice = autosave_error_notice(
            "Autosave worker unavailable",
            "Autosave worker is unavailable; pending data remains in memory.");
        return;
    }
    switch (monitor.autosave_link->commands.try_send(command)) {
        case SendStatus::Sent:
            return;
        case SendStatus::Full:
            monitor.pending_command.emplace(std::move(command));
            return;
        case SendStatus::Disconnected:
            break;
    }
    // Only a Write carries log data to rescue; the 0 records that none of its bytes were confirmed
    // as written.
    if (auto* write = std::get_if<AutosaveWrite>(&command)) {
        monitor.unsaved_payloads.push_back(UnsavedPayload{std::move(*write), 0});
    }
    monitor.autosave_blocked = true;
    // No command can reach the worker through a closed channel, so a finalization is no longer
    // waited for.
    monitor.autosave_finalize_pending = false;
    monitor.autosave_notice = autosave_error_notice(
        "Autosave worker stopped",
        "Autosave worker ended before queued work completed. Unsaved payloads remain in memory; "
        "export unsaved payloads before closing.");
}

}  // namespace

void apply_autosave_reply(MonitorSession& monitor, AutosaveReply reply) {
    std::visit([&](auto& r) { apply(monitor, r); }, reply);
}

void apply_autosave_replies(MonitorSession& monitor) {
    bool release_dead_link = false;
    if (monitor.autosave_link) {
        for (;;) {
            AutosaveReply reply;
            const RecvStatus status = monitor.autosave_link->replies.try_recv(reply);
            if (status == RecvStatus::Received) {
                apply_autosave_reply(monitor, std::move(reply));
                continue;
            }
            // A closed channel is not enough: the thread must have ended too. Until both hold, the
            // loop just stops and a later call looks again.
            if (status == RecvStatus::Disconnected && worker_ended(monitor)) {
                // An orderly end has already set autosave_finished through its reply; without it
                // the worker died unannounced.
                if (!monitor.autosave_finished) {
                    monitor.autosave_blocked = true;
                    // A notice already present, perhaps from a failure reply read in this same
                    // drain, is kept rather than replaced by this general one.
                    if (!monitor.autosave_notice) {
                        monitor.autosave_notice = autosave_error_notice(
                            "Autosave worker stopped",
                            "Autosave worker stopped unexpectedly. Export logs before closing.");
                    }
                    // Nothing answers on this channel any more: an export in flight is over, and
                    // once a pending command has met the dead channel below, the channel goes,
                    // so that the next command (the export of the unsaved payloads) starts a new
                    // worker.
                    monitor.autosave_export_pending = false;
                    release_dead_link = true;
                }
                monitor.autosave_active = false;
                monitor.autosave_finalize_pending = monitor.autosave_shutdown_requested;
            }
            break;
        }
    }

    // Runs after the drain even when there is no link, in which case the command is kept and the
    // monitor is told that the worker is unavailable.
    retry_pending_command(monitor);
    if (release_dead_link)
        monitor.autosave_link.reset();

    // Waits for the thread to end as well as for the Finished reply. autosave_finished itself
    // stays true until send_autosave_command starts the next worker.
    if (monitor.autosave_finished && worker_ended(monitor)) {
        monitor.autosave_link.reset();
        monitor.autosave_shutdown_requested = false;
        monitor.autosave_finalize_pending = false;
    }
}

}  // namespace morvel
