// The source-side services of the upload source preparation: locking and leasing a source
// journal, reading it to its recoverable end, writing an interrupted recovery copy of a
// proven prefix, copying a proven terminal prefix byte for byte, and turning the write
// ownership of a finished recovery copy into an immutable read lease.
//
// The source journal is only ever opened for reading. Failures are SourceSyncError values:
// busy (another holder has the file locked) is told apart from other system failures by the
// lock being held elsewhere, whatever the step.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>

#include "app/local_publication/recovery_write_ownership.hpp"
#include "app/local_publication/source_sync_error.hpp"
#include "domain/journal/journal_reader.hpp"
#include "domain/journal/journal_writer.hpp"
#include "domain/journal/recovery_source.hpp"
#include "platform/file.hpp"
#include "support/cancel_flag.hpp"
#include "support/result.hpp"

namespace morvel {

// Step names shared by the source services and the upload source jobs built on them.
inline constexpr char kSourceStepLock[] = "lock source";
inline constexpr char kSourceStepReadLease[] = "open source read lease";
inline constexpr char kSourceStepValidatePrefix[] = "validate saved source prefix";
// The size of every piece read when hashing or copying a source.
inline constexpr std::size_t kSourcePiece = 8192;

// A finished recovery copy and its sidecar, open for reading, each with a shared lock over
// its whole length.
struct RecoveryLease {
    std::filesystem::path journal_path;
    std::filesystem::path companion_path;
    platform::File journal;
    platform::File sidecar;
};

// A failed step of the source services: a lock held elsewhere is busy, anything else is the
// step's failure with the system's text.
SourceSyncError source_system_failure(const char* step, const platform::SystemError& error);

// A shared lock over the whole file without waiting (step "lock source").
Result<void, SourceSyncError> lock_source_file(platform::File& file);

// Opens the source for reading; refused as busy while a writer holds the journal (step
// "open source read lease"). The returned file holds a shared lock.
Result<platform::File, SourceSyncError> open_source_read_lease(const std::filesystem::path& path);

// Reads the journal from the file's current position to its recoverable end.
Result<RecoverableSource, SourceSyncError> read_recoverable_source(platform::File& file,
                                                                   const CancelFlag& cancel);

// The same over any source of a journal's bytes, from its start. A frame that cannot be read
// fails with `read_step`; a header of another identity than `expected` (when given) is a
// changed source.
Result<RecoverableSource, SourceSyncError> read_recoverable_source_from(
    std::unique_ptr<platform::ByteSource> source, const CancelFlag& cancel,
    const char* read_step, const JournalIdentity* expected = nullptr);

// Writes a recovery copy of the source's blocks up to `target`, ended by an interrupted final
// marker and flushed, and gives its proof.
Result<JournalProof, SourceSyncError> copy_interrupted_recovery(RawJournalReader& source,
                                                                platform::File& destination,
                                                                const JournalIdentity& identity,
                                                                Position target,
                                                                const CancelFlag& cancel);

// Copies exactly the proof's file_bytes from the source's current position, checks them
// against the proof's SHA-256, and flushes the destination.
Result<JournalProof, SourceSyncError> write_proven_terminal_copy(platform::File& source,
                                                                 platform::File& destination,
                                                                 const JournalProof& proof,
                                                                 const CancelFlag& cancel);

// Gives up the write ownership of a finished recovery copy for a read lease on it.
Result<RecoveryLease, SourceSyncError> reserve_recovery_journal(RecoveryWriteOwnership ownership);

}  // namespace morvel
