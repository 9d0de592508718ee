// SessionRefusal: why the monitor set refused an action, each kind with a short title and a
// full sentence; and SessionNotice, the notice through which refusals and failures reach the
// operator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/session/files/file_operation.hpp"
#include "platform/clock.hpp"

namespace morvel {

enum class SessionRefusalKind : std::uint8_t {
    Missing,
    LimitReached,
    SessionIdsExhausted,
    CloseIdsExhausted,
    WindowClosing,
    SessionClosing,
    LastMonitor,
    SettingsLoading,
    AutoDetectOpening,
    PortOwned,
    DestinationChanged,
    CloseDecisionStale,
    Rejected,
};

struct SessionRefusal {
    SessionRefusalKind kind = SessionRefusalKind::Rejected;
    // The monitor that holds the port; PortOwned only.
    std::uint64_t owner_id = 0;

    static SessionRefusal of(SessionRefusalKind kind) { return {kind, 0}; }
    static SessionRefusal port_owned(std::uint64_t owner) {
        return {SessionRefusalKind::PortOwned, owner};
    }
    friend bool operator==(const SessionRefusal&, const SessionRefusal&) = default;
};

// The short title of the refusal, shown as the notice's title.
std::string_view session_refusal_title(const SessionRefusal& refusal);

// The full sentence of the refusal, shown as the notice's text.
std::string fmt_session_refusal(const SessionRefusal& refusal);

// The passing state that a refused action waited on. A notice that carries one lasts while the
// state holds and goes in the frame that finds it gone (notice_wait_holds); a notice without
// one tells a fact and stays until it is replaced or dismissed.
enum class WaitedState : std::uint8_t {
    // States of the monitor set.
    WindowClose,      // the window is closing
    MonitorClose,     // the monitor's close request stands
    MonitorLimit,     // the set holds as many monitors as it may
    FirstMonitor,     // no monitor is open yet: the monitor settings still load
    LastOpenMonitor,  // the monitor is the only one that is not closing
    AutoDetectOpen,   // USB auto-detect is opening the port
    PortOwner,        // the monitor's capture owns the port
    FileDialog,       // a file dialog is open
    FileOperation,    // the monitor cannot start the file operation now
    // States of one monitor's work, named by the notice they refused with.
    SaveBlocked,          // "Save unavailable": connected, closing, finalizing or file work
    ExportBlocked,        // "Export unavailable": connected, closing or file work
    OpenBlocked,          // "Open unavailable": connected, closing, finalizing, file work, capture
    RecordsRetained,      // "Open unavailable": the monitor holds records
    StorageUnresolved,    // "Raw recovery required": the storage check still refuses
    ConnectionBusy,       // "Connection busy": a capture, finalization, close or file work
    NoPortChosen,         // "Select a port"
    FileWork,             // "Clear unavailable": file work runs
    AutosaveQueued,       // "Autosave busy": a command waits for the autosave queue
    AutosaveWork,         // "Autosave busy": a queued command or a finalization
    AutosaveRestartHeld,  // "Autosave restart blocked": a finalization or unsaved payloads
    FragmentSave,         // "Raw export failed": a raw fragment save runs
    RawBytesHeld,         // "Recovery decision failed": raw bytes are held or being saved
    RecoveryExportHeld,   // "Recovery export unavailable": an export runs, or nothing to export
    CommandQueueFull,     // "Command queue full": the capture's command queue has no room
};

struct NoticeWait {
    WaitedState state = WaitedState::WindowClose;
    std::uint64_t monitor_id = 0;  // the monitor the state belongs to; 0 for the set's own
    std::string port_name;         // AutoDetectOpen, PortOwner
    FileOperation operation = FileOperation::SaveSession;  // FileOperation
    std::optional<std::uint64_t> close_generation;         // FileOperation
    std::optional<std::uint64_t> connection_id;            // CommandQueueFull
    std::optional<std::uint64_t> file_dialog_serial;       // FileDialog: the dialog open then

    static NoticeWait of(WaitedState state, std::uint64_t monitor_id = 0) {
        return {state,        monitor_id,   {},          FileOperation::SaveSession,
                std::nullopt, std::nullopt, std::nullopt};
    }
    friend bool operator==(const NoticeWait&, const NoticeWait&) = default;
};

// A notice of the monitor set or of one monitor. A new notice replaces the previous one; a
// refusal because of a passing state also ends when that state is gone, but not before the
// window has drawn it and kept it on screen long enough to be read (kNoticeReadingTime).
struct SessionNotice {
    std::string text;
    std::string title;
    bool is_error = true;
    std::optional<NoticeWait> wait;
    // The window has drawn the notice (note_session_notices_drawn), first at `drawn_at`. Not
    // part of what the notice says: two notices that say the same are equal whether or not
    // either was drawn.
    bool drawn = false;
    platform::MonotonicTime drawn_at{};

    friend bool operator==(const SessionNotice& a, const SessionNotice& b) {
        return a.text == b.text && a.title == b.title && a.is_error == b.is_error &&
               a.wait == b.wait;
    }
};

SessionNotice session_refusal_notice(const SessionRefusal& refusal);

// The least time a refusal that waits on a passing state stays on screen once it is first
// drawn, so that it can be read when its state ends at once, or ended before it was drawn (its
// monitor's tab was in the background).
inline constexpr std::chrono::seconds kNoticeReadingTime{4};

// The notice has been drawn and on screen for its reading time by `now`: a waited one may go.
bool notice_read(const SessionNotice& notice, platform::MonotonicTime now);

// Whether the state is a close: the window's or one monitor's.
bool is_close_wait(WaitedState state);

}  // namespace morvel
