// The writer of a recovery copy: a journal of the source's identity holding a proven prefix
// of its raw blocks, written as the header, one checkpoint at (0, 0), the blocks with no
// checkpoints between them, and a final marker of status interrupted.
//
// It writes through a borrowed file handle (the caller owns the file and its claim) and
// hashes every byte it writes; its quota is fixed at 64 MiB; it has no status and no sidecar.
#pragma once

#include <cstdint>
#include <span>

#include "domain/journal/journal_fault.hpp"
#include "domain/journal/raw_journal_format.hpp"
#include "platform/file.hpp"
#include "support/result.hpp"
#include "support/sha256.hpp"

namespace morvel {

// A borrowed destination file and the SHA-256 of every byte written to it.
struct RecoveryCopyDestination {
    explicit RecoveryCopyDestination(platform::File& f) : file(&f) {}
    platform::File* file;
    Sha256 written;
};

// Writes every byte and feeds it to the running hash. An interrupted write is retried; a
// write that takes no bytes fails with "failed to write whole buffer".
Result<void, platform::SystemError> write_recovery_copy(RecoveryCopyDestination& destination,
                                                        std::span<const std::uint8_t> bytes);

struct RecoveryCopyWriter {
    std::uint64_t file_offset = kJournalHeaderBytes;
    std::uint64_t quota = kJournalMaxQuota;
    Position position;
    std::uint32_t running_checksum = 0;
    bool closed = false;
};

// Writes one frame if `reserve` more bytes would still fit in the quota after it. A write
// error closes the writer.
Result<void, JournalFault> write_copy_frame(RecoveryCopyWriter& writer,
                                            RecoveryCopyDestination& destination,
                                            std::span<const std::uint8_t> payload,
                                            std::uint64_t reserve);

// The final marker with status interrupted; closes the writer.
Result<void, JournalFault> write_final_marker_copy(RecoveryCopyWriter& writer,
                                                   RecoveryCopyDestination& destination);

}  // namespace morvel
