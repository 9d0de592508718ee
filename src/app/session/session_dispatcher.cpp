/*
 * Runs recorded session actions against the monitor set through a visitor whose overloads return
 * an empty value when the action went through and a refusal when it did not. Checks that concern a
 * monitor come before changes to it, and detailed reasons go into that monitor's own notice. The
 * loop in apply_session_action turns a refusal into the set's notice and, for a plain rejection,
 * links it to the monitor's notice. settle_explained_refusal later follows that link to decide
 * whether the set's notice still has a reason to stay.
 */
#include "app/session/session_dispatcher.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "app/session/command_sending.hpp"
#include "app/session/file_operation_start.hpp"
#include "app/session/monitors/autosave_control.hpp"
#include "app/session/monitors/background_search.hpp"
#include "app/session/monitors/monitor_guards.hpp"

namespace morvel {

namespace {

using K = SessionRefusalKind;
using Outcome = std::optional<SessionRefusal>;

// Both bounds are inclusive and are written out again in the refusal text of the SetAutosaveLimit
// handler, so a change here has to be made there too.
constexpr std::uint64_t kAutosaveLimitMinMb = 1;
constexpr std::uint64_t kAutosaveLimitMaxMb = 4096;

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A refusal with the monitor's own notice already written; it lasts while `waits` holds, when
// it names a state.
SessionRefusal reject_with(MonitorSession& monitor, const char* title, const char* text,
                           std::optional<WaitedState> waits = std::nullopt) {
    monitor.notice = SessionNotice{text, title, true};
    // The wait is stored inside the notice, so it has to follow the assignment above, which
    // replaces the whole notice. Without a named state the notice carries no wait from here.
    if (waits) {
        monitor.notice->wait = NoticeWait::of(*waits, monitor.id);
    }
    return SessionRefusal::of(K::Rejected);
}

// A decision counts only for the close request it was made on. If the monitor's request is now at
// generation 3, a decision carrying 2 is refused, and so is one for a monitor that has no request
// left.
bool is_current(const SessionManager& manager, const CloseDecision& decision) {
    const CloseRequest* request = find_close_request(manager, decision.monitor_id);
    return request != nullptr && request->generation == decision.generation;
}

Outcome stale_decision(SessionManager& manager, const CloseDecision& decision) {
    return note_session_refusal_for(manager, decision.monitor_id,
                                    SessionRefusal::of(K::CloseDecisionStale));
}

Outcome acknowledge_monitor_storage_failure(MonitorSession& monitor) {
    const char* title = "Recovery decision failed";
    if (!monitor.journal_status) {
        return reject_with(monitor, title, "No raw capture belongs to this session.");
    }
    // The status is dereferenced here, which the check above makes valid. Only BytesPending names
    // a state to wait for, since held raw bytes can pass; the other errors leave a notice without
    // a wait.
    if (auto acknowledged = acknowledge_storage_failure(*monitor.journal_status); !acknowledged) {
        const StorageAcknowledgementError error = acknowledged.error();
        const std::string text(storage_acknowledgement_error_text(error));
        return reject_with(monitor, title, text.c_str(),
                           error == StorageAcknowledgementError::BytesPending
                               ? std::optional(WaitedState::RawBytesHeld)
                               : std::nullopt);
    }
    return std::nullopt;
}

// Visitor for one action at a time. It holds references only, so the manager, dialog slot, system
// and sent list must outlive it; apply_session_action keeps it as a local beside them.
class Dispatcher {
  public:
    Dispatcher(SessionManager& manager, FileDialogSlot& file_dialog,
               const SessionActionSystem& system, std::vector<SentCommand>& sent)
        : manager_(manager), file_dialog_(file_dialog), system_(system), sent_(sent) {}

    Outcome operator()(const session_action::DismissNotice&) {
        // The explained_refusal link is left alone. settle_explained_refusal then finds the empty
        // notice different from the linked copy and forgets the link.
        manager_.notice.reset();
        return std::nullopt;
    }

    Outcome operator()(const session_action::AddMonitor&) {
        return refusal_of(add_monitor_session(manager_));
    }

