// The exit window of a closing monitor and the preferences-pending dialog: the bodies that the
// dialog host draws inside its modals. They show why a close has not finished and record the
// operator's choice as a SessionAction; they change nothing themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/session/monitors/monitor_session.hpp"
#include "app/session/session_action.hpp"

namespace morvel::ui {

inline constexpr const char* kExitWaitingText =
    "Waiting for received records, autosave, session files and search work to finish.";
inline constexpr const char* kExitUnsavedHistoryText =
    "Retained session history has not been saved. Text autosave/export may exist. Keep open "
    "to save, or close without saving this session.";
inline constexpr const char* kExitKeepReviewText =
    "Keep open to review retained logs. Capture remains stopped.";
inline constexpr const char* kExportingUnsavedPayloadsText = "Exporting unsaved payloads…";
inline constexpr const char* kSavingPendingRawBytesText = "Saving pending raw bytes…";
inline constexpr const char* kFinishingPreferencesTitle = "Finishing application preferences…";
inline constexpr const char* kFinishingPreferencesText =
    "Waiting for the accepted settings operation before exiting.";

// Why a closing monitor has not finished, built from its close state.
namespace exit_status {
struct Waiting {};
struct UnsavedHistory {};
struct Blocked {
    std::string warnings;
};
}  // namespace exit_status
using ExitStatus =
    std::variant<exit_status::Waiting, exit_status::UnsavedHistory, exit_status::Blocked>;

// Open, Draining and Finalizing wait; AwaitingDiscard asks about the unsaved history; Blocked
// carries its warnings. A Finished monitor has no exit window.
std::optional<ExitStatus> exit_status_of(const MonitorCloseState& state);

// The close request of the first monitor, in the set's order, that was asked to close and has
// not finished closing: the one whose exit window is shown.
std::optional<CloseDecision> first_closing_monitor(const SessionManager& monitors);

// The heading of the exit window for a monitor with this title.
std::string exit_window_heading(const ExitStatus& status, std::string_view title);

// The buttons of the choices row, in their order.
enum class ExitChoice : std::uint8_t { KeepOpen, CloseWithoutSaving, ForceExit };
std::vector<ExitChoice> exit_choices(const ExitStatus& status, bool window_closing);
const char* exit_choice_label(ExitChoice choice, bool window_closing);

// What a blocked monitor's window offers for its unsaved autosave payloads and its raw bytes.
enum class PayloadRow : std::uint8_t { None, Exporting, ExportButton };
struct RawBytesRow {
    enum class Kind : std::uint8_t { None, Saving, Saved, SaveButton };
    Kind kind = Kind::None;
    std::filesystem::path saved_path;         // Saved
    std::optional<std::string> failure_text;  // SaveButton: shown in red above the button
    friend bool operator==(const RawBytesRow&, const RawBytesRow&) = default;
};
PayloadRow payload_row(const MonitorSession& monitor);
RawBytesRow raw_bytes_row(const MonitorSession& monitor);

// The width of the exit window's body on a screen this wide.
float exit_window_width(float screen_width);
inline constexpr float kPreferencesPendingWidth = 400.0f;

struct ExitWindowInput {
    CloseDecision decision;
    std::string_view title;
    const ExitStatus* status = nullptr;
    bool window_closing = false;
    const std::vector<MonitorSession>* monitors = nullptr;
    std::vector<SessionAction>* actions = nullptr;
    float screen_width = 0.0f;
    // Set when the keep button was pressed; the host then records KeepOpen.
    bool* keep_open_chosen = nullptr;
};

// The body of the exit modal, ending with the choices row.
void show_exit_window(const ExitWindowInput& in);

// The row of choice buttons. The keep button takes the keyboard focus once per close
// decision; the window's own memory keeps the decision that last received it.
void show_exit_choices(const CloseDecision& decision, const ExitStatus& status, bool window_closing,
                       bool& keep_open_chosen, std::vector<SessionAction>& actions);

// The body of the preferences-pending modal.
void show_exit_waiting_for_preferences(std::vector<SessionAction>& actions);

}  // namespace morvel::ui
