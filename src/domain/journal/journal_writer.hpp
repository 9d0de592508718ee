// The journal writer: turns the chunks a capture reads into a raw journal (see
// raw_journal_format.hpp), durably. Every raw block is followed by a checkpoint and a flush
// to disk; a running SHA-256 of everything written gives each flush a proof of the file's
// durable prefix; the quota always leaves room for a final marker; and what is committed,
// and every failure as a full sentence, is published to the journal's JournalStatus.
//
// The journal is claimed through its ".lock" sidecar, held with an exclusive lock for the
// writer's life; the writer also holds an exclusive lock on the journal file itself, so a
// reader that must exclude writers (a shared lock) is refused at once. Readers that do not
// lock may read the journal while it grows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "domain/journal/journal_fault.hpp"
#include "domain/journal/journal_status.hpp"
#include "domain/journal/raw_journal_format.hpp"
#include "platform/file.hpp"
#include "platform/random.hpp"
#include "support/result.hpp"
#include "support/sha256.hpp"

namespace morvel {

// Flushes the journal file to disk; a test may pass one that fails.
using JournalFlush = std::function<Result<void, platform::SystemError>(platform::File&)>;

// What the writer takes from the system; production code uses the defaults.
struct JournalWriterSystem {
    platform::RandomFill random = platform::fill_secure_random;
    JournalFlush flush = [](platform::File& file) { return file.sync_data(); };
};

// The writer's file and counters: everything but the sidecar and the shared status.
struct JournalWriterCore {
    platform::File file;  // read and write, exclusively locked
    Sha256 written;       // every byte written through the writer, header included
    JournalFlush flush;
    JournalIdentity identity;
    std::optional<Position> last_checkpoint;
    Position position;
    std::uint64_t file_offset = 0;  // bytes in the file: where the next frame starts
    std::uint64_t quota = 0;
    std::uint32_t running_checksum = 0;
    bool closed = false;
    JournalProof proof;
    Position durable_position;
};

class RawJournalWriter {
  public:
    RawJournalWriter(JournalWriterCore core, std::filesystem::path path, platform::File sidecar,
                     SharedJournalStatus status)
        : sidecar_(std::move(sidecar)),
          core_(std::move(core)),
          path_(std::move(path)),
          status_(std::move(status)) {}
    RawJournalWriter(RawJournalWriter&&) = default;
    RawJournalWriter& operator=(RawJournalWriter&&) = default;

    const std::filesystem::path& path() const { return path_; }
    const JournalWriterCore& core() const { return core_; }
    JournalWriterCore& core() { return core_; }
    const SharedJournalStatus& status() const { return status_; }

  private:
    // Declared first so that it goes last: the journal is closed before its claim is released.
    platform::File sidecar_;  // held open with its exclusive lock until the writer goes
    JournalWriterCore core_;
    std::filesystem::path path_;
    SharedJournalStatus status_;
};

// Creates a journal under a fresh random identity in `directory` (created with its parents
// when missing), claims it and writes its header and first checkpoint, flushed. A failure
// is the fault's display sentence, also recorded in `status`.
Result<RawJournalWriter, std::string> create_raw_journal(const std::filesystem::path& directory,
                                                         std::uint64_t quota,
                                                         SharedJournalStatus status,
                                                         JournalWriterSystem system = {});

// Writes the header and the checkpoint at (0, 0) to a new, empty file, and flushes.
Result<JournalWriterCore, JournalFault> open_journal_writer(platform::File file,
                                                            const JournalIdentity& identity,
                                                            std::uint64_t quota,
                                                            JournalFlush flush);

// Appends one chunk (1..4096 bytes) as a raw block with its checkpoint, and flushes.
Result<void, std::string> append_raw_block(RawJournalWriter& writer,
                                           std::span<const std::uint8_t> data,
                                           std::uint64_t receive_time);

// Writes the final marker (clean stop or interrupted) and flushes. Writes nothing when the
// status already holds a failure, and answers with that failure.
Result<void, std::string> finish_raw_journal(RawJournalWriter& writer, bool clean);

// Writes a checkpoint when one is due, then flushes; gives the durable position.
Result<Position, JournalFault> write_journal_checkpoint(JournalWriterCore& core);

Result<Position, JournalFault> flush_journal_file(JournalWriterCore& core, Position position);

// The one place where frames reach the file. The frame is written only if `reserve` more
// bytes would still fit within the quota after it.
Result<void, JournalFault> write_journal_frame(JournalWriterCore& core,
                                               std::span<const std::uint8_t> payload,
                                               std::uint64_t reserve);

}  // namespace morvel