    Outcome operator()(const session_action::SelectMonitor& a) {
        // An unknown id is refused before the assignment, so the active monitor stays as it was.
        if (find_monitor(manager_, a.monitor_id) == nullptr) {
            return note_manager_refusal(manager_, SessionRefusal::of(K::Missing));
        }
        manager_.active_monitor_id = a.monitor_id;
        return std::nullopt;
    }

    Outcome operator()(const session_action::Connect& a) {
        return refusal_of(connect_serial_port(manager_, a.monitor_id, system_.capture));
    }

    Outcome operator()(const session_action::Disconnect& a) {
        auto found = find_session_for_action(manager_, a.monitor_id);
        if (!found) {
            return found.error();
        }
        request_capture_stop(*found.value());
        // An auto-detect still pending for this same monitor is flagged for cancelling as well;
        // one pending for another monitor goes on.
        if (manager_.pending_auto_detect &&
            manager_.pending_auto_detect->monitor_id == a.monitor_id) {
            manager_.cancel_pending_auto_detect = true;
        }
        return std::nullopt;
    }

    Outcome operator()(const session_action::SendCommand& a) {
        // sent_ is the list that apply_session_action returns to its caller, shared by all actions
        // of one call.
        return send_command(manager_, a, sent_);
    }

    Outcome operator()(const session_action::ClearLogs& a) {
        auto found = local_monitor(a.monitor_id);
        if (!found) {
            return found.error();
        }
        // clear_retained_history does not check for file work itself, so this guard has to come
        // before the call. The notice names FileWork as the state it waits on.
        if (found.value()->file_work) {
            return reject_with(*found.value(), "Clear unavailable",
                               "Keep this session open and wait for file work before clearing "
                               "logs.",
                               WaitedState::FileWork);
        }
        clear_retained_history(*found.value());
        return std::nullopt;
    }

    Outcome operator()(const session_action::AcknowledgeStorageFailure& a) {
        auto found = find_session_for_action(manager_, a.monitor_id);
        if (!found) {
            return found.error();
        }
        return acknowledge_monitor_storage_failure(*found.value());
    }

    Outcome operator()(const session_action::CloseMonitor& a) {
        return refusal_of(request_monitor_close(manager_, a.monitor_id, now()));
    }

    Outcome operator()(const session_action::CloseAllMonitors&) {
        return refusal_of(begin_monitors_shutdown(manager_, now()));
    }

    Outcome operator()(const session_action::KeepOpen& a) {
        if (!is_current(manager_, a.decision)) {
            return stale_decision(manager_, a.decision);
        }
        // While the whole window is closing, keeping one monitor open calls off the shutdown of
        // all of them, and only otherwise is the single monitor's close withdrawn.
        if (manager_.window_closing) {
            cancel_monitors_shutdown(manager_);
            return std::nullopt;
        }
        keep_monitor_open(manager_, a.decision.monitor_id);
        return std::nullopt;
    }

    Outcome operator()(const session_action::CloseWithoutSaving& a) {
        if (!is_current(manager_, a.decision)) {
            return stale_decision(manager_, a.decision);
        }
        MonitorSession* monitor = find_monitor(manager_, a.decision.monitor_id);
        if (monitor == nullptr) {
            return note_manager_refusal(manager_, SessionRefusal::of(K::Missing));
        }
        // Only a monitor that is waiting for the discard answer may be finished this way; in any
        // other close state its history is not given up.
        if (!std::holds_alternative<MonitorAwaitingDiscard>(monitor->close_state)) {
            return SessionRefusal::of(K::Rejected);
        }
        // The monitor stays in the set for now. update_app_frame calls remove_finished_monitors in
        // a frame where the window is not closing.
        monitor->close_state = MonitorFinished{};
        return std::nullopt;
    }

    Outcome operator()(const session_action::KeepApplicationOpen&) {
        if (manager_.window_closing) {
            cancel_monitors_shutdown(manager_);
        }
        return std::nullopt;
    }

