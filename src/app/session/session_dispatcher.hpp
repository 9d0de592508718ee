// The session command dispatcher: carries out the monitor actions that the screens recorded
// during a frame, one after the other in their recorded order, against the monitor set.
//
// An action that cannot be carried out ends in a SessionRefusal, shown as the monitor set's
// notice: "Action for " and the addressed monitor's title, ": " and the refusal's sentence, or
// the sentence alone when no existing monitor was addressed. The addressed monitor's own
// notice keeps what the action wrote. A refusal ends only its own action; every action of the
// list is tried. A refusal that only says the monitor could not accept the action, while the
// monitor's own notice says why, lasts as long as that notice (settle_explained_refusal). The
// window actions are passed by: the dialog host and the per-frame update carry them out.
#pragma once

#include <vector>

#include "app/session/files/file_dialog_request.hpp"
#include "app/session/monitors/autosave_control.hpp"
#include "app/session/monitors/capture_start.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "app/session/session_action.hpp"

namespace morvel {

// What the dispatcher takes from the system; the real one unless a test gives its own.
struct SessionActionSystem {
    CaptureStartSystem capture;
    AutosaveSystem autosave;
};

// Carries out every action of the list and gives the commands that reached a capture of a
// monitor with a detected device key, for command usage counting. `file_dialog` is the
// window's one slot for an open file dialog; only OpenFilePicker fills it.
std::vector<SentCommand> apply_session_action(SessionManager& manager, FileDialogSlot& file_dialog,
                                              std::vector<SessionAction> actions,
                                              const SessionActionSystem& system = {});

// The monitor set's notice for a refusal of an action on the monitor titled `title` (none
// when no existing monitor was addressed).
SessionNotice action_refusal_notice(const std::optional<std::string>& title,
                                    const SessionRefusal& refusal);

// Drops the set's notice when it is a refusal that only pointed at a monitor's own notice and
// that notice is gone (the monitor's trouble was resolved, or the monitor was removed): the
// refusal would otherwise surface later as a stale "review its status". Forgets the link
// once the set's notice is replaced or dismissed. Called each frame before the window is drawn.
void settle_explained_refusal(SessionManager& manager);

// Empties the monitor's retained history and forgets where its records came from; a running
// capture keeps running.
void clear_retained_history(MonitorSession& monitor);

}  // namespace morvel
