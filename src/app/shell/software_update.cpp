/*
 * Moves the software update section through its statuses and turns each status into texts and a
 * button. start_update_download hands a request to a worker thread, apply_update_answer polls for
 * its one answer, and choose_install_and_close arms an install that withdraw_install_request can
 * take back. An open update_channel means a worker is running, and a prepared_handoff bars another
 * download. The worker works only on the request moved into it; SoftwareUpdateState is changed
 * only by the functions that receive it.
 */
#include "app/shell/software_update.hpp"

#include <algorithm>
#include <utility>

namespace morvel {

// The order decides which text is shown when several blockers hold: unsaved settings hide an open
// file picker until they are dealt with.
std::optional<std::string_view> install_blocker(const InstallBlockerInputs& in) {
    if (in.settings_draft_differs)
        return "Save or discard your Settings changes before installing.";
    if (in.profile_changes)
        return "Save or discard your profile changes in Account & Team before installing.";
    if (in.access_editor_open)
        return "Finish editing member access and close its window before installing.";
    if (in.file_picker_open)
        return "Finish the open file picker before installing.";
    return std::nullopt;
}

UpdateSectionView describe_update_section(const UpdateStatus& status,
                                          std::optional<std::string_view> blocker) {
    using Row = UpdateSectionView::Row;
    UpdateSectionView view;
    switch (status.kind) {
    case UpdateStatusKind::Idle:
        view.text = "Check for a newer Morvel release.";
        break;
    case UpdateStatusKind::Checking:
        view.row = Row::Spinner;
        view.text = "Checking for updates…";
        break;
    case UpdateStatusKind::UpToDate:
        view.text = "You’re running the latest release.";
        break;
    case UpdateStatusKind::Available:
        view.row = Row::Strong;
        view.text = "Morvel " + status.text + " is available";
        view.button = "Download update";
        view.button_enabled = true;
        break;
    case UpdateStatusKind::Downloading:
        view.row = Row::Spinner;
        view.text = "Downloading and verifying the update…";
        view.button = "Cancel download";
        view.button_enabled = true;
        break;
    case UpdateStatusKind::ReadyToInstall:
        view.row = Row::Strong;
        view.text = "Morvel " + status.text + " is ready to install";
        // The note is either the blocker's text or the closing notice, and the button is enabled
        // only in the second case, so a disabled button comes with its reason.
        view.note = blocker ? std::string(*blocker)
                            : std::string("Morvel will finish closing your workspace before "
                                          "installing. Reopen it using your usual shortcut.");
        view.button = "Install and close Morvel…";
        view.button_enabled = !blocker.has_value();
        break;
    case UpdateStatusKind::Failed:
        view.row = Row::Scrolling;
        view.text = status.text;
        break;
    }
    return view;
}

float update_failure_max_height(float screen_height) {
    // A screen 1000 points high gives 250; one 200 high gives 56 instead of 50.
    return std::max(screen_height / 4.0f, 56.0f);
}

void open_software_updates(SoftwareUpdateState& state) {
    state.update_section_open = true;
    // A running worker or a prepared package keeps its status; overwriting it here would hide the
    // download or the install button.
    if (state.update_channel || state.prepared_handoff)
        return;
    state.release_info.reset();
    state.update_status = UpdateStatus{UpdateStatusKind::Failed, std::string(kNoReleaseFeedText)};
}

void apply_update_answer(SoftwareUpdateState& state) {
    if (!state.update_channel)
        return;
    UpdateAnswer answer;
    switch (state.update_channel->try_recv(answer)) {
    // No answer yet: the channel stays open for the next poll, and the status is unchanged.
    case RecvStatus::Empty:
    case RecvStatus::Timeout:
        return;
    // The sender went away without an answer. Without this case the section would show the
    // download spinner for good.
    case RecvStatus::Disconnected:
        state.update_status =
            UpdateStatus{UpdateStatusKind::Failed, std::string(kUpdateWorkerStoppedText)};
        break;
    case RecvStatus::Received:
        if (auto* ready = std::get_if<update_answer::PackageReady>(&answer)) {
            // The version is formatted before the hand-off is moved away on the next line.
            std::string version = format_release_version(ready->handoff.new_version);
            state.prepared_handoff = std::move(ready->handoff);
            state.update_status = UpdateStatus{UpdateStatusKind::ReadyToInstall, std::move(version)};
        } else if (auto* check = std::get_if<update_answer::CheckResult>(&answer)) {
            if (check->release) {
                state.release_info = check->release;
                state.update_status = UpdateStatus{UpdateStatusKind::Available,
                                                   format_release_version(check->release->version)};
            } else {
                state.update_status = UpdateStatus{UpdateStatusKind::UpToDate, {}};
            }
        } else {
            // The two other alternatives are ruled out above, so this std::get cannot throw.
            state.update_status = UpdateStatus{
                UpdateStatusKind::Failed, std::get<update_answer::Failed>(answer).text};
        }
        break;
    }
    // Reached after an answer or a disconnect. Closing the channel marks the worker as finished,
    // which start_update_download and choose_install_and_close both test.
    state.update_channel.reset();
}

void start_update_download(SoftwareUpdateState& state, const platform::SpawnThread& spawn) {
    if (state.update_channel || state.prepared_handoff || !state.release_info)
        return;
    UpdateRequest request;
    request.release = state.release_info;
    state.update_status = UpdateStatus{UpdateStatusKind::Downloading, {}};
    // A new flag for each download, so a cancel asked of an earlier one does not carry over. The
    // state keeps its handle and the request takes another.
    state.update_cancel_flag = make_cancel_flag();
    request.cancel = state.update_cancel_flag;
    // Room for one answer is enough, because the worker sends exactly one.
    auto [sender, receiver] = make_channel<UpdateAnswer>(1);
    request.answer = std::move(sender);
    // The lambda is mutable because the request, with its sender, is moved on into the worker.
    auto started = spawn("morvel-update", [request = std::move(request)]() mutable {
        run_update_worker(std::move(request));
    });
    if (!started) {
        state.update_status =
            UpdateStatus{UpdateStatusKind::Failed,
                         std::string(kUpdateWorkerStartFailedPrefix) + started.error()};
        return;  // the channel goes with the unstarted request
    }
    // Nothing waits for the thread: its answer, or the disconnect when it ends without one,
    // arrives over the channel.
    started.value().release();
    // Stored only after the thread has started, so a failed start leaves no channel behind and the
    // download can be tried again.
    state.update_channel = std::move(receiver);
}

void cancel_update_download(SoftwareUpdateState& state) {
    // The flag exists from the state's construction, so this also holds before the first download;
    // the status is not touched here.
    request_cancel(*state.update_cancel_flag);
}

bool choose_install_and_close(SoftwareUpdateState& state, std::vector<SessionAction>& actions) {
    // Assigned in both cases, so a refused choice also clears an install chosen earlier.
    state.install_on_exit = state.prepared_handoff.has_value() && !state.update_channel;
    if (!state.install_on_exit)
        return false;
    // Closing is only queued here; the caller has to carry out the action.
    actions.push_back(session_action::CloseAllMonitors{});
    state.update_section_open = false;
    return true;
}

void withdraw_install_request(SoftwareUpdateState& state, bool monitors_closing) {
    // While monitors are closing, the chosen install stands. Called with monitors_closing false
    // before the queued close has taken effect, this would withdraw the choice at once.
    if (monitors_closing || !state.install_on_exit)
        return;
    state.update_section_open = true;
    state.install_on_exit = false;
}

void run_update_worker(UpdateRequest request) {
    // The sender is moved out first, since the reset on the next line drops everything the request
    // still holds.
    Sender<UpdateAnswer> answer = std::move(request.answer);
    request = UpdateRequest{};
    // The only send into a channel with room for one, so it cannot find it full. The result is
    // ignored because a receiver that is gone leaves nobody to tell.
    static_cast<void>(answer.try_send(UpdateAnswer{update_answer::Failed{std::string(kNoReleaseFeedText)}}));
}

}  // namespace morvel
