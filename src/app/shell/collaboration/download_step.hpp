// The frame's side of verified downloads: the folder dialog that a download asks for, the
// dialog's answer that starts the download, the collaboration pump's collection of a finished
// download with its status line, and what a torn-down session forgets of it.
//
// GUI thread only; nothing here waits for the dialog or the worker.
#pragma once

#include <cstdint>

#include "app/collaboration/collaboration_window.hpp"
#include "app/session/files/file_dialog_request.hpp"
#include "platform/file_dialog.hpp"

namespace morvel {

struct AppState;

// Queues the folder dialog `request` in the window's one dialog slot for the monitor
// `requester`, which comes back with the answer. True (busy) when a dialog is already queued or
// open; the slot is then left as it was.
bool open_download_folder_picker(FileDialogSlot& slot, std::uint64_t requester,
                                 FileDialogRequest request);

// The folder dialog's answer. Takes the pending download (without one the answer is dropped; a
// cancel drops it and says nothing; a dialog that could not be shown says why in the account
// message). A selection that expired with its monitor, account or sign-in, a remote recording
// that was closed or changed, and a refused start leave their sentence in the account message
// and start nothing. Otherwise the download starts into a new child of the chosen folder named
// "Morvel-", the recording id, "-" and 16 hexadecimal digits of fresh secure random bytes, the
// download notice is cleared and the sentence of an earlier refused start or failed folder
// choice is taken back (refuse_download).
void hand_over_download_folder(AppState& app, std::uint64_t requester,
                               platform::FileDialogAnswer answer);

// A download start refused or its folder choice failed: the sentence goes to the account
// message as the download's, said by `origin`, until a download starts.
void refuse_download(AppState& app, CollaborationWindow origin, std::string sentence);

// The pump's download step: a finished download of the current request has its outcome kept
// and its status line written to the download notice; a stale one is dropped unread.
void run_download_step(AppState& app);

// What the end of a session forgets of downloads beyond the request state: the status line.
void forget_download_notice(AppState& app);

}  // namespace morvel
