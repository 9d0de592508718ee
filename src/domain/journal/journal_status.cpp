/*
 * Reads and changes the shared record of a journal's state, with each operation doing its checks
 * and writes inside one with_lock call. A recorded failure clears the acknowledgement, and
 * acknowledge_storage_failure sets it again only when no raw bytes are pending and no save is
 * running. Sharing requests live in the same record: the id is given out here, and the final
 * position is filled in at once or later by finish_raw_journal.
 */
#include "domain/journal/journal_status.hpp"

#include <limits>

namespace morvel {

namespace {

// A fragment save worker is present and has not finished.
bool fragment_save_running(const JournalStatusFields& f) {
    // Takes the bare fields because its callers already hold the lock; going through with_lock
    // again here would lock the same non-recursive mutex twice.
    return f.fragment_save_worker.has_value() && f.fragment_save_worker->valid() &&
           !f.fragment_save_worker->is_finished();
}

}  // namespace

SharedJournalStatus make_journal_status() {
    return std::make_shared<JournalStatus>();
}

JournalSnapshot snapshot_journal_status(const JournalStatus& status) {
    return status.with_lock([](const JournalStatusFields& f) {
        JournalSnapshot s;
        s.identity = f.identity;
        s.sharing_request = f.sharing_request;
        s.journal_path = f.journal_path;
        s.failure_text = f.failure_text;
        s.recording_text = f.recording_text;
        s.saved_fragment_path = f.saved_fragment_path;
        s.fragment_save_problem = f.fragment_save_problem;
        s.proof = f.proof;
        s.received_bytes = f.received_bytes;
        s.committed_position = f.committed_position;
        s.pending_raw_bytes = f.pending_raw_bytes.size();
        s.finalized = f.finalized;
        s.save_running = fragment_save_running(f);
        s.acknowledged = f.acknowledged;
        s.final_status = f.final_status;
        return s;
    });
}

void record_journal_failure(JournalStatus& status, std::string text) {
    status.with_lock([&](JournalStatusFields& f) {
        f.failure_text = std::move(text);
        f.acknowledged = false;
    });
}

std::optional<std::string> check_storage_failure_acknowledgement(const JournalStatus& status) {
    JournalSnapshot s = snapshot_journal_status(status);
    // Tested before the acknowledgement, so a running save blocks even when `acknowledged` is
    // true.
    if (s.save_running) {
        return std::string(
            "Pending raw bytes are still being saved. Keep open until the write finishes.");
    }
    if (s.acknowledged) {
        return std::nullopt;
    }
    // Empty when nothing has failed, so a healthy journal blocks nothing.
    return s.failure_text;
}

std::string_view storage_acknowledgement_error_text(StorageAcknowledgementError error) {
    switch (error) {
        case StorageAcknowledgementError::NoFailure:
            return "There is no raw storage failure to acknowledge.";
        case StorageAcknowledgementError::BytesPending:
            return "Save the pending raw bytes before acknowledging this storage failure.";
    }
    return {};
}

Result<void, StorageAcknowledgementError> acknowledge_storage_failure(JournalStatus& status) {
    return status.with_lock(
        [](JournalStatusFields& f) -> Result<void, StorageAcknowledgementError> {
            if (!f.failure_text) {
                return err(StorageAcknowledgementError::NoFailure);
            }
            // Pending bytes refuse the acknowledgement even when no save was ever started.
            if (fragment_save_running(f) || !f.pending_raw_bytes.empty()) {
                return err(StorageAcknowledgementError::BytesPending);
            }
            f.acknowledged = true;
            return {};
        });
}

void record_unfinalized_capture_end(JournalStatus& status) {
    status.with_lock([](JournalStatusFields& f) {
        if (!f.finalized) {
            f.failure_text = std::string(kCaptureEndedUnfinalizedText);
            f.acknowledged = false;
        }
    });
}

Result<std::uint64_t, std::string> next_sharing_request_id(JournalStatus& status) {
    return status.with_lock([](JournalStatusFields& f) -> Result<std::uint64_t, std::string> {
        // An acknowledged failure still refuses sharing, because acknowledging leaves
        // `failure_text` set.
        if (f.failure_text || !f.identity) {
            return err(
                std::string("The capture must have healthy original-byte storage before sharing."));
        }
        // Another increment would wrap to 0 and begin to repeat ids.
        if (f.sharing_request_counter == std::numeric_limits<std::uint64_t>::max()) {
            return err(std::string("Sharing request identifiers exhausted."));
        }
        ++f.sharing_request_counter;
        SharingRequest request{f.sharing_request_counter, std::nullopt};
        // A finalized journal no longer grows, so its end is known now. Otherwise the position
        // stays empty until finish_raw_journal fills it; both work under the lock, so a request
        // made around the time of finalization gets its position either way.
        if (f.finalized) {
            request.final_position = f.committed_position;
        }
        f.sharing_request = request;
        return request.request_id;
    });
}

}  // namespace morvel
