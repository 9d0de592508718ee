#include "domain/journal/journal_status.hpp"

#include <limits>

namespace morvel {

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
        s.save_running = f.fragment_save_worker.has_value() && f.fragment_save_worker->valid() &&
                         !f.fragment_save_worker->is_finished();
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
    if (s.save_running) {
        return std::string(
            "Pending raw bytes are still being saved. Keep open until the write finishes.");
    }
    if (s.acknowledged) {
        return std::nullopt;
    }
    return s.failure_text;
}

Result<std::uint64_t, std::string> next_sharing_request_id(JournalStatus& status) {
    return status.with_lock([](JournalStatusFields& f) -> Result<std::uint64_t, std::string> {
        if (f.failure_text || !f.identity) {
            return err(
                std::string("The capture must have healthy original-byte storage before sharing."));
        }
        if (f.sharing_request_counter == std::numeric_limits<std::uint64_t>::max()) {
            return err(std::string("Sharing request identifiers exhausted."));
        }
        ++f.sharing_request_counter;
        SharingRequest request{f.sharing_request_counter, std::nullopt};
        if (f.finalized) {
            request.final_position = f.committed_position;
        }
        f.sharing_request = request;
        return request.request_id;
    });
}

}  // namespace morvel