    Outcome operator()(const session_action::ForceExit& a) {
        const MonitorSession* monitor = find_monitor(manager_, a.decision.monitor_id);
        // All four conditions must hold: a current decision, a closing window, an existing
        // monitor, and one that is blocked. The null test stands before close_state is read, and
        // any failure is reported as a stale decision.
        if (!is_current(manager_, a.decision) || !manager_.window_closing || monitor == nullptr ||
            !std::holds_alternative<MonitorBlocked>(monitor->close_state)) {
            return stale_decision(manager_, a.decision);
        }
        manager_.force_exit = true;
        return std::nullopt;
    }

    Outcome operator()(const session_action::OpenFilePicker& a) {
        open_file_picker(manager_, file_dialog_, a);
        return std::nullopt;
    }

    Outcome operator()(const session_action::FilePicked& a) {
        return start_session_file_operation(manager_, a.monitor_id, a.operation, a.close_generation,
                                            a.path, system_.autosave);
    }

    Outcome operator()(const session_action::SetAutosaveEnabled& a) {
        auto found = local_monitor(a.monitor_id);
        if (!found) {
            return found.error();
        }
        MonitorSession& monitor = *found.value();
        // The wish is stored first and taken back if the autosave step fails, so the comparison at
        // the end detects failure. For example, enabling sets true, a failed arm sets false, and
        // false against the requested true gives Rejected. Enabling an active autosave, or
        // disabling one already finalizing, changes only this flag.
        monitor.autosave_enabled = a.enabled;
        if (a.enabled && !monitor.autosave_active) {
            if (!arm_session_autosave(monitor, system_.autosave)) {
                monitor.autosave_enabled = false;
            }
        } else if (!a.enabled && monitor.autosave_active && !monitor.autosave_finalize_pending) {
            // The state moves from active to finalize pending only once the command was accepted.
            // Otherwise autosave is still running, and the flag goes back to true to match.
            if (send_autosave_command(monitor, AutosaveFinalize{}, system_.autosave)) {
                monitor.autosave_active = false;
                monitor.autosave_finalize_pending = true;
            } else {
                monitor.autosave_enabled = true;
            }
        }
        // The monitor's notices say why the switch did not take.
        if (monitor.autosave_enabled != a.enabled) {
            return SessionRefusal::of(K::Rejected);
        }
        return std::nullopt;
    }

    Outcome operator()(const session_action::SetAutosaveLimit& a) {
        auto found = local_monitor(a.monitor_id);
        if (!found) {
            return found.error();
        }
        MonitorSession& monitor = *found.value();
        // 1 and 4096 pass, 0 and 4097 are refused, and the stored limit is untouched on refusal.
        if (a.megabytes < kAutosaveLimitMinMb || a.megabytes > kAutosaveLimitMaxMb) {
            return reject_with(monitor, "Invalid autosave limit",
                               "Autosave file limit must be between 1 and 4096 MB.");
        }
        const std::uint64_t previous = monitor.autosave_limit_mb;
        monitor.autosave_limit_mb = a.megabytes;
        // An inactive autosave just keeps the new number. An active one must also accept it, or
        // the previous limit is restored so that the setting does not differ from the one in use.
        if (monitor.autosave_active &&
            !send_autosave_command(monitor, AutosaveSetLimit{a.megabytes}, system_.autosave)) {
            monitor.autosave_limit_mb = previous;
            return SessionRefusal::of(K::Rejected);
        }
        return std::nullopt;
    }

    // The window actions are not this dispatcher's.
    template <class WindowAction>
    Outcome operator()(const WindowAction&) {
        // std::visit needs a callable for every alternative, and a non-template overload wins over
        // this template for its own type. A new session action without an overload therefore
        // compiles and ends here as if it had succeeded.
        return std::nullopt;
    }

  private:
    template <class T>
    static Outcome refusal_of(const Result<T, SessionRefusal>& result) {
        // A successful result's value is dropped; callers here need only the refusal.
        if (result) {
            return std::nullopt;
        }
        return result.error();
    }

