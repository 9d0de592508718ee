// SessionAction: one action that a screen records while the window is drawn, carried out
// after drawing. The window kinds (software updates through the settings tab) are carried out
// by the dialog host or the per-frame update; the monitor kinds, from DismissNotice on, by
// apply_session_action in the order they were recorded.
//
// A close decision names a monitor's close request (monitor id and generation); an action on
// a decision that is no longer current is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "app/session/files/file_operation.hpp"
#include "app/session/monitors/monitor_set.hpp"

namespace morvel {

// The close request that an exit-window choice answers.
using CloseDecision = CloseRequest;

namespace session_action {

// Window kinds.
struct OpenSoftwareUpdates {};
struct OpenLiveSharing {
    std::uint64_t monitor_id = 0;
};
struct CloseLiveStream {
    std::uint64_t live_stream_tab_id = 0;
};
struct OpenLocalHistory {
    std::uint64_t monitor_id = 0;
};
struct OpenProjects {};
struct ShowAccount {};
struct OpenAccount {};
struct CloseAccountTab {};
struct OpenSettings {};
struct ManageDeviceProfiles {};
struct CloseSettingsTab {};

// Monitor kinds.
struct DismissNotice {};
struct AddMonitor {};
struct SelectMonitor {
    std::uint64_t monitor_id = 0;
};
struct Connect {
    std::uint64_t monitor_id = 0;
};
struct Disconnect {
    std::uint64_t monitor_id = 0;
};
// A command typed into the command bar. connection_id is the connection the bar showed as
// the destination when the command was recorded.
struct SendCommand {
    std::string command;
    std::uint64_t monitor_id = 0;
    std::uint64_t connection_id = 0;
};
struct ClearLogs {
    std::uint64_t monitor_id = 0;
};
struct AcknowledgeStorageFailure {
    std::uint64_t monitor_id = 0;
};
struct CloseMonitor {
    std::uint64_t monitor_id = 0;
};
struct CloseAllMonitors {};
struct KeepOpen {
    CloseDecision decision;
};
struct CloseWithoutSaving {
    CloseDecision decision;
};
struct KeepApplicationOpen {};
struct ForceExit {
    CloseDecision decision;
};
struct OpenFilePicker {
    FileOperation operation = FileOperation::SaveSession;
    std::optional<std::uint64_t> close_generation;  // present for an exit-window choice
    std::uint64_t monitor_id = 0;
};
struct FilePicked {
    FileOperation operation = FileOperation::SaveSession;
    std::optional<std::uint64_t> close_generation;
    std::filesystem::path path;
    std::uint64_t monitor_id = 0;
};
struct SetAutosaveEnabled {
    std::uint64_t monitor_id = 0;
    bool enabled = false;
};
struct SetAutosaveLimit {
    std::uint64_t monitor_id = 0;
    std::uint64_t megabytes = 0;
};

}  // namespace session_action

using SessionAction = std::variant<
    session_action::OpenSoftwareUpdates, session_action::OpenLiveSharing,
    session_action::CloseLiveStream, session_action::OpenLocalHistory, session_action::OpenProjects,
    session_action::ShowAccount, session_action::OpenAccount, session_action::CloseAccountTab,
    session_action::OpenSettings, session_action::ManageDeviceProfiles,
    session_action::CloseSettingsTab, session_action::DismissNotice, session_action::AddMonitor,
    session_action::SelectMonitor, session_action::Connect, session_action::Disconnect,
    session_action::SendCommand, session_action::ClearLogs,
    session_action::AcknowledgeStorageFailure, session_action::CloseMonitor,
    session_action::CloseAllMonitors, session_action::KeepOpen, session_action::CloseWithoutSaving,
    session_action::KeepApplicationOpen, session_action::ForceExit, session_action::OpenFilePicker,
    session_action::FilePicked, session_action::SetAutosaveEnabled,
    session_action::SetAutosaveLimit>;

// The kinds in the order of the alternatives above.
enum class SessionActionKind : std::uint8_t {
    OpenSoftwareUpdates,
    OpenLiveSharing,
    CloseLiveStream,
    OpenLocalHistory,
    OpenProjects,
    ShowAccount,
    OpenAccount,
    CloseAccountTab,
    OpenSettings,
    ManageDeviceProfiles,
    CloseSettingsTab,
    DismissNotice,
    AddMonitor,
    SelectMonitor,
    Connect,
    Disconnect,
    SendCommand,
    ClearLogs,
    AcknowledgeStorageFailure,
    CloseMonitor,
    CloseAllMonitors,
    KeepOpen,
    CloseWithoutSaving,
    KeepApplicationOpen,
    ForceExit,
    OpenFilePicker,
    FilePicked,
    SetAutosaveEnabled,
    SetAutosaveLimit,
};

inline SessionActionKind session_action_kind(const SessionAction& action) {
    return static_cast<SessionActionKind>(action.index());
}

// Whether the dialog host or the per-frame update carries the action out (the window kinds);
// apply_session_action passes these by.
inline bool is_window_action(const SessionAction& action) {
    return session_action_kind(action) <= SessionActionKind::CloseSettingsTab;
}

// The monitor the action addresses, if it addresses one.
std::optional<std::uint64_t> addressed_monitor(const SessionAction& action);

// The result of apply_session_action for one command that reached a capture: the device key
// of the monitor (its detected_device_key) and the command as it was recorded, untrimmed.
struct SentCommand {
    std::string device_key;
    std::string command;
    friend bool operator==(const SentCommand&, const SentCommand&) = default;
};

}  // namespace morvel
