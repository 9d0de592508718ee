// The upload source of a saved upload: finding its journal again under the captures folder,
// leasing it (shared locks on the journal and its ownership sidecar, so no capture or
// recovery can take it while the lease lives), proving that its first bytes are still
// exactly the saved proof, and reading how far it stays readable beyond that. When the
// journal is not exactly its proven terminal, the chosen extent is copied into a fresh
// recovery journal beside it. The operator's journal is only ever read.
//
// Both jobs run on one `morvel-upload-source` thread per job, which sends exactly one reply.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/local_publication/source_sync_error.hpp"
#include "domain/journal/journal_fault.hpp"
#include "domain/journal/raw_journal_format.hpp"
#include "platform/file.hpp"
#include "platform/os_seam.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

inline constexpr char kUploadSourceWorkerName[] = "morvel-upload-source";
inline constexpr std::uint64_t kUploadSourceBound = 67108864;  // 64 MiB
inline constexpr char kRecoveredNamePrefix[] = "Morvel-Recovered-";
inline constexpr int kRecoveryNameAttempts = 16;

// A journal and its sidecar, open for reading under shared whole-file locks. Shared between
// its holders; the locks go with the last of them.
struct SourceLease {
    std::filesystem::path journal_path;  // under the real path of the local data folder
    std::string file_name;
    platform::File journal;
    platform::File sidecar;
};
using SharedSourceLease = std::shared_ptr<const SourceLease>;

// How the whole-journal read ended: 1 the end of the file, 2 clean final marker, 3
// interrupted final marker, 4 truncated tail, 5 corrupt tail.
using RecoverableEnd = JournalEndState;

// Whether the whole-journal read reached the end: 2 yes, 0 stopped at a truncated frame, 1
// stopped at a damaged frame.
enum class ReadCompleteness : std::uint8_t { Truncated = 0, Damaged = 1, Complete = 2 };

struct ValidatedUploadSource {
    std::string source;
    JournalProof proof;  // verified against the journal
    JournalIdentity identity;
    Position proven;
    Position recoverable;  // the last valid raw block of the whole journal
    std::uint64_t container_proven_bytes = 0;
    std::uint64_t container_total_bytes = 0;
    std::uint64_t container_valid_bytes = 0;  // where the whole-journal read stopped
    RecoverableEnd observed_termination = RecoverableEnd::Unfinished;
    std::optional<bool> final_clean;
    ReadCompleteness read_completeness = ReadCompleteness::Complete;
    // Clear only for an exact proven terminal: a final marker ends the proof, nothing
    // follows it and the journal reads cleanly to its end.
    bool copy_required = true;
    SharedSourceLease lease;
};

// The journal an upload reads from, its lease and its proof. Shared and read-only.
struct SelectedUploadSource {
    JournalIdentity identity;
    SharedSourceLease lease;
    JournalProof proof;

    const std::filesystem::path& journal_path() const { return lease->journal_path; }
};
using SharedSelectedSource = std::shared_ptr<const SelectedUploadSource>;

using UploadSourceReply =
    std::variant<ValidatedUploadSource, SharedSelectedSource, UploadSourceError>;

struct UploadSourceRequest {
    std::filesystem::path storage_folder;  // the local data folder, absolute, as it was found
    std::string source;
    JournalProof proof;
    JournalIdentity identity;
    Sender<UploadSourceReply> reply;
    SharedCancelFlag cancel;
};

// The running job: its reply, its cancel flag (shared with the thread) and its thread.
struct UploadSourceWorker {
    Receiver<UploadSourceReply> reply;
    SharedCancelFlag cancel;
    WorkerHandle<void> thread;
};

// What the operator chose in the review: a recovery copy of the proven extent or of the
// recoverable one, or the reviewed journal itself.
enum class ResumeMode : std::uint8_t {
    CopyProvenCapture = 0,
    IncludeRecoverableTail = 1,
    ResumeAsSaved = 2
};

struct SourceRecoveryRequest {
    ValidatedUploadSource prepared;
    ResumeMode choice = ResumeMode::CopyProvenCapture;
    Sender<UploadSourceReply> reply;
    SharedCancelFlag cancel;
    platform::RandomFill random = platform::fill_secure_random;
};

// A saved source's file name: 7 to 200 bytes of ASCII letters, digits, "-", "." and "_",
// "Morvel-" first, ".mvlraw" last, no "..".
bool is_saved_source_file_name(std::string_view name);

// Starts the preparation of a saved upload's journal.
Result<UploadSourceWorker, UploadSourceError> start_upload_source_worker(
    const std::filesystem::path& storage_folder, std::string source, const JournalProof& proof,
    const JournalIdentity& identity, const platform::OsSeam& os = {});

// The preparation job; sends its one reply.
void prepare_upload_source(UploadSourceRequest request);

// Starts a recovery copy of a prepared source (choice 0 or 1).
Result<UploadSourceWorker, UploadSourceError> start_source_recovery_worker(
    ValidatedUploadSource prepared, ResumeMode choice, const platform::OsSeam& os = {});

// The recovery copy job; sends its one reply.
void make_source_recovery_copy(SourceRecoveryRequest request);

// The selected source of resuming from the reviewed journal itself.
SharedSelectedSource select_prepared_source(const ValidatedUploadSource& prepared);

}  // namespace morvel
