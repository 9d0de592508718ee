/*
 * Takes one typed command from the command bar to the control queue of a monitor's capture.
 * send_command first confirms that the connection is still the one named by the action, then trims
 * and measures the text, records it as recent and offers it to the queue once. When a command for
 * an existing monitor fails, its text is put back in the command bar and the caller gets a
 * refusal.
 */
#include "app/session/command_sending.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "app/preferences/command_ending.hpp"
#include "support/channel.hpp"
#include "support/text_rules.hpp"

namespace morvel {

namespace {

// A command that stays in the command bar: the monitor says why.
SessionRefusal keep_for_retry(MonitorSession& monitor, std::string trimmed, const char* title,
                              std::string text) {
    // The refusal says only Rejected because the reason is in the notice. The caller may still
    // attach a wait to that notice.
    monitor.notice = SessionNotice{std::move(text), title, true};
    monitor.command_input = std::move(trimmed);
    return SessionRefusal::of(SessionRefusalKind::Rejected);
}

// The connection id is compared as well as the connected flag: the monitor may be connected again
// under a different id, and the command was meant for the earlier connection.
bool destination_holds(const SessionManager& manager, const MonitorSession& monitor,
                       std::uint64_t connection_id) {
    return !manager.window_closing && monitor.source_kind == MonitorSourceKind::LocalSerial &&
           monitor.connected && monitor.control_sender && is_open(monitor.close_state) &&
           monitor.connection_id == connection_id;
}

}  // namespace

void remember_recent_command(std::vector<std::string>& recent, const std::string& command) {
    // Erasing first keeps each command once: sending a again with [a, b] gives [b, a]. The command
    // must not be a reference into the list itself, because this erase would change it before it
    // is added.
    std::erase(recent, command);
    recent.push_back(command);
    // The list runs from oldest to newest, so the excess is cut from the front.
    if (recent.size() > kRecentCommandLimit) {
        recent.erase(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(
                                                          recent.size() - kRecentCommandLimit));
    }
}

std::optional<SessionRefusal> send_command(SessionManager& manager,
                                           const session_action::SendCommand& action,
                                           std::vector<SentCommand>& sent) {
    MonitorSession* monitor = find_monitor(manager, action.monitor_id);
    if (monitor == nullptr || !destination_holds(manager, *monitor, action.connection_id)) {
        if (monitor != nullptr) {
            monitor->command_input = action.command;
        }
        return note_session_refusal_for(manager, action.monitor_id,
                                        SessionRefusal::of(SessionRefusalKind::DestinationChanged));
    }

    // An empty command is ignored: nothing is sent and nothing is shown.
    std::string trimmed(trim_unicode_white_space(action.command));
    if (trimmed.empty()) {
        return std::nullopt;
    }
    const std::string_view ending = ending_bytes(monitor->command_ending);
    // The ending counts too: with a limit of 4096 and a two-byte ending, 4094 bytes of text still
    // fit.
    if (trimmed.size() + ending.size() > kCommandByteLimit) {
        return keep_for_retry(*monitor, std::move(trimmed), "Command too large",
                              "Command exceeds the " + std::to_string(kCommandByteLimit) +
                                  "-byte limit; edit it before retrying.");
    }

    // Done before the send, so a command the queue turns down is remembered too, while one over
    // the limit is not.
    remember_recent_command(monitor->recent_commands, trimmed);

    CaptureControl control;
    control.bytes.reserve(trimmed.size() + ending.size());
    control.bytes.insert(control.bytes.end(), trimmed.begin(), trimmed.end());
    control.bytes.insert(control.bytes.end(), ending.begin(), ending.end());
    switch (monitor->control_sender->try_send(control)) {
        case SendStatus::Sent:
            monitor->notice.reset();
            if (monitor->auto_clear_command) {
                monitor->command_input.clear();
            }
            if (monitor->detected_device_key) {
                sent.push_back({*monitor->detected_device_key, action.command});
            }
            return std::nullopt;
        case SendStatus::Full: {
            const SessionRefusal refusal =
                keep_for_retry(*monitor, std::move(trimmed), "Command queue full",
                               "Command queue is full; the command is retained for retry.");
            // The wait comes after keep_for_retry, which creates the notice it belongs to. It
            // names the connection whose queue is full.
            NoticeWait wait = NoticeWait::of(WaitedState::CommandQueueFull, monitor->id);
            wait.connection_id = monitor->connection_id;
            monitor->notice->wait = std::move(wait);
            return refusal;
        }
        case SendStatus::Disconnected:
            break;
    }
    return keep_for_retry(*monitor, std::move(trimmed), "Device disconnected",
                          "Could not send command because the connection ended.");
}

}  // namespace morvel
