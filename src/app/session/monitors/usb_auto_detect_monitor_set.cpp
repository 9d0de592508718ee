/*
 * Gives the USB auto-detect controller its lookups, capture starts, marker and notice on top of a
 * SessionManager held by reference, which must outlive this object. Each query reads the manager's
 * present state and nothing is cached, so an answer can be out of date by the next call. Both
 * start methods take ownership of the handed-over port and report failure as text.
 */
#include "app/session/monitors/usb_auto_detect_monitor_set.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "app/session/monitors/session_refusal.hpp"

namespace morvel {

AutoDetectTarget auto_detect_target(const MonitorPortTarget& target) {
    return {target.new_monitor ? AutoDetectTarget::Kind::NewMonitor
                               : AutoDetectTarget::Kind::ExistingMonitor,
            target.monitor_id,
            {target.port_name, target_port_settings(target)}};
}

bool SessionAutoDetectMonitors::window_closing() const {
    return manager_.window_closing;
}

bool SessionAutoDetectMonitors::has_monitors() const {
    return !manager_.monitors.empty();
}

bool SessionAutoDetectMonitors::has_monitor(std::uint64_t monitor_id) const {
    return std::any_of(manager_.monitors.begin(), manager_.monitors.end(),
                       [&](const MonitorSession& monitor) { return monitor.id == monitor_id; });
}

std::optional<AutoDetectTarget> SessionAutoDetectMonitors::find_monitor_for_port(
    const UsbDeviceId& device, std::string_view port_name) const {
    // The namespace is spelled out because the plain name would find this class's own method
    // first.
    auto target = morvel::find_monitor_for_port(manager_, device, port_name);
    if (!target) {
        return std::nullopt;
    }
    return auto_detect_target(*target);
}

Result<void, std::string> SessionAutoDetectMonitors::start_detected_device_capture(
    std::uint64_t monitor_id, const UsbDeviceId& device, const std::string& port_name,
    std::unique_ptr<HandedOverPort> port) {
    // The monitor is looked up again by id because it may have closed since the target was chosen.
    // On that path the port object is destroyed with the parameter.
    MonitorSession* monitor = find_monitor(manager_, monitor_id);
    if (monitor == nullptr) {
        return err(std::string(kAutoDetectMonitorClosedText));
    }
    return morvel::start_detected_device_capture(*monitor, device, port_name, std::move(port),
                                                 system_);
}

Result<void, std::string> SessionAutoDetectMonitors::start_detected_device_capture_on_new_monitor(
    const UsbDeviceId& device, const std::string& port_name, std::unique_ptr<HandedOverPort> port) {
    // An empty next_session_id means that the ids are used up; the start is then refused before a
    // monitor is built.
    if (!manager_.next_session_id) {
        return err(fmt_session_refusal(note_manager_refusal(
            manager_, SessionRefusal::of(SessionRefusalKind::SessionIdsExhausted))));
    }
    // The id is taken before the start, so a failed start does not give it back. Taking 7 leaves
    // 8; taking the largest value leaves none, where adding 1 would wrap round to 0, the id a
    // NoticeWait uses for the set itself.
    const std::uint64_t id = *manager_.next_session_id;
    manager_.next_session_id = id == std::numeric_limits<std::uint64_t>::max()
                                   ? std::nullopt
                                   : std::optional<std::uint64_t>(id + 1);
    // Built outside the set, so that a failed start just discards it and leaves the open monitors
    // as they were.
    MonitorSession monitor = new_monitor_session(manager_, id);
    auto started =
        morvel::start_detected_device_capture(monitor, device, port_name, std::move(port), system_);
    if (started) {
        manager_.monitors.push_back(std::move(monitor));
    }
    return started;
}

void SessionAutoDetectMonitors::set_auto_detect_marker(std::uint64_t monitor_id,
                                                       const std::string& port_name) {
    set_monitor_set_pending_request(manager_, PendingAutoDetect{monitor_id, port_name});
}

void SessionAutoDetectMonitors::clear_auto_detect_marker() {
    // The marker shares the set's pending request slot, and an empty value clears it.
    set_monitor_set_pending_request(manager_, std::nullopt);
}

bool SessionAutoDetectMonitors::auto_detect_closing() const {
    return manager_.cancel_pending_auto_detect;
}

void SessionAutoDetectMonitors::set_notice(AutoDetectNotice notice) {
    // Replaces the whole notice, including any wait and drawn mark of the old one. It carries no
    // wait, so settle_session_notices leaves it in place.
    manager_.notice = SessionNotice{std::move(notice.text), std::move(notice.title), true};
}

}  // namespace morvel
