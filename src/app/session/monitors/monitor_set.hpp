// The monitor set: the open monitors of the window and the rules that every monitor
// operation obeys. At most two monitors are open; identifiers are never reused; a monitor that
// is being closed holds a close request with a generation; a refused operation leaves the set
// as it was and says why in the set's notice.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/preferences/preferences.hpp"
#include "app/preferences/usb_device_id.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "app/session/monitors/session_refusal.hpp"
#include "platform/clock.hpp"
#include "platform/folders.hpp"
#include "platform/serial_port.hpp"
#include "support/result.hpp"

namespace morvel {

struct CloseRequest {
    std::uint64_t monitor_id = 0;
    std::uint64_t generation = 0;
    friend bool operator==(const CloseRequest&, const CloseRequest&) = default;
};

// The USB auto-detect open that is under way: the monitor it targets and the port it opens.
struct PendingAutoDetect {
    std::uint64_t monitor_id = 0;
    std::string port_name;
    friend bool operator==(const PendingAutoDetect&, const PendingAutoDetect&) = default;
};

// The set's notice that only says a monitor could not accept an action, while that monitor's
// own notice says why: the monitor and the notice as it was reported.
struct ExplainedRefusal {
    std::uint64_t monitor_id = 0;
    SessionNotice notice;
    friend bool operator==(const ExplainedRefusal&, const ExplainedRefusal&) = default;
};

struct SessionManager {
    // Identifier counters: each hands out its value and advances; the largest value is still
    // handed out, after which the counter is absent (exhausted) for the life of the process.
    std::optional<std::uint64_t> next_session_id = 2;  // the first monitor takes 1
    std::optional<std::uint64_t> next_close_generation = 1;
    std::vector<MonitorSession> monitors;  // in tab order
    std::vector<CloseRequest> close_requests;
    MonitorDefaults defaults;
    std::optional<SessionNotice> notice;
    // Set while `notice` is a refusal that the addressed monitor's own notice explains; the
    // set's notice then lasts no longer than the monitor's (settle_explained_refusal).
    std::optional<ExplainedRefusal> explained_refusal;
    std::optional<PendingAutoDetect> pending_auto_detect;
    bool cancel_pending_auto_detect = false;
    std::uint64_t active_monitor_id = 1;
    std::uint64_t capacity = 2;
    bool window_closing = false;  // every monitor was asked to close: the window is closing
    bool force_exit = false;      // the operator chose to exit without waiting for monitors
    // The index of the monitor the next frame's pump serves first (monitor_pump.hpp).
    std::uint64_t pump_cursor = 0;