    // The usual guards, and a local monitor.
    Result<MonitorSession*, SessionRefusal> local_monitor(std::uint64_t id) {
        auto found = find_session_for_action(manager_, id);
        // The kind is read only after the lookup succeeded; a failed lookup passes its own refusal
        // through unchanged.
        if (found && found.value()->source_kind != MonitorSourceKind::LocalSerial) {
            return err(SessionRefusal::of(K::Rejected));
        }
        return found;
    }

    platform::MonotonicTime now() const { return manager_.clock->monotonic_now(); }

    SessionManager& manager_;
    FileDialogSlot& file_dialog_;
    const SessionActionSystem& system_;
    std::vector<SentCommand>& sent_;
};

}  // namespace

SessionNotice action_refusal_notice(const std::optional<std::string>& title,
                                    const SessionRefusal& refusal) {
    SessionNotice notice = session_refusal_notice(refusal);
    if (title) {
        notice.text = "Action for " + *title + ": " + notice.text;
    }
    return notice;
}

void settle_explained_refusal(SessionManager& manager) {
    if (!manager.explained_refusal) {
        return;
    }
    // Something else has replaced or cleared the set's notice, so only the link goes and the newer
    // notice stays.
    if (manager.notice != manager.explained_refusal->notice) {
        manager.explained_refusal.reset();
        return;
    }
    const MonitorSession* monitor = find_monitor(manager, manager.explained_refusal->monitor_id);
    // Any notice on the monitor keeps the refusal alive, not just the one present when the link
    // was made. A removed monitor counts as having none.
    if (monitor != nullptr && monitor->notice) {
        return;
    }
    manager.notice.reset();
    manager.explained_refusal.reset();
}

void clear_retained_history(MonitorSession& monitor) {
    monitor.retained.clear();
    // Count and bytes are kept apart from the records, so they must be zeroed together with them.
    monitor.retained_count = 0;
    monitor.retained_bytes = 0;
    monitor.unsaved_history = false;
    monitor.capture_stopped = false;
    drop_search_results(monitor);
    monitor.selection.clear();
    monitor.selection_anchor.reset();
    monitor.source_label.reset();
    // reconnect_inputs in the frame code leaves out monitors with a recovery title, so clearing it
    // lets a device monitor be considered for automatic reconnection again.
    monitor.recovery_title.reset();
    monitor.recovery_detail.reset();
    monitor.notes_text.reset();
    monitor.source_notes = SourceNotes{};
    // Raised on each clear, so a value remembered from before no longer matches.
    ++monitor.clear_generation;
}

std::vector<SentCommand> apply_session_action(SessionManager& manager, FileDialogSlot& file_dialog,
                                              std::vector<SessionAction> actions,
                                              const SessionActionSystem& system) {
    std::vector<SentCommand> sent;
    Dispatcher dispatcher(manager, file_dialog, system, sent);
    for (const SessionAction& action : actions) {
        if (is_window_action(action)) {
            continue;
        }
        // The title is copied before the visit, because the action may change the monitor set and
        // the notice must name the monitor as it was addressed.
        std::optional<std::string> title;
        const std::optional<std::uint64_t> id = addressed_monitor(action);
        if (id) {
            if (const MonitorSession* monitor = find_monitor(manager, *id)) {
                title = monitor->title;
            }
        }
        if (const Outcome refusal = std::visit(dispatcher, action)) {
            // This replaces whatever the handler or an earlier action put here, so after several
            // refusals the last one shows. A later success does not erase it, unless that action
            // dismisses the notice.
            manager.notice = action_refusal_notice(title, *refusal);
            manager.notice->wait = refusal_wait(manager, *refusal, id);
            manager.explained_refusal.reset();
            // Looked up afresh, since the action may have altered the set since the title was
            // taken.
            const MonitorSession* monitor = id ? find_monitor(manager, *id) : nullptr;
            if (refusal->kind == K::Rejected && title && monitor != nullptr && monitor->notice) {
                // The copy is taken after the wait was set, because settle_explained_refusal
                // compares whole notices and a later change would look like a replacement.
                manager.explained_refusal = ExplainedRefusal{*id, *manager.notice};
            }
        }
    }
    return sent;
}

}  // namespace morvel
