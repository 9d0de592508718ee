/*
 * Applies the single reply of a save, export, open or recovery to the monitor that asked for it.
 * apply_file_operation_reply polls the channel without waiting, passes the reply to the matching
 * apply function, and then does the common ending: path cleared, history recounted, notice set or
 * removed. A save returns the lent records, while a successful open or recovery swaps in new ones
 * through replace_history. A channel that closes without a reply takes the separate worker_stopped
 * route.
 */
#include "app/session/monitors/file_operation_replies.hpp"

#include <type_traits>
#include <utility>

#include "app/session/files/session_record_owner.hpp"
#include "app/session/monitors/retained_history_recount.hpp"

namespace morvel {

namespace {

inline constexpr char kWorkerStoppedText[] =
    "Session worker ended unexpectedly; original records retained.";

// The records lent to a save or export come back, if any were lent.
void take_back_lent_history(MonitorSession& monitor) {
    // The reset below makes this test fail next time, so a history already taken back cannot
    // overwrite retained again.
    if (!monitor.lent_history) return;
    monitor.retained = take_saved_records(std::move(monitor.lent_history));
    monitor.lent_history.reset();
}

// The lent records return first, because the recount has to see them in place.
void worker_stopped(MonitorSession& monitor) {
    take_back_lent_history(monitor);
    monitor.file_work.reset();
    monitor.file_operation_path.reset();
    recount_retained_history(monitor);
    monitor.notice = SessionNotice{kWorkerStoppedText, "Session worker stopped", true};
    monitor.file_work_error = kWorkerStoppedText;
}

// The records of an open or a recovery replace the retained history.
void replace_history(MonitorSession& monitor, SessionRecordList records) {
    monitor.window_journal.reset();
    // The earlier capture's journal goes with the rows it backed, so the rail no longer
    // describes it; a journal that still holds an unsettled storage failure or a running
    // fragment save stays until the operator has settled it.
    if (monitor.journal_status && !check_storage_failure_acknowledgement(*monitor.journal_status))
        monitor.journal_status.reset();
    // The new history holds every row it has: none are outside memory, and no journal backs it.
    monitor.journal_window_active = false;
    monitor.journal_proven_through = 0;
    monitor.rows_outside_memory = 0;
    monitor.rows_not_retained = 0;
    monitor.journal_first_id = 0;
    monitor.journal_record_count = 0;
    // Cleared for both callers, which set their own labels afterwards; setting them before
    // replace_history would lose them.
    monitor.recovery_title.reset();
    monitor.recovery_detail.reset();
    // Needs the path of the operation still in place, which is why the caller clears it only after
    // the reply has been applied.
    if (monitor.file_operation_path) {
        monitor.source_label = monitor.file_operation_path->string();
    }
    monitor.retained = std::move(records);
    ++monitor.clear_generation;
    // The selection and its anchor were made on the rows just replaced, so neither may carry over.
    monitor.selection.clear();
    monitor.selection_anchor.reset();
}

// failure_title is filled in on success too, and is read only when error is set.
struct Outcome {
    std::optional<std::string> error;
    const char* failure_title = "";
};

Outcome apply_save(MonitorSession& monitor, SessionSaveReply reply) {
    take_back_lent_history(monitor);
    // Only a session save without an error settles the unsaved state. A text export leaves the
    // flag as it was, and so does a failed save.
    if (reply.is_session && !reply.error) monitor.unsaved_history = false;
    return {std::move(reply.error), reply.is_session ? "Session save failed" : "Text export failed"};
}

Outcome apply_open(MonitorSession& monitor, SessionOpenReply reply) {
    // An error returns before replace_history, so a failed open leaves the current history
    // untouched.
    if (auto* error = std::get_if<std::string>(&reply)) {
        return {std::move(*error), "Session open failed"};
    }
    OpenedSession& opened = std::get<OpenedSession>(reply);
    // Read before the records are moved away below. Numbering continues after the last record: a
    // last id of 41 gives 42, and an empty session gives 0.
    const std::uint64_t next_id = opened.records.empty() ? 0 : opened.records.back()->id + 1;
    replace_history(monitor, std::move(opened.records));
    monitor.source_notes = opened.notes;
    monitor.notes_text = source_notes_text(opened.notes);
    if (opened.notes.recovery && !opened.notes.mixed_with_capture) {
        RecoveryLabels labels = recovery_labels(*opened.notes.recovery);
        monitor.recovery_title = std::move(labels.title);
        monitor.recovery_detail = std::move(labels.detail);
    }
    monitor.next_record_id = next_id;
    monitor.unsaved_history = false;
    return {std::nullopt, "Session open failed"};
}

Outcome apply_recovery(MonitorSession& monitor, RecoveryResult reply) {
    if (auto* failure = std::get_if<RecoveryFailure>(&reply)) {
        return {std::move(failure->text), "Recovery failed"};
    }
    RecoveredCapture& recovered = std::get<RecoveredCapture>(reply);
    const std::uint64_t count = recovered.recovered_records.size();
    SessionRecordList records(std::make_move_iterator(recovered.recovered_records.begin()),
                              std::make_move_iterator(recovered.recovered_records.end()));
    replace_history(monitor, std::move(records));
    monitor.source_notes = SourceNotes{};
    monitor.source_notes.recovery = recovered.outcome;
    monitor.notes_text.reset();
    monitor.recovery_title = std::move(recovered.outcome_title);
    monitor.recovery_detail = std::move(recovered.summary_text);
    // Numbering continues from the count rather than from the last id, unlike in apply_open. Three
    // recovered records give 3 and mark the history unsaved; none give 0 and leave nothing to
    // save.
    monitor.next_record_id = count;
    monitor.unsaved_history = count > 0;
    return {std::nullopt, "Recovery failed"};
}

}  // namespace

RecoveryLabels recovery_labels(RecoveryOutcome outcome) {
    // The added text begins with the full stop that ends the outcome's detail, so that detail must
    // come without one.
    return {std::string(recovery_outcome_title(outcome)),
            std::string(recovery_outcome_detail(outcome)) +
                ". These rows were recovered from a raw journal. Line times are unknown."};
}

void apply_file_operation_reply(MonitorSession& monitor) {
    if (!monitor.file_work) return;
    // Takes the one reply out of whichever channel runs; the kind of the reply follows.
    using Reply = std::variant<std::monostate, SessionSaveReply, SessionOpenReply, RecoveryResult>;
    Reply reply;
    // Only noted inside the visit. worker_stopped resets file_work, which would destroy the
    // receiver while the visitor is still using it.
    bool died = false;
    std::visit(
        [&](auto& receiver) {
            using R = typename std::decay_t<decltype(receiver)>;
            using T = std::decay_t<decltype(*std::declval<R&>().try_recv())>;
            T value{};
            switch (receiver.try_recv(value)) {
                case RecvStatus::Received:
                    reply = std::move(value);
                    break;
                case RecvStatus::Disconnected:
                    died = true;
                    break;
                default:
                    break;
            }
        },
        *monitor.file_work);
    if (died) {
        worker_stopped(monitor);
        return;
    }
    // Nothing has arrived yet: file_work stays in place and a later call polls it again.
    if (std::holds_alternative<std::monostate>(reply)) return;

    monitor.file_work.reset();  // one operation, one reply
    Outcome outcome;
    if (auto* save = std::get_if<SessionSaveReply>(&reply)) {
        outcome = apply_save(monitor, std::move(*save));
    } else if (auto* open = std::get_if<SessionOpenReply>(&reply)) {
        outcome = apply_open(monitor, std::move(*open));
    } else {
        outcome = apply_recovery(monitor, std::move(std::get<RecoveryResult>(reply)));
    }
    monitor.file_operation_path.reset();
    recount_retained_history(monitor);
    if (outcome.error) {
        // The notice takes a copy because the next line moves the text out; the two cannot change
        // places.
        monitor.notice = SessionNotice{*outcome.error, outcome.failure_title, true};
        monitor.file_work_error = std::move(outcome.error);
    } else {
        monitor.notice.reset();
        monitor.file_work_error.reset();
    }
}

}  // namespace morvel
