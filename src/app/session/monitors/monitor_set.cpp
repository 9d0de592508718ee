/*
 * Keeps the window's monitors in one vector and carries out opening, closing and replacing them,
 * plus the choice of a monitor for a detected USB device. A close runs in stages: a request
 * records a generation, the monitor drains, and a later pass removes it once its state reads
 * finished. Refusals go through one recorder, which stores a notice along with the condition it
 * waited on, so that the notice can be dropped when that condition ends. The functions share the
 * manager's id counters, close requests and window-closing flag, and most of them test that flag
 * before changing anything. Pointers to monitors point into the vector, so adding or erasing a
 * monitor can invalidate them.
 */
#include "app/session/monitors/monitor_set.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "app/capture/capture_port_settings.hpp"
#include "app/session/autosave/autosave_log_path.hpp"
#include "app/session/monitors/background_search.hpp"
#include "app/session/monitors/monitor_guards.hpp"
#include "platform/documents_folder.hpp"
#include "platform/port_identity.hpp"

namespace morvel {

namespace {

using platform::same_port;

// An empty result means that no number follows, so the counter never wraps round to values already
// given out. From max - 1 it gives max; from max it gives nothing.
std::optional<std::uint64_t> advance(std::uint64_t id) {
    if (id == std::numeric_limits<std::uint64_t>::max()) {
        return std::nullopt;
    }
    return id + 1;
}

// Hands out the counter's value and advances it; nothing once it is exhausted.
std::optional<std::uint64_t> take_next(std::optional<std::uint64_t>& counter) {
    if (!counter) {
        return std::nullopt;
    }
    // The value is read before the counter moves, so the largest number is still handed out: a
    // counter at max returns max and becomes empty, and only the call after that fails.
    const std::uint64_t value = *counter;
    counter = advance(value);
    return value;
}

// A monitor nobody has used yet: it may take an auto-detected device without losing anything.
bool is_unused_monitor(const MonitorSession& monitor) {
    // The conditions cover configuration, running work, kept data and typed input together,
    // because a device that takes the monitor brings its own port. A single stored record, a
    // half-typed command or a pending export is enough to disqualify it. A new field that holds
    // user work needs a condition here too.
    return monitor.source_kind == MonitorSourceKind::LocalSerial && monitor.port_name.empty() &&
           monitor.next_record_id == 0 && is_open(monitor.close_state) && !monitor.file_work &&
           !monitor.autosave_export_pending && !monitor.connected && !monitor.capture_drain &&
           !monitor.capture_port_name && !monitor.journal_status && !monitor.autosave_enabled &&
           !monitor.autosave_finalize_pending && monitor.retained.empty() &&
           !monitor.unsaved_history && !monitor.source_label && !monitor.source_notes.recovery &&
           monitor.command_input.empty() && monitor.recent_commands.empty();
}

// Whether a monitor configured for `port` lets an auto-detected `device` take it anyway: it is
// idle and was prepared for that very device.
bool yields_port_to(const MonitorSession& monitor, const UsbDeviceId& device) {
    // Being idle is not enough: the stored device must equal the detected one, and no detected
    // device key may be set. A capture that is still draining counts as busy even though the
    // connection is already down.
    return !monitor.connected && !monitor.capture_drain && is_open(monitor.close_state) &&
           !monitor.detected_device_key && monitor.detected_device == device;
}

// The port name is copied into an owned string, so the target stays valid after the caller's view
// is gone.
MonitorPortTarget target_of(bool new_monitor, std::uint64_t id, std::string_view port_name,
                            const platform::LineSettings& line) {
    return {new_monitor, id, std::string(port_name), line};
}

}  // namespace

// The cast only removes the const added for the shared lookup; the manager came in as non-const.
// Use the pointer before the next push or erase on the vector, not after it.
MonitorSession* find_monitor(SessionManager& manager, std::uint64_t id) {
    return const_cast<MonitorSession*>(
        find_monitor(static_cast<const SessionManager&>(manager), id));
}

const MonitorSession* find_monitor(const SessionManager& manager, std::uint64_t id) {
    auto it = std::find_if(manager.monitors.begin(), manager.monitors.end(),
                           [id](const MonitorSession& m) { return m.id == id; });
    return it == manager.monitors.end() ? nullptr : &*it;
}

// The wait is worked out from the set as it stands at the moment of refusal, so record the refusal
// before changing the state that caused it. An addressed id without a monitor is tolerated: only
// the set's notice is written then.
SessionRefusal note_session_refusal(SessionManager& manager, std::optional<std::uint64_t> addressed,
                                    SessionRefusal refusal) {
    auto notice = session_refusal_notice(refusal);
    notice.wait = refusal_wait(manager, refusal, addressed);
    if (addressed) {
        if (auto* monitor = find_monitor(manager, *addressed)) {
            // The monitor takes a copy first, because the notice is moved into the manager
            // afterwards.
            monitor->notice = notice;
        }
    }
    manager.notice = std::move(notice);
    return refusal;
}

SessionRefusal note_session_refusal_for(SessionManager& manager, std::uint64_t monitor_id,
                                        SessionRefusal refusal) {
    return note_session_refusal(manager, monitor_id, refusal);
}

SessionRefusal note_manager_refusal(SessionManager& manager, SessionRefusal refusal) {
    return note_session_refusal(manager, std::nullopt, refusal);
}

const CloseRequest* find_close_request(const SessionManager& manager, std::uint64_t monitor_id) {
    auto it =
        std::find_if(manager.close_requests.begin(), manager.close_requests.end(),
                     [monitor_id](const CloseRequest& r) { return r.monitor_id == monitor_id; });
    return it == manager.close_requests.end() ? nullptr : &*it;
}

void begin_monitor_close(MonitorSession& monitor, platform::MonotonicTime started) {
    // A second call must not restart the drain time, nor overwrite a later stage such as blocked
    // or finished with draining. The shutdown relies on this when some monitors are already
    // closing.
    if (!is_open(monitor.close_state)) {
        return;
    }
    monitor.close_state = MonitorDraining{started};
    stop_background_search(monitor);
    request_capture_stop(monitor);
}

Result<CloseRequest, SessionRefusal> request_monitor_close(SessionManager& manager,
                                                           std::uint64_t id,
                                                           platform::MonotonicTime now) {
    using K = SessionRefusalKind;
    // This comes before the lookup of an existing request, so while the window closes even a
    // monitor that already holds a request gets a refusal.
    if (manager.window_closing) {
        return note_session_refusal_result<CloseRequest>(manager, id,
                                                         SessionRefusal::of(K::WindowClosing));
    }
    MonitorSession* monitor = find_monitor(manager, id);
    if (monitor == nullptr) {
        return note_session_refusal_result<CloseRequest>(manager, std::nullopt,
                                                         SessionRefusal::of(K::Missing));
    }
    // Repeating the request returns the same generation, so a decision already offered for this
    // close stays valid and no number is used up. It also comes before the last-monitor test,
    // which could otherwise refuse a close already granted.
    if (const CloseRequest* existing = find_close_request(manager, id)) {
        return *existing;
    }
    if (monitor->source_kind == MonitorSourceKind::LocalSerial) {
        // Another monitor counts as staying open only if it has no close request, whatever its
        // source kind. With monitors 1 and 2 both local and 1 already closing, a request for 2
        // finds no other and is refused. A monitor that is not local skips this test.
        const bool other_stays_open = std::any_of(
            manager.monitors.begin(), manager.monitors.end(), [&](const MonitorSession& other) {
                return other.id != id && !find_close_request(manager, other.id);
            });
        if (!other_stays_open) {
            return note_session_refusal_result<CloseRequest>(manager, id,
                                                             SessionRefusal::of(K::LastMonitor));
        }
    }
    // The number is taken after the other refusals, so a refused request does not consume one.
    const auto generation = take_next(manager.next_close_generation);
    if (!generation) {
        return note_session_refusal_result<CloseRequest>(manager, id,
                                                         SessionRefusal::of(K::CloseIdsExhausted));
    }
    // Only an auto-detect open aimed at this monitor is cancelled. The flag asks for the cancel;
    // the pending entry itself stays in place.
    if (manager.pending_auto_detect && manager.pending_auto_detect->monitor_id == id) {
        manager.cancel_pending_auto_detect = true;
    }
    const CloseRequest request{id, *generation};
    manager.close_requests.push_back(request);
    begin_monitor_close(*monitor, now);
    return request;
}

Result<void, SessionRefusal> begin_monitors_shutdown(SessionManager& manager,
                                                     platform::MonotonicTime now) {
    if (manager.window_closing) {
        return {};
    }
    // Generations are taken from a copy of the counter: running out leaves everything as it
    // was.
    std::optional<std::uint64_t> counter = manager.next_close_generation;
    // Requests are gathered aside and stored only when each monitor has a number. With the counter
    // at max and two monitors, the first gets max, the second gets nothing, and both the real
    // counter and the old requests remain untouched.
    std::vector<CloseRequest> requests;
    requests.reserve(manager.monitors.size());
    for (const MonitorSession& monitor : manager.monitors) {
        const auto generation = take_next(counter);
        if (!generation) {
            return note_session_refusal_result(
                manager, std::nullopt, SessionRefusal::of(SessionRefusalKind::CloseIdsExhausted));
        }
        requests.push_back({monitor.id, *generation});
    }
    manager.next_close_generation = counter;
    // Requests made earlier for single monitors are replaced, so a decision that carries one of
    // their generations no longer matches and is turned down as stale.
    manager.close_requests = std::move(requests);
    if (manager.pending_auto_detect) {
        manager.cancel_pending_auto_detect = true;
    }
    manager.window_closing = true;
    manager.force_exit = false;
    for (MonitorSession& monitor : manager.monitors) {
        begin_monitor_close(monitor, now);
    }
    return {};
}

// Closes requested for single monitors before the shutdown are withdrawn as well. Generations are
// not given back: if the shutdown took 5 and 6, the next close gets 7, and answers meant for the
// abandoned one cannot match it. Only the close state is reset; the search and capture that were
// told to stop are not restarted here.
void cancel_monitors_shutdown(SessionManager& manager) {
    for (MonitorSession& monitor : manager.monitors) {
        monitor.close_state = MonitorOpen{};
    }
    manager.close_requests.clear();
    manager.window_closing = false;
    manager.force_exit = false;
    // This must follow the clearing of the requests and the flag, since it reads both to decide
    // whether a close is still under way.
    settle_closing_notices(manager);
}

void keep_monitor_open(SessionManager& manager, std::uint64_t id) {
    if (MonitorSession* monitor = find_monitor(manager, id)) {
        monitor->close_state = MonitorOpen{};
    }
    // Erasing does nothing when no request exists, so the call also works for a monitor that was
    // not closing or is already gone.
    std::erase_if(manager.close_requests,
                  [id](const CloseRequest& r) { return r.monitor_id == id; });
    settle_closing_notices(manager);
}

bool close_under_way(const SessionManager& manager, const NoticeWait& close) {
    if (close.state == WaitedState::WindowClose) {
        return manager.window_closing;
    }
    return find_close_request(manager, close.monitor_id) != nullptr;
}

bool monitor_set_state_holds(const SessionManager& manager, const NoticeWait& wait) {
    using W = WaitedState;
    switch (wait.state) {
        case W::WindowClose:
        case W::MonitorClose:
            return close_under_way(manager, wait);
        case W::MonitorLimit:
            return manager.monitors.size() >= manager.capacity;
        case W::FirstMonitor:
            return manager.monitors.empty();
        case W::LastOpenMonitor:
            // This is the same test that makes a close refused as the last monitor. The wait ends
            // when the monitor itself disappears, when another is added, or when another's close
            // is withdrawn.
            return find_monitor(manager, wait.monitor_id) != nullptr &&
                   std::none_of(manager.monitors.begin(), manager.monitors.end(),
                                [&](const MonitorSession& other) {
                                    return other.id != wait.monitor_id &&
                                           !find_close_request(manager, other.id);
                                });
        case W::AutoDetectOpen:
            // The port is compared too, so an auto-detect that has moved on to a different port
            // does not keep an old notice alive.
            return manager.pending_auto_detect &&
                   same_port(manager.pending_auto_detect->port_name, wait.port_name);
        case W::PortOwner: {
            const MonitorSession* owner = find_monitor(manager, wait.monitor_id);
            // Both owner and port must still match: the wait ends when the owner's capture lets go
            // of the port, even if that monitor stays open or captures from another one.
            return owner != nullptr && owner->capture_port_name &&
                   same_port(*owner->capture_port_name, wait.port_name);
        }
        default:
            return false;
    }
}

// A refusal without a wait gives a notice that settle_closing_notices leaves alone. Cases that
// concern one monitor need its id, so without an address they give nothing.
std::optional<NoticeWait> refusal_wait(const SessionManager& manager, const SessionRefusal& refusal,
                                       std::optional<std::uint64_t> addressed) {
    using K = SessionRefusalKind;
    using W = WaitedState;
    switch (refusal.kind) {
        case K::WindowClosing:
            return NoticeWait::of(W::WindowClose);
        case K::SessionClosing:
            if (addressed)
                return NoticeWait::of(W::MonitorClose, *addressed);
            return std::nullopt;
        case K::LimitReached:
            return NoticeWait::of(W::MonitorLimit);
        case K::SettingsLoading:
            return NoticeWait::of(W::FirstMonitor);
        case K::LastMonitor:
            if (addressed)
                return NoticeWait::of(W::LastOpenMonitor, *addressed);
            return std::nullopt;
        case K::AutoDetectOpening:
            if (manager.pending_auto_detect) {
                NoticeWait wait = NoticeWait::of(W::AutoDetectOpen);
                wait.port_name = manager.pending_auto_detect->port_name;
                return wait;
            }
            return std::nullopt;
        case K::PortOwned:
            // The owner is looked up again by id, and its port is stored with the wait so that
            // monitor_set_state_holds can later compare it with what the owner captures then.
            if (const MonitorSession* owner = find_monitor(manager, refusal.owner_id);
                owner != nullptr && owner->capture_port_name) {
                NoticeWait wait = NoticeWait::of(W::PortOwner, owner->id);
                wait.port_name = *owner->capture_port_name;
                return wait;
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

void settle_closing_notices(SessionManager& manager) {
    const platform::MonotonicTime now = manager.clock->monotonic_now();
    const auto settled = [&manager, now](std::optional<SessionNotice>& notice) {
        // A notice goes only when all the tests pass; one that waits on something other than a
        // close is kept. One clock reading serves every notice, so they are all judged at the same
        // moment.
        if (notice && notice_read(*notice, now) && notice->wait &&
            is_close_wait(notice->wait->state) &&
            !close_under_way(manager, *notice->wait)) {
            notice.reset();
        }
    };
    settled(manager.notice);
    for (MonitorSession& monitor : manager.monitors) {
        settled(monitor.notice);
    }
}

void remove_finished_monitors(SessionManager& manager) {
    if (manager.window_closing) {
        return;
    }
    // Ids are collected first because erasing inside the loop over the monitors would invalidate
    // its iterators; each id is then looked up afresh.
    std::vector<std::uint64_t> finished;
    for (const MonitorSession& monitor : manager.monitors) {
        if (std::holds_alternative<MonitorFinished>(monitor.close_state) &&
            find_close_request(manager, monitor.id)) {
            finished.push_back(monitor.id);
        }
    }
    for (const std::uint64_t id : finished) {
        auto it = std::find_if(manager.monitors.begin(), manager.monitors.end(),
                               [id](const MonitorSession& m) { return m.id == id; });
        if (it == manager.monitors.end()) {
            continue;
        }
        // The size is tested anew for each id, so the set never becomes empty. If 1 and 2 are both
        // finished and the next id is 3, monitor 1 is erased, then 2 is the only one left and is
        // replaced by 3.
        if (manager.monitors.size() == 1) {
            if (const auto fresh_id = take_next(manager.next_session_id)) {
                *it = new_monitor_session(manager, *fresh_id);
                manager.active_monitor_id = *fresh_id;
            } else {
                note_manager_refusal(manager,
                                     SessionRefusal::of(SessionRefusalKind::SessionIdsExhausted));
                it->close_state = MonitorOpen{};
            }
        } else {
            const auto index = static_cast<std::size_t>(it - manager.monitors.begin());
            const bool was_active = manager.active_monitor_id == id;
            manager.monitors.erase(it);
            if (was_active) {
                // The monitor that moved into the freed place becomes active, or the new last one
                // if the tail was removed. Erasing index 1 of two leaves size 1, and min(1, 0)
                // picks index 0. The subtraction cannot wrap, because this branch starts with at
                // least two monitors.
                manager.active_monitor_id =
                    manager.monitors[std::min(index, manager.monitors.size() - 1)].id;
            }
        }
        // The request goes in the id-exhausted case too; otherwise the reopened monitor would
        // still count as closing.
        std::erase_if(manager.close_requests,
                      [id](const CloseRequest& r) { return r.monitor_id == id; });
    }
    settle_closing_notices(manager);
}

MonitorSession new_monitor_session(const SessionManager& manager, std::uint64_t id) {
    const MonitorDefaults& defaults = manager.defaults;
    MonitorSession monitor;
    monitor.id = id;
    monitor.title = "Monitor " + std::to_string(id);
    monitor.line = defaults.line;
    monitor.command_ending = defaults.command_ending;
    monitor.auto_clear_command = defaults.auto_clear_command;
    monitor.timestamp_format = defaults.timestamp_format;
    monitor.log_encoding = defaults.log_encoding;
    monitor.autosave_limit_mb = defaults.auto_save_limit_mb;
    monitor.preview_row_limit = clamp_preview_row_limit(defaults.preview_row_limit);
    monitor.retained_byte_limit = kRetainedByteLimit;
    // The documents folder is looked up only when the defaults name no autosave directory.
    monitor.autosave_path = autosave_log_path(
        defaults.auto_save_directory, defaults.auto_save_directory
                                          ? std::nullopt
                                          : platform::find_documents_folder(manager.environment));
    const auto now = manager.clock->monotonic_now();
    monitor.created_at = now;
    monitor.last_connection_change = now;
    return monitor;
}

Result<std::uint64_t, SessionRefusal> add_monitor_session(SessionManager& manager) {
    if (manager.window_closing) {
        return err(
            note_manager_refusal(manager, SessionRefusal::of(SessionRefusalKind::WindowClosing)));
    }
    // The first monitor comes from apply_monitor_defaults, so an empty set means that the defaults
    // have not been applied yet.
    if (manager.monitors.empty()) {
        return err(
            note_manager_refusal(manager, SessionRefusal::of(SessionRefusalKind::SettingsLoading)));
    }
    if (manager.monitors.size() >= manager.capacity) {
        return err(
            note_manager_refusal(manager, SessionRefusal::of(SessionRefusalKind::LimitReached)));
    }
    if (!manager.next_session_id) {
        return err(note_manager_refusal(
            manager, SessionRefusal::of(SessionRefusalKind::SessionIdsExhausted)));
    }
    // The counter was checked just above, so the result holds a value here. Taking it after every
    // refusal keeps ids from being spent on monitors that are not created.
    const std::uint64_t id = *take_next(manager.next_session_id);
    manager.monitors.push_back(new_monitor_session(manager, id));
    manager.active_monitor_id = id;
    manager.notice.reset();
    return id;
}

void apply_monitor_defaults(SessionManager& manager, const MonitorDefaults& defaults) {
    // Compared field by field, the autosave folder as a path.
    if (!(manager.defaults == defaults)) {
        manager.defaults = defaults;
    }
    if (manager.monitors.empty() && !manager.window_closing) {
        // The first monitor takes the id already held as active, initially 1, without touching the
        // counter, which starts at 2 for this reason.
        manager.monitors.push_back(new_monitor_session(manager, manager.active_monitor_id));
    }
}

Result<MonitorSession*, SessionRefusal> find_session_for_action(
    SessionManager& manager, std::uint64_t id, std::optional<std::uint64_t> close_generation) {
    // A decision about a blocked close is accepted even while the window is closing, which is why
    // this branch comes before that check. The generation must match the current request and the
    // monitor must still be blocked; an answer to a withdrawn or renewed close fails here.
    if (close_generation) {
        MonitorSession* monitor = find_monitor(manager, id);
        auto request = std::find_if(manager.close_requests.begin(), manager.close_requests.end(),
                                    [id](const CloseRequest& r) { return r.monitor_id == id; });
        if (monitor == nullptr || request == manager.close_requests.end() ||
            request->generation != *close_generation ||
            !std::holds_alternative<MonitorBlocked>(monitor->close_state)) {
            return err(note_session_refusal_for(
                manager, id, SessionRefusal::of(SessionRefusalKind::CloseDecisionStale)));
        }
        return monitor;
    }
    if (manager.window_closing) {
        return err(note_session_refusal_for(manager, id,
                                            SessionRefusal::of(SessionRefusalKind::WindowClosing)));
    }
    MonitorSession* monitor = find_monitor(manager, id);
    if (monitor == nullptr) {
        return err(
            note_session_refusal_for(manager, id, SessionRefusal::of(SessionRefusalKind::Missing)));
    }
    if (!is_open(monitor->close_state)) {
        return err(note_session_refusal_for(
            manager, id, SessionRefusal::of(SessionRefusalKind::SessionClosing)));
    }
    return monitor;
}

std::optional<std::uint64_t> find_other_session_on_port(const std::vector<MonitorSession>& monitors,
                                                        std::uint64_t id) {
    auto self = std::find_if(monitors.begin(), monitors.end(),
                             [id](const MonitorSession& m) { return m.id == id; });
    if (self == monitors.end()) {
        return std::nullopt;
    }
    for (const MonitorSession& other : monitors) {
        // This monitor's configured port is compared with the port the other one is actually
        // capturing, so an idle monitor merely set to the same port is not reported.
        if (&other != &*self && other.capture_port_name &&
            same_port(*other.capture_port_name, self->port_name)) {
            return other.id;
        }
    }
    return std::nullopt;
}

platform::SerialPortSettings target_port_settings(const MonitorPortTarget& target) {
    return capture_port_settings(target.line);
}

// Nothing is reserved: for a new monitor the id is only read from the counter. If the counter
// holds 3, the target names 3 and the counter stays at 3, so the id holds only if no other monitor
// is created first.
std::optional<MonitorPortTarget> find_monitor_for_port(const SessionManager& manager,
                                                       const UsbDeviceId& device,
                                                       std::string_view port_name) {
    if (manager.window_closing || manager.monitors.empty()) {
        return std::nullopt;
    }
    // All monitors are checked for a conflict before any is chosen; otherwise an unused first
    // monitor could be picked while the second owns the port. A yielding monitor merely lifts the
    // conflict: it has a port name, so it does not pass the unused test below.
    for (const MonitorSession& monitor : manager.monitors) {
        if (monitor.capture_port_name && same_port(*monitor.capture_port_name, port_name)) {
            return std::nullopt;
        }
        if (same_port(monitor.port_name, port_name) && !yields_port_to(monitor, device)) {
            return std::nullopt;
        }
    }
    for (const MonitorSession& monitor : manager.monitors) {
        if (is_unused_monitor(monitor)) {
            return target_of(false, monitor.id, port_name, monitor.line);
        }
    }
    if (manager.monitors.size() < manager.capacity && manager.next_session_id) {
        return target_of(true, *manager.next_session_id, port_name, manager.defaults.line);
    }
    return std::nullopt;
}

void set_monitor_set_pending_request(SessionManager& manager,
                                     std::optional<PendingAutoDetect> request) {
    manager.pending_auto_detect = std::move(request);
    // The cancel flag refers to one particular open, so it is cleared with each change; left set,
    // it would also cancel the next one.
    manager.cancel_pending_auto_detect = false;
}

}  // namespace morvel
