// The download of a remote recording's original bytes as the application runs it: the state
// that holds the running download, its request generation, the service address and the
// credentials downloads use; the start with its checks; the generation step that cancels and
// supersedes a download; the `morvel-download` worker, which runs the verified download and
// then releases the service's job; and the collection of its one outcome.
//
// The GUI thread owns DownloadRequestState; the worker owns its DownloadRequest. They share
// the two cancel flags, the progress counters and the outcome channel, nothing else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/collaboration/access_token_holder.hpp"
#include "app/collaboration/collaboration_window.hpp"
#include "app/collaboration/investigation/verified_download.hpp"
#include "app/collaboration/service_address.hpp"
#include "app/collaboration/service_error.hpp"
#include "app/wire/chunk.hpp"
#include "app/wire/recording.hpp"
#include "app/wire/upload.hpp"
#include "platform/os_seam.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

inline constexpr ServiceError kDownloadGenerationsExhausted =
    ServiceError::invalid("Download request generations exhausted. Restart before reconnecting.");
inline constexpr ServiceError kDownloadDestinationRefused =
    ServiceError::message("Choose a new absolute download directory.");
inline constexpr ServiceError kDownloadServiceMissing =
    ServiceError::message("Configure a collaboration service address.");
inline constexpr ServiceError kDownloadServiceNotConfigured =
    ServiceError::message("Configure the download service before signing in.");
inline constexpr ServiceError kDownloadReleaseUnconfirmed =
    ServiceError::invalid(kReleaseNotConfirmedText);

// The one message of a download worker: the verified job or why it stopped, and how the
// release of the service's job went (success also when no job was created).
struct DownloadOutcome {
    Result<DownloadJob, ServiceError> result =
        err(ServiceError::of(ServiceError::Kind::WorkerStopped));
    Result<void, ServiceError> release;
};

// A running download: its outcome, both cancel flags, its progress, its thread, and the
// generation current when it started.
struct DownloadWorkerSlot {
    Receiver<DownloadOutcome> outcome;
    SharedCancelFlag cancel;
    SharedCancelFlag release_cancel;
    SharedDownloadProgress progress;
    WorkerHandle<void> thread;
    std::uint64_t generation = 0;
};

// The recording being downloaded and the new folder it goes into.
struct DownloadTarget {
    Recording recording;
    std::filesystem::path destination;
};

struct DownloadRequestState {
    std::optional<DownloadWorkerSlot> worker;
    std::optional<ServiceAddress> service_address;
    std::optional<DownloadTarget> target;
    // The job of the last download that finished verified, or why the last one failed.
    std::optional<Result<DownloadJob, ServiceError>> last_result;
    std::optional<ServiceError> release_error;
    // What the screens show for downloads: the last failure, or the generation limit.
    std::optional<ServiceError> last_error;
    SharedAccessToken credentials;  // none while signed out; holds the requests' client
    std::uint64_t generation = 0;
};

// What the worker owns for its whole life.
struct DownloadRequest {
    ServiceAddress address;
    SharedAccessToken credentials;
    SharedCancelFlag cancel;
    SharedCancelFlag release_cancel;
    SharedDownloadProgress progress;
    Recording recording;
    std::filesystem::path destination;
    Sender<DownloadOutcome> outcome;
    platform::OsSeam os;
};

// A recording the operator chose to download while the folder dialog is open: a copy of it,
// the monitor that shows its remote view, the sign-in generation at that moment, and the
// window the choice was made in, where the answer to the folder choice is said.
struct PendingDownload {
    Recording recording;
    std::uint64_t monitor_id = 0;
    std::uint64_t sign_in_generation = 0;
    CollaborationWindow origin = CollaborationWindow::None;
};

// Starts `morvel-download` for `recording` into the new folder `destination`. Refused with
// StillFinishing while a download runs, the recording's metadata error, AccessDenied without
// view and download grants, "Choose a new absolute download directory." for a destination
// that is not absolute or does not end in a plain name, "Configure a collaboration service
// address." without a service, SignInRequired without credentials, WorkerStopped when the
// thread cannot start. A refusal changes nothing.
Result<void, ServiceError> start_verified_download(DownloadRequestState& state,
                                                   const Recording& recording,
                                                   const std::filesystem::path& destination,
                                                   const platform::OsSeam& os = {});

// Forgets the credentials, raises both cancel flags of a running download (its slot stays
// until it is collected, and its outcome is then ignored), forgets the target and the last
// error, and advances the generation; at the largest generation it stays and the last error
// says that generations are exhausted.
void next_download_request_generation(DownloadRequestState& state);

// Gives the downloads the token of a new sign-in: a holder of their own made from `token`,
// after the running download, its target and the last error are dropped and the generation
// advanced. Refused without a service address, for a token the holder refuses, and when the
// generations ran out (the credentials then stay forgotten).
Result<void, ServiceError> install_download_access_token(DownloadRequestState& state,
                                                         std::string_view token);

// The worker's body: the verified download, then the release of its job on the release
// cancel flag, then the one outcome.
void run_download_worker(DownloadRequest request);

// The release of a download job: DELETE v1/downloads/{job}, 200 or 201, and a Cancellation
// that confirms it.
Result<void, ServiceError> release_download_job(const ServiceCall& call, std::string_view job_id);

// Takes a finished worker out of its slot and applies its outcome when it still belongs to the
// current request: the result and the release error are kept, the credentials forgotten when
// either asked for a sign-in. Gives the status line for the operator, none when nothing was
// applied (still running, stale or forgotten).
std::optional<std::string> collect_download_outcome(DownloadRequestState& state);

// The status line of a finished download of `target`.
std::string download_status_text(const DownloadTarget& target,
                                 const Result<DownloadJob, ServiceError>& result,
                                 const Result<void, ServiceError>& release);

// The answer of the folder dialog, as the frame sees it when the dialog closes.
struct DownloadFolderAnswerFacts {
    std::uint64_t requester = 0;
    bool monitor_set_closing = false;
    // A monitor with the selection's id is in the monitor set and is not closing.
    bool monitor_open = false;
    bool signed_in = false;
    std::uint64_t sign_in_generation = 0;
    bool credentials_present = false;
    // The recording of the open remote view; none when none is open.
    const Recording* open_recording = nullptr;
};

inline constexpr std::string_view kDownloadSelectionExpiredText =
    "Download selection expired with its session or account. Nothing was downloaded.";
inline constexpr std::string_view kDownloadRecordingClosedText =
    "The remote recording was closed.";
inline constexpr std::string_view kDownloadRecordingChangedText =
    "The recording or its download access changed.";

// Why the folder answer for `pending` must not start a download (the account message), or
// none when it may.
std::optional<std::string_view> download_folder_refusal(const PendingDownload& pending,
                                                        const DownloadFolderAnswerFacts& facts);

// The new folder's name: "Morvel-", the recording id, "-" and the 8 random bytes as 16
// lowercase hexadecimal digits.
std::string download_folder_name(std::string_view recording_id,
                                 std::span<const std::uint8_t, 8> random);

}  // namespace morvel
