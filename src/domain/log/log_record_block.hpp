// LogRecordBlock: the records of a run of lines together with their timestamps and display
// texts, in storage sized once for the run. Each record is handed out as a shared handle to the
// block, so retaining a line allocates nothing of its own, and the block's memory goes back in
// one piece when its last record is dropped.
//
// Records are added by one thread; records already handed out never change, so other threads
// may read them while later ones are added. A record whose message or tag is not a run of its
// line (a colour code was cut out of it) keeps its texts in strings of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/log/log_record.hpp"

namespace morvel {

class LogRecordBlock {
  public:
    // Room for `records` records whose timestamps and display texts take `text_bytes` bytes.
    static std::shared_ptr<LogRecordBlock> create(std::size_t records, std::size_t text_bytes);

    // Whether one more record whose timestamp and text take `text_bytes` bytes fits.
    bool fits(std::size_t text_bytes) const {
        return records_.size() < records_.capacity() && text_bytes <= char_capacity_ - chars_used_;
    }

    // Parses the display text into the block's next record (which must fit, see `fits`).
    const LogRecord& add(std::uint64_t id, std::string_view timestamp, std::string_view display_text);

    LogRecordBlock(std::size_t records, std::size_t text_bytes);
    LogRecordBlock(const LogRecordBlock&) = delete;
    LogRecordBlock& operator=(const LogRecordBlock&) = delete;

  private:
    std::unique_ptr<char[]> chars_;
    std::size_t char_capacity_ = 0;
    std::size_t chars_used_ = 0;
    std::vector<LogRecord> records_;  // never grows past its first capacity: records stay put

  public:
    // Stores a record whose values are given rather than parsed (which must fit with the
    // timestamp and raw text, see `fits`): the message and the tag become pieces of the raw
    // text where they are runs of it; otherwise the record keeps its texts in its own buffer.
    const LogRecord& add_parsed(std::uint64_t id, std::string_view timestamp, LogLevel level,
                                std::optional<std::string_view> tag, std::string_view message,
                                std::string_view raw);

  private:
    // Copies the timestamp and the text into the block's storage as the next record, whose
    // message and tag are the pieces given.
    LogRecord& add_pieces(std::uint64_t id, std::string_view timestamp, std::string_view text,
                          const LinePieces& pieces);
};

// Builds a monitor's records into blocks of a fixed size, opening the next block when the open
// one is full; a line too long for a block's text room gets a block of its own. A block goes
// back in one piece once its last record is dropped (the history drops its oldest records an
// eighth at a time), so the allocator sees a few large blocks instead of a record and a text
// per line.
class LogRecordPool {
  public:
    static constexpr std::size_t kBlockRecords = 256;
    static constexpr std::size_t kBlockTextBytes = 24 * 1024;

    // The parsed record of a line with its id and timestamp, held by a block.
    std::shared_ptr<const LogRecord> build(std::uint64_t id, std::string_view timestamp,
                                           std::string_view display_text);

  private:
    std::shared_ptr<LogRecordBlock> block_;

  public:
    // The record with the values given (not parsed again), held by a block.
    std::shared_ptr<const LogRecord> build_parsed(std::uint64_t id, std::string_view timestamp,
                                                  LogLevel level,
                                                  std::optional<std::string_view> tag,
                                                  std::string_view message, std::string_view raw);
};

}  // namespace morvel
