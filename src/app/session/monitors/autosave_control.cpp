/*
 * Hands commands to a monitor's autosave worker over a bounded channel, and starts the worker when
 * the monitor has no link. A command that meets a full channel moves to pending_command, and a
 * Write that meets a failed start or a closed channel moves to unsaved_payloads. Restarting and
 * arming both pass the same check first, so that neither begins a new log over unfinished or
 * unsaved data.
 */
#include "app/session/monitors/autosave_control.hpp"

#include <utility>

#include "app/session/autosave/autosave_log_path.hpp"
#include "platform/documents_folder.hpp"
#include "support/text_helpers.hpp"

namespace morvel {
namespace {

SessionNotice error_notice(std::string title, std::string text) {
    return SessionNotice{std::move(text), std::move(title), true};
}

// A Write's payload joins the unsaved payloads as never written; other commands are dropped.
void keep_unwritten_payload(MonitorSession& monitor, AutosaveCommand& command) {
    if (auto* write = std::get_if<AutosaveWrite>(&command)) {
        monitor.unsaved_payloads.push_back(UnsavedPayload{std::move(*write), 0});
    }
}

}  // namespace

bool send_autosave_command(MonitorSession& monitor, AutosaveCommand command,
                           const AutosaveSystem& system) {
    // At most one command waits outside the channel. Sending another past it would let the newer
    // command overtake the older one, so it is refused until the waiting one has gone.
    if (monitor.pending_command) {
        monitor.notice = error_notice("Autosave busy",
                                      "Autosave is busy. Wait for queued data before changing "
                                      "its settings.");
        monitor.notice->wait = NoticeWait::of(WaitedState::AutosaveQueued, monitor.id);
        return false;
    }

    if (!monitor.autosave_link) {
        auto [command_sender, command_receiver] =
            make_channel<AutosaveCommand>(kAutosaveChannelCapacity);
        auto [reply_sender, reply_receiver] = make_channel<AutosaveReply>(kAutosaveChannelCapacity);
        // The channel ends move into the thread; if it never starts, dropping the body closes
        // them.
        auto spawned = system.spawn(
            kAutosaveWorkerName,
            [commands = std::make_shared<Receiver<AutosaveCommand>>(std::move(command_receiver)),
             replies = std::make_shared<Sender<AutosaveReply>>(std::move(reply_sender)),
             opener = system.opener]() mutable {
                // The body can run only once, since it moves the channel ends out. The opener is
                // captured by value, so the thread does not depend on system outliving this call.
                run_autosave_worker(std::move(*commands), std::move(*replies), opener);
            });
        if (!spawned) {
            // The link is still empty here, so the next command tries to start a worker again.
            monitor.autosave_blocked = true;
            monitor.autosave_notice = error_notice(
                "Autosave start failed",
                as_sentence("Could not start autosave worker: " + std::move(spawned).error()));
            keep_unwritten_payload(monitor, command);
            return false;
        }
        monitor.autosave_link.emplace(AutosaveLink{std::move(command_sender),
                                                   std::move(reply_receiver),
                                                   std::move(spawned).value()});
        // Both flags describe the previous worker. If autosave_finished stayed true,
        // apply_autosave_replies would take a sudden end of this worker for an orderly one.
        monitor.autosave_shutdown_requested = false;
        monitor.autosave_finished = false;
    }

    // The command is used again after Full and Disconnected, so try_send must leave it intact
    // unless it reports Sent.
    switch (monitor.autosave_link->commands.try_send(command)) {
        case SendStatus::Sent:
            return true;
        case SendStatus::Full:
            // Counts as accepted: apply_autosave_replies tries the waiting command again on each
            // call.
            monitor.pending_command.emplace(std::move(command));
            return true;
        case SendStatus::Disconnected:
            break;
    }
    // The dead link stays in place here; apply_autosave_replies reads what is left in its reply
    // channel and then releases it.
    keep_unwritten_payload(monitor, command);
    monitor.autosave_blocked = true;
    monitor.autosave_notice = error_notice(
        "Autosave worker stopped",
        "Autosave worker ended. Pending data remains in memory; export unsaved payloads before "
        "closing.");
    return false;
}

namespace {

bool restart_allowed(MonitorSession& monitor) {
    if (autosave_restart_held(monitor)) {
        monitor.notice = error_notice(
            "Autosave restart blocked",
            "Autosave has pending finalization or unsaved data. Export logs before restarting.");
        monitor.notice->wait = NoticeWait::of(WaitedState::AutosaveRestartHeld, monitor.id);
        return false;
    }
    return true;
}

}  // namespace

bool autosave_restart_held(const MonitorSession& monitor) {
    return monitor.autosave_shutdown_requested || monitor.autosave_finalize_pending ||
           !monitor.unsaved_payloads.empty();
}

bool restart_session_autosave(MonitorSession& monitor, const AutosaveSystem& system) {
    if (!restart_allowed(monitor))
        return false;
    AutosaveSettings settings;
    settings.path = monitor.autosave_path
                        ? *monitor.autosave_path
                        : autosave_log_path(std::nullopt, platform::find_documents_folder());
    settings.limit_mb = monitor.autosave_limit_mb;
    settings.next_log_number = monitor.next_log_number;
    if (!send_autosave_command(monitor, AutosaveStart{std::move(settings)}, system)) {
        return false;
    }
    // Set once the command is accepted, before the worker has answered. If the Start then fails,
    // its AutosaveFailed reply blocks autosave again and makes it inactive.
    monitor.autosave_blocked = false;
    monitor.autosave_active = true;
    monitor.autosave_notice.reset();
    return true;
}

bool arm_session_autosave(MonitorSession& monitor, const AutosaveSystem& system) {
    if (monitor.capture_drain)
        return restart_session_autosave(monitor, system);
    // This branch sends no command and leaves autosave_active as it is; it only clears the block
    // and the notice once nothing holds a restart back.
    if (!restart_allowed(monitor))
        return false;
    // Nothing is left to write or to export: the earlier failure no longer holds anything back.
    monitor.autosave_blocked = false;
    monitor.autosave_notice.reset();
    return true;
}

}  // namespace morvel
