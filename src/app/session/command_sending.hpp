// Command sending: a command typed into a monitor's command bar goes to the capture's control
// queue, if it still goes where the operator saw it going.
//
// The command is trimmed of Unicode white space, bounded (4096 bytes with its line ending),
// remembered among the 20 recent commands, given the monitor's line ending and offered to the
// control queue without waiting; the capture writes it to the port. An empty command is
// ignored; every failure leaves the text in the command bar for another try.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "app/capture/capture_limits.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "app/session/monitors/session_refusal.hpp"
#include "app/session/session_action.hpp"

namespace morvel {

// The most bytes of one command with its line ending: the most the capture writes.
inline constexpr std::size_t kCommandByteLimit = CaptureLimits{}.max_command_bytes;
// The most recent commands a monitor remembers.
inline constexpr std::size_t kRecentCommandLimit = 20;

// Carries out one SendCommand. A command that reached the queue of a monitor with a detected
// device key is added to `sent`. A refusal has been recorded: DestinationChanged on the
// monitor set and the monitor; Rejected with the monitor's own notice. An empty command (white
// space only) sends nothing and is no refusal: nothing is shown.
std::optional<SessionRefusal> send_command(SessionManager& manager,
                                           const session_action::SendCommand& action,
                                           std::vector<SentCommand>& sent);

// Moves the command to the end of the recent commands, dropping an equal older entry and the
// oldest entries beyond the limit.
void remember_recent_command(std::vector<std::string>& recent, const std::string& command);

}  // namespace morvel
