// JournalStatus: the one record through which a live journal is seen from outside its
// capture thread. The writer publishes what it committed and every failure; the GUI thread
// and the journal workers read snapshots. It also keeps the raw bytes that could not be
// journaled, so a storage failure never silently loses received bytes.
//
// Shared by std::shared_ptr; every field sits behind one mutex that is held only to copy or
// set fields, never during file I/O and never together with another lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/journal/raw_journal_format.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

// The final status byte as the status keeps it.
inline constexpr std::uint8_t kJournalFinalInterrupted = 0;
inline constexpr std::uint8_t kJournalFinalClean = 1;
inline constexpr std::uint8_t kJournalFinalNone = 2;

struct SharingRequest {
    std::uint64_t request_id = 0;
    std::optional<Position> final_position;
    friend bool operator==(const SharingRequest&, const SharingRequest&) = default;
};

struct JournalStatusFields {
    std::optional<JournalIdentity> identity;
    std::optional<SharingRequest> sharing_request;
    std::optional<std::filesystem::path> journal_path;
    std::optional<std::string> failure_text;
    std::optional<std::string> recording_text;  // recording id, 32 lowercase hex digits
    std::optional<std::filesystem::path> saved_fragment_path;
    std::optional<std::string> fragment_save_problem;
    std::optional<JournalProof> proof;
    std::uint64_t received_bytes = 0;  // every byte handed to the writer, journaled or not
    Position committed_position;       // the position of the last flush
    bool finalized = false;
    bool acknowledged = false;
    std::uint8_t final_status = kJournalFinalNone;
    std::vector<std::uint8_t> pending_raw_bytes;  // the chunk a failure left unsaved
    std::optional<WorkerHandle<void>> fragment_save_worker;
    std::uint64_t sharing_request_counter = 0;
};

// A copy taken under the lock; it shares nothing with the status.
struct JournalSnapshot {
    std::optional<JournalIdentity> identity;
    std::optional<SharingRequest> sharing_request;
    std::optional<std::filesystem::path> journal_path;
    std::optional<std::string> failure_text;
    std::optional<std::string> recording_text;
    std::optional<std::filesystem::path> saved_fragment_path;
    std::optional<std::string> fragment_save_problem;
    std::optional<JournalProof> proof;
    std::uint64_t received_bytes = 0;
    Position committed_position;
    std::uint64_t pending_raw_bytes = 0;  // a count; the bytes stay in the status
    bool finalized = false;
    bool save_running = false;  // a fragment save worker is present and has not finished
    bool acknowledged = false;
    std::uint8_t final_status = kJournalFinalNone;
};

class JournalStatus {
  public:
    // Runs `f` on the fields under the lock. `f` must only copy or set fields.
    template <class F>
    decltype(auto) with_lock(F&& f) {
        std::lock_guard<std::mutex> guard(mutex_);
        return std::forward<F>(f)(fields_);
    }
    template <class F>
    decltype(auto) with_lock(F&& f) const {
        std::lock_guard<std::mutex> guard(mutex_);
        return std::forward<F>(f)(static_cast<const JournalStatusFields&>(fields_));
    }

  private:
    mutable std::mutex mutex_;
    JournalStatusFields fields_;
};

using SharedJournalStatus = std::shared_ptr<JournalStatus>;

SharedJournalStatus make_journal_status();

JournalSnapshot snapshot_journal_status(const JournalStatus& status);

// The failure text becomes `text` (replacing any earlier one) and the acknowledgement is
// cleared.
void record_journal_failure(JournalStatus& status, std::string text);

// The sentence that blocks a new capture or a shutdown, if any.
std::optional<std::string> check_storage_failure_acknowledgement(const JournalStatus& status);

// Why the operator's acknowledgement of a storage failure was refused.
enum class StorageAcknowledgementError : std::uint8_t {
    NoFailure,     // no storage failure is recorded
    BytesPending,  // a fragment save is running, or raw bytes are still held in memory
};

std::string_view storage_acknowledgement_error_text(StorageAcknowledgementError error);

// The operator acknowledges the recorded storage failure, after which it no longer blocks a
// new capture. Refused while nothing failed, and while raw bytes that the journal could not
// store are still in memory or being saved. The failure text itself stays.
Result<void, StorageAcknowledgementError> acknowledge_storage_failure(JournalStatus& status);

// The end of a capture whose journal was never finalized (its reader died): records the
// failure that tells the operator to keep the journal. Nothing when the journal was
// finalized.
inline constexpr std::string_view kCaptureEndedUnfinalizedText =
    "Capture worker ended before raw journal finalization. Preserve the journal and review its "
    "recoverable prefix.";
void record_unfinalized_capture_end(JournalStatus& status);

// A new sharing request id (the first is 1), or the sentence that refuses it.
Result<std::uint64_t, std::string> next_sharing_request_id(JournalStatus& status);

}  // namespace morvel
