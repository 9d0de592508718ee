// Journal readers: RawJournalReader walks a journal frame by frame (the acceptance rules are
// in journal_frame_rules.hpp) and yields its raw blocks in order, keeping how far the journal
// is valid and how it ended. CommittedJournalSource reads a journal only up to a committed
// cursor that the caller holds for that very journal, and refuses to stop short of it, to
// pass it, or to read a journal of another identity.
//
// A reader reads from a platform::ByteSource: an open file, or any bounded source of bytes (the
// upload source preparation reads through its own bounded reader; tests and the fuzz target
// read from memory). Nothing here locks: a reader may read a journal while its writer
// appends, since a committed cursor never lies beyond what the writer has flushed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "domain/journal/journal_fault.hpp"
#include "domain/journal/journal_frame_rules.hpp"
#include "domain/journal/raw_journal_format.hpp"
#include "platform/file.hpp"
#include "platform/system_error.hpp"
#include "platform/byte_source.hpp"
#include "support/result.hpp"

namespace morvel {

// The largest journal that a reader opens from a path: the writer's largest quota.
inline constexpr std::uint64_t kJournalReadLimit = kJournalMaxQuota;

// An open file that the source owns, read from its current position and closed with the
// source. It reads ahead in pieces of kReadAhead bytes, so a frame costs no system calls of
// its own; the file's position is therefore not where the reader stands.
class FileJournalSource final : public platform::ByteSource {
  public:
    static constexpr std::size_t kReadAhead = 65536;

    explicit FileJournalSource(platform::File file) : file_(std::move(file)) {}
    Result<std::size_t, platform::SystemError> read_some(std::span<std::uint8_t> buffer) override;

  private:
    platform::File file_;
    std::vector<std::uint8_t> ahead_;
    std::size_t at_ = 0;  // the next unread byte in ahead_
};

// An open file that the caller keeps, read from its current position.
class BorrowedFileJournalSource final : public platform::ByteSource {
  public:
    explicit BorrowedFileJournalSource(platform::File& file) : file_(&file) {}
    Result<std::size_t, platform::SystemError> read_some(std::span<std::uint8_t> buffer) override;

  private:
    platform::File* file_;
};

class RawJournalReader {
  public:
    RawJournalReader(std::unique_ptr<platform::ByteSource> source, const JournalIdentity& identity)
        : source_(std::move(source)), identity_(identity) {}

    const JournalIdentity& identity() const { return identity_; }
    // 52 after the header, then just past the last accepted frame.
    std::uint64_t validated_offset() const { return rules_.validated_offset(); }
    // The position of the last accepted raw block.
    Position position() const { return rules_.position(); }
    // The last accepted checkpoint or final marker, and the offset just past it (0 for none).
    std::optional<Position> last_checkpoint() const { return rules_.last_checkpoint(); }
    std::uint64_t committed_offset() const { return rules_.committed_offset(); }
    JournalEndState end_state() const { return rules_.end_state(); }
    std::uint32_t running_checksum() const { return rules_.running_checksum(); }
    bool done() const { return rules_.done(); }
    // The system's error behind the last Io fault, for callers that must tell busy from
    // other failures.
    const std::optional<platform::SystemError>& last_read_error() const { return read_error_; }

    JournalFrameRules& rules() { return rules_; }
    platform::ByteSource& source() { return *source_; }

  private:
    friend Result<void, JournalFault> read_journal_frame_bytes(RawJournalReader&,
                                                               std::span<std::uint8_t>);
    friend Result<std::optional<RawBlock>, JournalFault> read_journal_frame(RawJournalReader&);

    // Reads until the buffer is full or the source ends; a read error becomes an Io fault.
    Result<std::size_t, JournalFault> read_up_to(std::span<std::uint8_t> buffer);

    std::unique_ptr<platform::ByteSource> source_;
    JournalIdentity identity_;
    JournalFrameRules rules_;
    std::vector<std::uint8_t> payload_;
    std::optional<platform::SystemError> read_error_;
};

// Reads and checks the header with one exact read of 52 bytes. Consumes the file: on failure
// it is closed.
Result<RawJournalReader, JournalFault> read_journal_header(platform::File file);

// The same over any bounded byte source. On a read error, `read_error` (when given) receives
// the system's error.
Result<RawJournalReader, JournalFault> read_journal_header_from(
    std::unique_ptr<platform::ByteSource> source,
    std::optional<platform::SystemError>* read_error = nullptr);

// Reads exactly buffer.size() bytes; a source that ends first is a truncated Damaged fault
// ("incomplete frame") at the validated offset.
Result<void, JournalFault> read_journal_frame_bytes(RawJournalReader& reader,
                                                    std::span<std::uint8_t> buffer);

// The next raw block (checkpoints are consumed), nothing once the journal has ended (the end
// state says how), or the fault that ended it.
Result<std::optional<RawBlock>, JournalFault> read_journal_frame(RawJournalReader& reader);

// A journal read up to a committed cursor.
struct CommittedJournalSource {
    Position cursor;
    RawJournalReader reader;
    bool failed = false;
};

Result<CommittedJournalSource, JournalFault> open_committed_journal(
    const std::filesystem::path& path, const JournalIdentity& expected, Position cursor);

// The next block before the cursor, nothing when the cursor is reached exactly, or the fault.
// Every refusal leaves the source failed.
Result<std::optional<RawBlock>, JournalFault> read_next_committed_block(
    CommittedJournalSource& source);

}  // namespace morvel