    // The monotonic clock that dates new monitors, and the environment in which the
    // operator's documents folder is found; the system's unless a test gives its own.
    const platform::Clock* clock = &platform::system_clock();
    platform::EnvironmentLookup environment = platform::read_environment_variable;
};

// The monitor with this id, or nothing.
MonitorSession* find_monitor(SessionManager& manager, std::uint64_t id);
const MonitorSession* find_monitor(const SessionManager& manager, std::uint64_t id);

// The refusal recorders. Each sets the set's notice to the refusal's title and sentence and
// returns the refusal unchanged. note_session_refusal also gives the addressed monitor, when
// one is named and exists, the same notice; note_session_refusal_for always addresses the
// monitor; note_manager_refusal addresses none.
SessionRefusal note_session_refusal(SessionManager& manager, std::optional<std::uint64_t> addressed,
                                    SessionRefusal refusal);
SessionRefusal note_session_refusal_for(SessionManager& manager, std::uint64_t monitor_id,
                                        SessionRefusal refusal);
SessionRefusal note_manager_refusal(SessionManager& manager, SessionRefusal refusal);

// The refusal recorded as note_session_refusal does, as the failure of the caller's result.
template <class T = void>
Result<T, SessionRefusal> note_session_refusal_result(SessionManager& manager,
                                                      std::optional<std::uint64_t> addressed,
                                                      SessionRefusal refusal) {
    return err(note_session_refusal(manager, addressed, refusal));
}

// The close request of the monitor, if its close was requested.
const CloseRequest* find_close_request(const SessionManager& manager, std::uint64_t monitor_id);

// Starts closing one monitor: Open becomes Draining from `started`, and the capture is asked
// to stop (its received records keep draining). Nothing happens to a monitor already closing.
void begin_monitor_close(MonitorSession& monitor, platform::MonotonicTime started);

// Requests the close of one monitor and gives its close request; a monitor whose close was
// already requested gives the same request again. Refused while the window closes, for a
// missing monitor, for the last local monitor left open, and when close generations ran out.
Result<CloseRequest, SessionRefusal> request_monitor_close(SessionManager& manager,
                                                           std::uint64_t id,
                                                           platform::MonotonicTime now);

// The window's close: every monitor gets a new close request and begins closing. Nothing
// happens while the window is already closing; when close generations run out first the set
// stays exactly as it was.
Result<void, SessionRefusal> begin_monitors_shutdown(SessionManager& manager,
                                                     platform::MonotonicTime now);

// The shutdown is abandoned and the application runs on: every monitor returns to Open (a
// warnings text is dropped), the close requests go, and both exit flags are cleared.
void cancel_monitors_shutdown(SessionManager& manager);

// The close of one monitor is withdrawn: it returns to Open and its close request goes.
void keep_monitor_open(SessionManager& manager, std::uint64_t id);

// Whether the close that a notice waited on is still under way: the window is closing
// (WindowClose), or the monitor's close request stands (MonitorClose).
bool close_under_way(const SessionManager& manager, const NoticeWait& close);

// Whether a state of the set that a notice waited on still holds: a close under way, the set
// full, no monitor open yet, the monitor the only one not closing, an auto-detect opening the
// port, the monitor's capture owning the port. False for the states the set does not know.
bool monitor_set_state_holds(const SessionManager& manager, const NoticeWait& wait);

// The state that `refusal` of an action addressed to `addressed` waited on, as the set holds
// it now: nothing for a refusal that tells a fact (a missing monitor, exhausted identifiers, an
// expired decision, a changed destination, a rejection whose reason is the monitor's notice).
std::optional<NoticeWait> refusal_wait(const SessionManager& manager, const SessionRefusal& refusal,
                                       std::optional<std::uint64_t> addressed);

// Drops the set's and the monitors' notices that refused an action because of a close that is
// no longer under way (withdrawn, or done), once the window has drawn them and shown them for
// their reading time. Every step that
// ends a close calls it; the frame settles every other waited state, and a close refusal not
// yet drawn (settle_session_notices).
void settle_closing_notices(SessionManager& manager);

// The end of a close, once per frame (not while the window closes): every Finished monitor
// with a close request leaves the set. The only monitor is replaced in place by a fresh one
// with the next id, which becomes active; with ids exhausted it stays and returns to Open.
void remove_finished_monitors(SessionManager& manager);

// A new monitor with this id, built from the held monitor defaults; it is not added.
MonitorSession new_monitor_session(const SessionManager& manager, std::uint64_t id);

// Adds a monitor with the next id and makes it active; gives its id.
Result<std::uint64_t, SessionRefusal> add_monitor_session(SessionManager& manager);

// Holds new monitor defaults (monitors already open keep their settings) and opens the first
// monitor when none is open and the window is not closing.
void apply_monitor_defaults(SessionManager& manager, const MonitorDefaults& defaults);

// The monitor that an action addresses. With a close generation the action answers a close
// decision, which must still be current.
Result<MonitorSession*, SessionRefusal> find_session_for_action(
    SessionManager& manager, std::uint64_t id,
    std::optional<std::uint64_t> close_generation = std::nullopt);

// The id of the first other monitor whose capture owns this monitor's port (one port by
// platform::same_port), or nothing.
std::optional<std::uint64_t> find_other_session_on_port(const std::vector<MonitorSession>& monitors,
                                                        std::uint64_t id);

// The monitor that a USB device detected on a port would connect to, with the line settings to
// open the port with.
struct MonitorPortTarget {
    bool new_monitor = false;  // a monitor that add_monitor_session has not created yet
    std::uint64_t monitor_id = 0;
    std::string port_name;
    platform::LineSettings line;

    friend bool operator==(const MonitorPortTarget&, const MonitorPortTarget&) = default;
};

// The settings to open the target's port with, with the capture's 50 ms read time-out.
platform::SerialPortSettings target_port_settings(const MonitorPortTarget& target);

// An existing unused monitor, or a new one while the set has room and ids; nothing while the
// window closes, when no monitor is open yet, or when another monitor uses the port.
std::optional<MonitorPortTarget> find_monitor_for_port(const SessionManager& manager,
                                                       const UsbDeviceId& device,
                                                       std::string_view port_name);

// Records or clears the auto-detect open under way; a previous cancel is forgotten.
void set_monitor_set_pending_request(SessionManager& manager,
                                     std::optional<PendingAutoDetect> request);

}  // namespace morvel
