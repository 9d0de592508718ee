// The software update section's state and its operations: the statuses and their screen
// texts, the install blocker, the check action, the download start on the `morvel-update`
// worker, the mapping of the worker's one answer, and install-and-close.
//
// This installation has no release feed: the check answers at once that none is configured,
// and the worker answers every request with the same failure. The rest of the protocol (a
// release announced, a package prepared and installed at exit) is complete all the same.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/session/session_action.hpp"
#include "app/shell/update_handoff.hpp"
#include "platform/os_seam.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"

namespace morvel {

inline constexpr std::string_view kNoReleaseFeedText =
    "This installation has no release feed configured.";
inline constexpr std::string_view kUpdateWorkerStoppedText =
    "The update worker stopped unexpectedly.";
inline constexpr std::string_view kUpdateWorkerStartFailedPrefix =
    "Could not start the update worker: ";

// A release that the worker announced.
struct ReleaseInfo {
    ReleaseVersion version{};
    friend bool operator==(const ReleaseInfo&, const ReleaseInfo&) = default;
};

enum class UpdateStatusKind : std::uint8_t {
    Idle,
    Checking,
    UpToDate,
    Available,       // text: the version
    Downloading,
    ReadyToInstall,  // text: the version
    Failed,          // text: the reason
};

struct UpdateStatus {
    UpdateStatusKind kind = UpdateStatusKind::Idle;
    std::string text;
    friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

// The one message a worker sends.
namespace update_answer {
struct PackageReady {
    UpdateHandoff handoff;
};
struct CheckResult {
    std::optional<ReleaseInfo> release;  // nothing when the installed version is current
};
struct Failed {
    std::string text;
};
}  // namespace update_answer
using UpdateAnswer =
    std::variant<update_answer::PackageReady, update_answer::CheckResult, update_answer::Failed>;

// What a worker is started with.
struct UpdateRequest {
    std::optional<ReleaseInfo> release;
    SharedCancelFlag cancel;
    Sender<UpdateAnswer> answer;
};

struct SoftwareUpdateState {
    std::optional<Receiver<UpdateAnswer>> update_channel;  // the running worker's answers
    Sender<UpdateHandoff> handoff_sender;                    // to run_main, used at exit
    UpdateStatus update_status;
    std::optional<ReleaseInfo> release_info;
    std::optional<UpdateHandoff> prepared_handoff;  // the verified package, kept until exit
    SharedCancelFlag update_cancel_flag = make_cancel_flag();
    bool update_section_open = false;
    bool install_on_exit = false;
};

// What keeps a prepared package from being installed now.
struct InstallBlockerInputs {
    bool settings_draft_differs = false;   // the settings page holds unsaved changes
    bool profile_changes = false;          // the open profile view holds unsaved changes
    bool access_editor_open = false;       // the member access editor is open
    bool file_picker_open = false;         // a native file picker is open
};

// The first blocker that holds, with its text; nothing when none holds.
std::optional<std::string_view> install_blocker(const InstallBlockerInputs& in);

// How the section shows a status.
struct UpdateSectionView {
    enum class Row : std::uint8_t { Label, Spinner, Strong, Scrolling };
    Row row = Row::Label;
    std::string text;
    std::optional<std::string> note;    // a second label below a strong one
    std::optional<std::string> button;  // the one button, if any
    bool button_enabled = false;
    friend bool operator==(const UpdateSectionView&, const UpdateSectionView&) = default;
};

UpdateSectionView describe_update_section(const UpdateStatus& status,
                                          std::optional<std::string_view> blocker);

// The failure text's scroll area: a quarter of the screen's height, at least 56 points.
float update_failure_max_height(float screen_height);

// The check action (Help menu "Software updates…"), while the application is not closing:
// shows the section; with no worker running and no package prepared it forgets the release
// and answers at once that no release feed is configured.
void open_software_updates(SoftwareUpdateState& state);

// Frame step: takes the running worker's answer, if any, without waiting, and maps it to a
// status. The channel goes after its answer or its disconnect.
void apply_update_answer(SoftwareUpdateState& state);

// A worker is running (its channel is open).
inline bool update_worker_running(const SoftwareUpdateState& state) {
    return state.update_channel.has_value();
}

// "Download update": starts `morvel-update` for the announced release, only while no worker
// runs, no package is prepared and a release is known.
void start_update_download(SoftwareUpdateState& state,
                           const platform::SpawnThread& spawn = platform::spawn_thread);

// "Cancel download": asks the worker to stop; the status stays until it answers.
void cancel_update_download(SoftwareUpdateState& state);

// "Install and close Morvel…": with a package prepared and no worker running, asks for the
// shutdown of every monitor and hides the section; the package is handed over at exit.
// Refused silently otherwise. True when the install was chosen.
bool choose_install_and_close(SoftwareUpdateState& state, std::vector<SessionAction>& actions);

// The end of a frame in which the application is not closing: an install that was chosen
// is withdrawn and the section is shown again with its package still prepared.
void withdraw_install_request(SoftwareUpdateState& state, bool monitors_closing);

// The body of `morvel-update`: sends one answer and ends. Without a release feed the answer
// is always the failure that says so.
void run_update_worker(UpdateRequest request);

}  // namespace morvel
