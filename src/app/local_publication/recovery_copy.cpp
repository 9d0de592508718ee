/*
 * Reads source journals under shared locks and makes recovery copies from them, either framed anew
 * block by block up to a position or copied byte for byte against a known digest. Both copies look
 * for cancellation as they go, flush before they return a proof, and leave what they have written
 * in the destination when they fail. Data that disagrees with the caller's expectation becomes
 * SourceChanged, while a failed system call carries the name of its step. A finished copy finally
 * trades its exclusive sidecar lock for shared locks.
 */
#include "app/local_publication/recovery_copy.hpp"

#include <array>
#include <memory>
#include <optional>

#include "domain/journal/raw_journal_format.hpp"
#include "support/sha256.hpp"

namespace morvel {

namespace {

constexpr std::size_t kCopyPiece = kSourcePiece;

constexpr const char* kStepLockSource = kSourceStepLock;
constexpr const char* kStepReadLease = kSourceStepReadLease;
constexpr const char* kStepReadRecoverable = "read recoverable source";
constexpr const char* kStepValidatePrefix = kSourceStepValidatePrefix;
constexpr const char* kStepSyncInterrupted = "sync interrupted recovery copy";
constexpr const char* kStepWriteTerminal = "write proven terminal copy";
constexpr const char* kStepReadTerminal = "read proven terminal prefix";
constexpr const char* kStepSyncTerminal = "sync proven terminal copy";
constexpr const char* kStepImmutableLease = "open immutable recovery lease";
constexpr const char* kStepReleaseOwnership = "release recovery write ownership";

SourceSyncError system_failure(const char* step, const platform::SystemError& error) {
    return source_system_failure(step, error);
}

SourceSyncError changed() {
    return SourceSyncError::of(SourceSyncError::Kind::SourceChanged);
}

SourceSyncError cancelled() {
    return SourceSyncError::of(SourceSyncError::Kind::Cancelled);
}

Result<void, SourceSyncError> lock_shared(platform::File& file, const char* step) {
    if (auto locked = file.try_lock(platform::LockKind::Shared); !locked) {
        return err(system_failure(step, locked.error()));
    }
    return {};
}

}  // namespace

// A lock held elsewhere is busy, and carries no system error; anything else is a failed step.
SourceSyncError source_system_failure(const char* step, const platform::SystemError& error) {
    if (error.kind == platform::SystemErrorKind::WouldBlock) {
        return SourceSyncError::busy(step, std::nullopt);
    }
    return SourceSyncError::step_failed(step, error.text);
}

Result<void, SourceSyncError> lock_source_file(platform::File& file) {
    return lock_shared(file, kStepLockSource);
}

Result<platform::File, SourceSyncError> open_source_read_lease(const std::filesystem::path& path) {
    auto file = platform::open_file(path, platform::FileAccess::Read);
    if (!file) {
        return err(system_failure(kStepReadLease, file.error()));
    }
    // A writer holds its journal exclusively: a shared lock is what a read-only sharing mode
    // would be, failing while anyone has the file open for writing.
    if (auto locked = lock_shared(*file, kStepReadLease); !locked) {
        return err(std::move(locked.error()));
    }
    return std::move(*file);
}

// No expected identity is passed on, so a journal of any identity is accepted here.
Result<RecoverableSource, SourceSyncError> read_recoverable_source(platform::File& file,
                                                                   const CancelFlag& cancel) {
    return read_recoverable_source_from(std::make_unique<BorrowedFileJournalSource>(file), cancel,
                                        kStepReadRecoverable);
}

Result<RecoverableSource, SourceSyncError> read_recoverable_source_from(
    std::unique_ptr<platform::ByteSource> source, const CancelFlag& cancel,
    const char* read_step, const JournalIdentity* expected) {
    std::optional<platform::SystemError> header_error;
    auto reader = read_journal_header_from(std::move(source), &header_error);
    if (!reader) {
        // A set header_error means the header's bytes could not be read, and the step is then the
        // prefix validation, not `read_step`. Unset, the bytes do not form a usable header, which
        // counts as a changed source.
        if (header_error) {
            return err(system_failure(kStepValidatePrefix, *header_error));
        }
        return err(changed());
    }
    if (expected && reader->identity() != *expected) {
        return err(changed());
    }
    RecoverableSource out;
    // The blocks are dropped as they are read. The loop runs for the offsets, position and end
    // state that the reader gathers on the way and that are copied out below.
    for (;;) {
        if (is_cancelled(cancel)) {
            return err(cancelled());
        }
        auto block = read_journal_frame(*reader);
        if (!block) {
            // Damage is a finding, not a failure: it ends the loop and is returned in tail_damage
            // with the other results. Any other fault leaves the journal's end unknown, so the
            // whole read fails.
            if (block.error().kind != JournalFault::Kind::Damaged) {
                // Without a recorded read error the fault's own message is wrapped as kind Other,
                // which also keeps it from being reported as Busy.
                platform::SystemError e = reader->last_read_error().value_or(platform::SystemError{
                    platform::SystemErrorKind::Other, 0, block.error().message});
                return err(system_failure(read_step, e));
            }
            out.tail_damage = block.error().truncated ? TailDamage::Truncated : TailDamage::Corrupt;
            break;
        }
        if (!*block) {
            break;
        }
    }
    out.validated_offset = reader->validated_offset();
    out.position = reader->position();
    out.last_checkpoint = reader->last_checkpoint();
    out.committed_offset = reader->committed_offset();
    out.end_state = reader->end_state();
    return out;
}

// The source must stand before its first block, since each block is compared with the writer's
// position, which starts at (0, 0). The frames are written anew, so the returned proof describes
// the copy's bytes and not the source's.
Result<JournalProof, SourceSyncError> copy_interrupted_recovery(RawJournalReader& source,
                                                                platform::File& destination,
                                                                const JournalIdentity& identity,
                                                                Position target,
                                                                const CancelFlag& cancel) {
    auto fault = [](JournalFault f) { return err(SourceSyncError::journal(std::move(f))); };
    // The header and the checkpoint at (0, 0), then the blocks with no checkpoint between
    // them, through the journal's own frame writer.
    auto begun =
        open_journal_writer(destination, identity, kJournalMaxQuota, platform::FileLayer{});
    if (!begun) {
        return fault(std::move(begun.error()));
    }
    JournalFrameWriter& writer = *begun;

    // A target of zero blocks reads nothing from the source; the copy then holds just its opening
    // frames and the final marker.
    if (target.blocks != 0) {
        for (;;) {
            if (is_cancelled(cancel)) {
                return err(cancelled());
            }
            auto next = read_journal_frame(source);
            if (!next) {
                return fault(std::move(next.error()));
            }
            // The source ended before it reached the target's block count.
            if (!*next) {
                return err(changed());
            }
            const RawBlock& block = **next;
            // Each block must begin where the copy now ends. After a first block of 100 bytes the
            // next must have raw_offset 100; 120 would be a gap and 80 an overlap.
            if (block.raw_offset != writer.position.bytes) {
                return err(changed());
            }
            if (auto written = write_block_frame(writer, block.data, block.receive_time);
                !written) {
                return fault(std::move(written.error()));
            }
            // This check follows the write because the position then includes the new block: after
            // the first one, blocks is 1 and must equal sequence 1. Too many bytes also stop the
            // copy at once: for a target of 3 blocks and 200 bytes, sizes 100 and 150 fail at the
            // second block with 250.
            if (writer.position.blocks != block.sequence || writer.position.bytes > target.bytes) {
                return err(changed());
            }
            if (writer.position.blocks == target.blocks) {
                break;
            }
        }
        // Too few bytes show up only at the last block: for a target of 3 blocks and 300 bytes,
        // sizes 100, 100 and 90 pass the checks above and are refused here with 290.
        if (writer.position.bytes != target.bytes) {
            return err(changed());
        }
    }

    if (is_cancelled(cancel)) {
        return err(cancelled());
    }
    if (auto written = write_final_marker_frame(writer, false); !written) {
        return fault(std::move(written.error()));
    }
    if (is_cancelled(cancel)) {
        return err(cancelled());
    }
    if (auto synced = destination.sync_data(); !synced) {
        return err(system_failure(kStepSyncInterrupted, synced.error()));
    }
    // The length and digest are taken after the final marker was written, so they include it. The
    // last value matches the `false` given to the marker.
    return JournalProof{target, writer.file_offset, writer.sink.written.digest(), false};
}

Result<JournalProof, SourceSyncError> write_proven_terminal_copy(platform::File& source,
                                                                 platform::File& destination,
                                                                 const JournalProof& proof,
                                                                 const CancelFlag& cancel) {
    Sha256 hash;
    std::array<std::uint8_t, kCopyPiece> piece{};
    std::uint64_t left = proof.file_bytes;
    while (left != 0) {
        if (is_cancelled(cancel)) {
            return err(cancelled());
        }
        // A proof of 20000 bytes is read in pieces of 8192, 8192 and 3616, so nothing beyond
        // file_bytes is read even if the source is longer.
        const std::size_t want = left < kCopyPiece ? static_cast<std::size_t>(left) : kCopyPiece;
        auto n = source.read_full(std::span(piece).first(want));
        if (!n) {
            return err(system_failure(kStepReadTerminal, n.error()));
        }
        if (*n != want) {
            return err(changed());  // the source is shorter than its proof
        }
        auto bytes = std::span<const std::uint8_t>(piece).first(want);
        if (auto written = destination.write_all(bytes); !written) {
            return err(system_failure(kStepWriteTerminal, written.error()));
        }
        hash.update(bytes);
        left -= want;
    }
    // The digest is known only once the last piece is written, so on a mismatch the destination
    // already holds all the bytes. Callers must go by the returned error, not by the file's
    // presence or size.
    if (hash.digest() != proof.sha256) {
        return err(changed());
    }
    if (is_cancelled(cancel)) {
        return err(cancelled());
    }
    if (auto synced = destination.sync_data(); !synced) {
        return err(system_failure(kStepSyncTerminal, synced.error()));
    }
    // The copy has the very bytes that the proof describes, so the source's proof serves for it
    // unchanged.
    return proof;
}

Result<RecoveryLease, SourceSyncError> reserve_recovery_journal(RecoveryWriteOwnership ownership) {
    // Every handle opened here, and the ownership's, close on every way out.
    auto journal = platform::open_file(ownership.journal_path, platform::FileAccess::Read);
    if (!journal) {
        return err(system_failure(kStepImmutableLease, journal.error()));
    }
    if (auto locked = lock_shared(*journal, kStepLockSource); !locked) {
        return err(std::move(locked.error()));
    }
    const std::filesystem::path sidecar_path =
        ownership.journal_path.parent_path() /
        journal_lock_file_name(ownership.journal_path.filename().string());
    auto sidecar = platform::open_file(sidecar_path, platform::FileAccess::Read);
    if (!sidecar) {
        return err(system_failure(kStepImmutableLease, sidecar.error()));
    }
    // The exclusive lock has to go before the shared one is tried, as the two exclude each other.
    // If another holder takes the sidecar in between, the next step gives Busy and no lease is
    // returned. The journal's shared lock is already held across this change.
    if (auto released = ownership.sidecar.unlock(); !released) {
        return err(system_failure(kStepReleaseOwnership, released.error()));
    }
    if (auto locked = lock_shared(*sidecar, kStepLockSource); !locked) {
        return err(std::move(locked.error()));
    }
    return RecoveryLease{std::move(ownership.journal_path), std::move(ownership.companion_path),
                         std::move(*journal), std::move(*sidecar)};
}

}  // namespace morvel
