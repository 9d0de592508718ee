// The journal writer: turns the chunks a capture reads into a raw journal (see
// raw_journal_format.hpp), durably. Every raw block is followed by a checkpoint and a flush
// to disk; a running SHA-256 of everything written gives each flush a proof of the file's
// durable prefix; the quota always leaves room for a final marker; and what is committed,
// and every failure as a full sentence, is published to the journal's JournalStatus.
//
// The journal is claimed through its ".lock" sidecar, held with an exclusive lock for the
// writer's life; the writer also holds an exclusive lock on the journal file itself, so a
// reader that must exclude writers (a shared lock) is refused at once. Readers that do not
// lock may read the journal while it grows. The empty sidecar stays on disk when the writer
// goes, unlocked: a finished journal's upload takes its read lease through the sidecar (a
// shared lock on it, refused while a capture or recovery still owns the journal) and refuses
// a journal whose sidecar is missing.
//
// JournalFrameWriter is the one writer of journal frames. Besides the capture's journals it
// writes recovery copies (a borrowed file, no status, no sidecar): the header, one checkpoint
// at (0, 0), the blocks with no checkpoints between them and a final marker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "domain/journal/journal_fault.hpp"
#include "domain/journal/journal_status.hpp"
#include "domain/journal/raw_journal_format.hpp"
#include "platform/file.hpp"
#include "platform/file_layer.hpp"
#include "platform/os_seam.hpp"
#include "support/result.hpp"
#include "support/sha256.hpp"

namespace morvel {

// Where the frames go: a borrowed file written through the file layer, hashing every byte
// that reached it.
struct HashingSink {
    platform::File* file = nullptr;  // borrowed: the journal's owner keeps it open
    platform::FileLayer files;
    Sha256 written;  // every byte written through the sink, header included

    // Writes every byte, then adds them to the hash. Nothing is hashed on failure.
    Result<void, JournalFault> write(std::span<const std::uint8_t> bytes);
    Result<void, JournalFault> flush();
};

// The frame writer's state: the sink and the counters of the journal written so far.
struct JournalFrameWriter {
    HashingSink sink;
    JournalIdentity identity;
    std::optional<Position> last_checkpoint;
    Position position;
    std::uint64_t file_offset = 0;  // bytes in the file: where the next frame starts
    std::uint64_t quota = 0;
    std::uint32_t running_checksum = 0;
    bool closed = false;  // after the final marker or a failed write or flush
    JournalProof proof;
    Position durable_position;
};

// Starts a journal on an empty file: writes the header and the checkpoint at (0, 0), not
// flushed. The identity must be non-zero and the quota at least the smallest journal.
Result<JournalFrameWriter, JournalFault> open_journal_writer(platform::File& file,
                                                             const JournalIdentity& identity,
                                                             std::uint64_t quota,
                                                             platform::FileLayer files);

// The one place where frames reach the file. The frame is written only if `reserve` more
// bytes would still fit within the quota after it; a failed write closes the writer.
Result<void, JournalFault> write_journal_frame(JournalFrameWriter& writer,
                                               std::span<const std::uint8_t> payload,
                                               std::uint64_t reserve);

// Appends one chunk (1..4096 bytes) as the next raw block, without a checkpoint.
Result<void, JournalFault> write_block_frame(JournalFrameWriter& writer,
                                             std::span<const std::uint8_t> data,
                                             std::uint64_t receive_time);

// Writes a checkpoint when one is due, then flushes; gives the durable position.
Result<Position, JournalFault> write_journal_checkpoint(JournalFrameWriter& writer);

// Flushes the file; on success `position` is durable and the proof covers the file.
Result<Position, JournalFault> flush_journal_file(JournalFrameWriter& writer, Position position);

// Writes the final marker (clean or interrupted) and closes the writer, not flushed.
Result<void, JournalFault> write_final_marker_frame(JournalFrameWriter& writer, bool clean);

class RawJournalWriter {
  public:
    RawJournalWriter(std::unique_ptr<platform::File> journal, JournalFrameWriter frames,
                     std::filesystem::path path, platform::File sidecar,
                     SharedJournalStatus status)
        : sidecar_(std::move(sidecar)),
          journal_(std::move(journal)),
          frames_(std::move(frames)),
          path_(std::move(path)),
          status_(std::move(status)) {}
    RawJournalWriter(RawJournalWriter&&) = default;
    RawJournalWriter& operator=(RawJournalWriter&&) = default;

    const std::filesystem::path& path() const { return path_; }
    const JournalFrameWriter& core() const { return frames_; }
    JournalFrameWriter& core() { return frames_; }
    const SharedJournalStatus& status() const { return status_; }

  private:
    // Declared first so that it goes last: the journal is closed before its claim is released.
    platform::File sidecar_;  // held open with its exclusive lock until the writer goes
    std::unique_ptr<platform::File> journal_;  // the frames' file, at a fixed address
    JournalFrameWriter frames_;
    std::filesystem::path path_;
    SharedJournalStatus status_;
};

// Creates a journal under a fresh random identity in `directory` (created with its parents
// when missing), claims it and writes its header and first checkpoint, flushed. The fault is
// also recorded in `status` as its display sentence. The seam's random source draws the
// identity; its file layer writes and flushes the journal.
Result<RawJournalWriter, JournalFault> create_raw_journal(const std::filesystem::path& directory,
                                                          std::uint64_t quota,
                                                          SharedJournalStatus status,
                                                          const platform::OsSeam& os = {});

// Removes from `directory` every capture journal of no bytes whose ".lock" claim is empty and
// held by no one: what a creation that failed, or was killed, before the journal's first
// bytes reached the disk leaves behind. Such a journal holds nothing to recover. A claim that
// is held (a capture is creating that journal now) keeps both; so do journals of any other
// name. Failures leave the files as they are. create_raw_journal runs it before it creates a
// journal of its own.
void remove_empty_journal_claims(const std::filesystem::path& directory);

// Appends one chunk (1..4096 bytes) as a raw block with its checkpoint, and flushes. The
// chunk stays pending in the status until it is durable.
Result<void, std::string> append_raw_block(RawJournalWriter& writer,
                                           std::span<const std::uint8_t> data,
                                           std::uint64_t receive_time);

// Writes the final marker (clean stop or interrupted) and flushes. Writes nothing when the
// status already holds a failure, and answers with that failure.
Result<void, std::string> finish_raw_journal(RawJournalWriter& writer, bool clean);

}  // namespace morvel
