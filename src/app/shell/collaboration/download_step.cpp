/*
 * Takes a download from the folder choice to its status line. The pending download waits in
 * AppState while the dialog is open; the answer consumes it, compares it with the state of that
 * moment and starts the worker with a fresh destination. The pump step later turns the finished
 * worker's outcome into the download notice. Failures on the way go to the account message
 * instead, so the notice speaks only of downloads that were started.
 */
#include "app/shell/collaboration/download_step.hpp"

#include <array>
#include <span>
#include <string>
#include <utility>

#include "app/authentication/account_messages.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/remote_view_commands.hpp"
#include "app/wire/resource_id.hpp"

namespace morvel {

namespace {

// Gathered when the answer arrives and not when the dialog opens, because the monitor, the sign-in
// and the remote view can all change while the user chooses a folder.
DownloadFolderAnswerFacts folder_answer_facts(AppState& app, std::uint64_t requester,
                                              std::uint64_t monitor_id) {
    DownloadFolderAnswerFacts facts;
    facts.requester = requester;
    facts.monitor_set_closing = app.monitor_set.window_closing;
    const MonitorSession* monitor = find_monitor(app.monitor_set, monitor_id);
    facts.monitor_open = monitor != nullptr && is_open(monitor->close_state);
    facts.signed_in = app.identity.status.kind == SignInStatus::Kind::SignedIn;
    facts.sign_in_generation = app.identity.attempt_counter;
    facts.credentials_present = app.download_request.credentials != nullptr;
    // Points into the open remote view and copies nothing, so the facts have to be used before
    // that view is changed or closed.
    if (const auto& view = app.collaboration_reads.open_remote_view)
        facts.open_recording = &view->recording;
    return facts;
}

}  // namespace

void refuse_download(AppState& app, CollaborationWindow origin, std::string sentence) {
    set_account_message_for(app.collaboration_view, origin, AccountMessageSource::Download,
                            std::move(sentence));
}

bool open_download_folder_picker(FileDialogSlot& slot, std::uint64_t requester,
                                 FileDialogRequest request) {
    // The slot answers whether it took the request, while this function answers whether it was
    // busy, hence the negation.
    return !try_open_file_dialog(slot, request, std::nullopt, requester);
}

void hand_over_download_folder(AppState& app, std::uint64_t requester,
                               platform::FileDialogAnswer answer) {
    // Moving from an optional leaves it engaged, so the reset below is needed; without it a later
    // answer would find a hollow record and act on it.
    std::optional<PendingDownload> pending = std::move(app.pending_download);
    app.pending_download.reset();
    if (!pending)
        return;
    const CollaborationWindow origin = remote_answer_window(app, pending->origin);
    if (!answer) {
        refuse_download(app, origin, platform::file_dialog_error_text(answer.error()));
        return;
    }
    if (!answer->has_value())
        return;  // cancelled
    if (auto refusal = download_folder_refusal(
            *pending, folder_answer_facts(app, requester, pending->monitor_id))) {
        refuse_download(app, origin, std::string(*refusal));
        return;
    }
    // Drawn only after the selection has been found still valid. There is no fallback name: when
    // the draw fails, nothing is started.
    std::array<std::uint8_t, 8> random{};
    if (!app.collaboration_os.random(random)) {
        refuse_download(app, origin,
                        std::string(resource_id_error_text(ResourceIdError::NoSecureRandom)));
        return;
    }
    // The first dereference opens the dialog's result and the second the chosen folder; both were
    // checked above.
    const std::filesystem::path destination =
        **answer / download_folder_name(pending->recording.id, std::span(std::as_const(random)));
    auto started = start_verified_download(app.download_request, pending->recording, destination,
                                           app.collaboration_os);
    if (!started) {
        refuse_download(app, origin, format_service_error(started.error()));
        return;
    }
    // Cleared only once the new download runs, so a refused start leaves the status line of the
    // previous one in place.
    app.download_notice.reset();
    // A download started: what an earlier refusal said no longer holds.
    clear_account_message_of(app.collaboration_view, AccountMessageSource::Download);
}

void run_download_step(AppState& app) {
    // Without an outcome to collect the notice is left alone, so a status line stays over the
    // following frames.
    if (auto status = collect_download_outcome(app.download_request))
        app.download_notice = std::move(*status);
}

void forget_download_notice(AppState& app) {
    app.download_notice.reset();
}

}  // namespace morvel
