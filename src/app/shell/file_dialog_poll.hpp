// The frame's side of the file dialogs: the dialog that the preferences window asks for, the
// poll of the open dialog once per frame, and the hand-over of its answer to the requester
// that its kind names (the session dispatcher, the preferences editor, the download start).
//
// GUI thread only; nothing here waits for the dialog.
#pragma once

#include "app/session/files/file_dialog_request.hpp"
#include "app/shell/app_state.hpp"
#include "platform/file_dialog.hpp"

namespace morvel {

// Opens the dialog that the preferences window returned, for the displayed monitor. With a
// dialog already open, the preferences window says so and forgets its import target.
void open_preferences_file_dialog(AppState& app, FileDialogRequest request);

// Once the frame has drawn the preferences window (`page_drawn`), whose status line leads with
// its refusal: from now on the refusal may end with the chooser it waited for. A refusal that
// the frame did not draw (the page behind the profile view or a monitor) keeps waiting.
void note_preferences_refusal_drawn(AppState& app, bool page_drawn);

// Polls the open dialog once. When it has closed, the slot is emptied and its answer handed
// over: a chosen path of a session kind becomes one FilePicked action carried out at once;
// the autosave folder goes into the preferences draft; a command file starts the import for
// the pending import target. A cancel hands over nothing (an import target is forgotten); a
// dialog that could not be shown says why where the requester shows its notices. `wake` is
// called from the dialog's thread when it closes. A dialog opened now is a window of its own,
// beside the program's window, which goes on drawing and taking input. In the frame that finds
// no dialog open, the preferences window's refusal because one was open goes.
void poll_file_dialog(AppState& app, const platform::RepaintWaker& wake = {});

}  // namespace morvel
