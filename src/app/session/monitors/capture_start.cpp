/*
 * Turns a serial port, chosen or already open, into a running reader thread and a monitor wired to
 * it. Both public entries find the captures folder and meet in start_capture, which builds the
 * queues and shared records, packs the reader's ends into a CaptureJob and spawns a thread with
 * the body the entry passed. The monitor's capture fields are written only once the spawn has
 * succeeded, so an earlier return has none of them to undo. The detected-device entry then
 * overrides some of those fields, so its changes must come after start_capture.
 */
#include "app/session/monitors/capture_start.hpp"

#include <limits>
#include <utility>

#include "app/capture/capture_limits.hpp"
#include "app/capture/capture_port_settings.hpp"
#include "app/capture/capture_reader.hpp"
#include "app/session/monitors/autosave_control.hpp"
#include "app/session/monitors/monitor_guards.hpp"
#include "platform/port_identity.hpp"
#include "support/channel.hpp"
#include "support/text_helpers.hpp"

namespace morvel {

namespace {

using ThreadBody = void (*)(CaptureJob);

// Takes the title before the text, the reverse of their order in SessionNotice.
void set_notice(MonitorSession& monitor, const char* title, std::string text) {
    monitor.notice = SessionNotice{std::move(text), title, true};
}

}  // namespace

SessionNotice capture_start_failed_notice(std::string_view reason) {
    return SessionNotice{as_sentence("Could not start capture: " + std::string(reason)),
                         kCaptureStartFailedTitle, true};
}

namespace {

void note_folder_unavailable(MonitorSession& monitor) {
    set_notice(monitor, "Capture folder unavailable",
               "Could not locate the local capture storage directory.");
}

// The start shared by both entries. The port is dropped (closed) on every failure.
bool start_capture(MonitorSession& monitor, const std::filesystem::path& folder,
                   std::unique_ptr<platform::SerialPort> port, ThreadBody body,
                   const CaptureStartSystem& system) {
    // The detected-device entry relies on this check, having none of its own. The start that uses
    // the largest connection identifier leaves next_connection_id empty, so no later start gets
    // past here.
    if (!check_session_can_capture(monitor) || !monitor.next_connection_id) {
        return false;
    }
    auto stop_flag = std::make_shared<CaptureStopFlag>();
    if (monitor.batch_high_water >= kCaptureBatchSequenceLimit) {
        monitor.notice = capture_start_failed_notice("Capture batch identifiers exhausted");
        return false;
    }

    // The queues run in opposite directions: the reader gets the record sender and the control
    // receiver, and the monitor keeps the other two ends.
    auto [record_sender, record_receiver] = make_channel<FramedBatch>(kCaptureRecordQueueCapacity);
    auto [control_sender, control_receiver] =
        make_channel<CaptureControl>(kCaptureControlQueueCapacity);
    auto backlog = std::make_shared<CaptureBacklog>();
    auto outcome_slot = std::make_shared<CaptureOutcomeSlot>();
    auto journal_status = make_journal_status();

    // Held through a shared_ptr so that the lambda below stays copyable, although the job owns the
    // port through a unique_ptr and cannot be copied itself.
    auto job = std::make_shared<CaptureJob>();
    job->control = std::move(control_receiver);
    job->records = std::move(record_sender);
    job->journal = CaptureJournalSettings{folder, kCaptureJournalQuota};
    job->journal_status = journal_status;
    job->port = std::move(port);
    job->stop_flag = stop_flag;
    job->backlog = backlog;
    job->outcome_slot = outcome_slot;
    job->limits = CaptureLimits{};
    // Batch numbers continue across captures of one monitor. If the highest batch seen was 41, the
    // mark stands at 42 and this capture's first batch is 42.
    job->first_batch_sequence = monitor.batch_high_water;
    job->hex_enabled = monitor.log_encoding == LogEncoding::RawHexDump;
    job->journal_system = system.journal;
    job->wake_frame = system.wake_frame;

    // The job moves into the thread; if the thread never starts, dropping the body releases
    // the job with its port.
    auto spawned = system.spawn("morvel-capture",
                                [job = std::move(job), body]() mutable { body(std::move(*job)); });
    if (!spawned) {
        monitor.notice = capture_start_failed_notice(spawned.error());
        return false;
    }

    // Must be read before the next lines overwrite these four fields. apply_capture_status puts
    // them back if the reader reports that its journal was never created.
    JournalFieldsBefore before{monitor.journal_status, monitor.window_journal,
                               monitor.journal_first_id, monitor.journal_record_count};
    monitor.journal_status = journal_status;
    monitor.window_journal = journal_status;
    monitor.journal_first_id = monitor.next_record_id;
    monitor.journal_record_count = 0;
    mark_recovered_source_mixed(monitor);
    monitor.capture_drain.reset();
    monitor.capture_drain.emplace(
        CaptureHandle{std::move(record_receiver), backlog, outcome_slot, std::nullopt,
                      journal_status, std::move(spawned).value(), monitor.batch_high_water});
    monitor.capture_drain->before = std::move(before);
    monitor.control_sender.reset();
    monitor.control_sender.emplace(std::move(control_sender));
    monitor.stop_state = stop_flag;
    monitor.capture_notice.reset();
    const std::uint64_t connection = *monitor.next_connection_id;
    monitor.connection_id = connection;
    // The successor is worked out without wrapping: 7 leaves 8, while the largest 64-bit value
    // leaves nothing, so an identifier is not handed out twice.
    monitor.next_connection_id = connection == std::numeric_limits<std::uint64_t>::max()
                                     ? std::nullopt
                                     : std::optional<std::uint64_t>(connection + 1);
    monitor.capture_port_name = monitor.port_name;
    monitor.connected = true;
    monitor.detected_device.reset();
    monitor.notice.reset();
    monitor.connected_port_name = monitor.port_name;
    if (monitor.autosave_enabled && !monitor.autosave_active) {
        // A refused restart leaves its notice; the capture runs either way.
        (void)restart_session_autosave(monitor);
    }
    return true;
}

}  // namespace

std::optional<std::filesystem::path> captures_folder(
    const platform::EnvironmentLookup& environment) {
    auto folders = platform::find_user_folders(environment);
    if (!folders) {
        return std::nullopt;
    }
    return platform::captures_folder_of(folders->local_data);
}

Result<void, SessionRefusal> connect_serial_port(SessionManager& manager, std::uint64_t id,
                                                 const CaptureStartSystem& system) {
    auto found = find_session_for_action(manager, id);
    if (!found) {
        return err(found.error());
    }
    MonitorSession& monitor = *found.value();

    // The refusals that need no device come first, so a port that auto-detect is opening or
    // another monitor owns is not opened here.
    if (manager.pending_auto_detect &&
        platform::same_port(manager.pending_auto_detect->port_name, monitor.port_name)) {
        return err(note_session_refusal(manager, id,
                                        SessionRefusal::of(SessionRefusalKind::AutoDetectOpening)));
    }
    if (auto owner = find_other_session_on_port(manager.monitors, id)) {
        return err(note_session_refusal(manager, id, SessionRefusal::port_owned(*owner)));
    }
    const auto rejected = SessionRefusal::of(SessionRefusalKind::Rejected);
    // start_capture repeats this check, but asking now avoids opening the port for a monitor that
    // may not capture.
    if (!check_session_can_capture(monitor)) {
        return err(rejected);
    }

    auto port = system.open_port(monitor.port_name, capture_port_settings(monitor.line));
    if (!port) {
        set_notice(monitor, "Port connection failed",
                   as_sentence("Could not connect to serial port: " + port.error().message));
        return err(rejected);
    }
    // The port is already open at this point. Returning early destroys the local result that owns
    // it, which closes it.
    auto folder = captures_folder(system.environment);
    if (!folder) {
        note_folder_unavailable(monitor);
        return err(rejected);
    }
    if (!start_capture(monitor, *folder, std::move(port).value(), run_port_capture, system)) {
        return err(rejected);
    }
    monitor.auto_detect_note.reset();
    return {};
}

Result<void, std::string> start_detected_device_capture(MonitorSession& monitor,
                                                        const UsbDeviceId& device,
                                                        const std::string& port_name,
                                                        std::unique_ptr<platform::SerialPort> port,
                                                        const CaptureStartSystem& system) {
    // Set before the start because start_capture copies it into capture_port_name and
    // connected_port_name. On failure it is cleared, not put back to its earlier value.
    monitor.port_name = port_name;
    bool started = false;
    if (auto folder = captures_folder(system.environment)) {
        started =
            start_capture(monitor, *folder, std::move(port), run_detected_device_capture, system);
    } else {
        port.reset();
        note_folder_unavailable(monitor);
    }
    if (!started) {
        monitor.port_name.clear();
        if (monitor.notice) {
            return err(monitor.notice->text);
        }
        // Reached when the start failed and no notice holds a reason to quote; the caller still
        // gets a text to show.
        return err(std::string("Could not start capture on the detected device."));
    }
    // start_capture has just stored the port name and cleared detected_device. Here that is
    // reversed: the capture is remembered by its device, and no port name is kept for
    // reconnecting.
    monitor.connected_port_name.reset();
    monitor.detected_device = device;
    return {};
}

}  // namespace morvel
