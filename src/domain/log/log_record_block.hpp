// LogRecordBlock: the records of a run of lines together with their timestamps and display
// texts, in storage sized once for the run. Each record is handed out as a shared handle to the
// block, so retaining a line allocates nothing of its own, and the block's memory goes back in
// one piece when its last record is dropped.
//
// Records are added by one thread; records already handed out never change, so other threads
// may read them while later ones are added. A record whose message or tag is not a run of its
// line (a colour code was cut out of it) keeps its texts in a buffer of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "domain/log/log_record.hpp"

namespace morvel {

// A bulk memory region (see platform/bulk_memory.hpp) from which blocks take their storage one
// after the other; it goes back to the system when the last block that took from it is gone.
class RecordRegion {
  public:
    RecordRegion();
    ~RecordRegion();
    RecordRegion(const RecordRegion&) = delete;
    RecordRegion& operator=(const RecordRegion&) = delete;

    // `bytes` of the region's free room (aligned for records), or null when it has no more.
    void* take(std::size_t bytes);

  private:
    char* base_;
    std::size_t used_ = 0;
};

// The records of a block, constructed in place in the block's storage. They never move: the
// room is fixed when the block is made.
class RecordSlots {
  public:
    RecordSlots() = default;
    RecordSlots(LogRecord* first, std::size_t capacity) : first_(first), capacity_(capacity) {}
    RecordSlots(const RecordSlots&) = delete;
    RecordSlots& operator=(const RecordSlots&) = delete;
    ~RecordSlots() { clear(); }

    // Ends every record's life; the room stays.
    void clear() {
        for (std::size_t i = 0; i < size_; ++i)
            first_[i].~LogRecord();
        size_ = 0;
    }
    // The same where no record holds memory of its own (each keeps its texts in the block), so
    // that ending their lives has nothing to do: the records are not read again. A history
    // drops its oldest records just after reading them for their cost, and would otherwise
    // fetch them from memory a second time.
    void forget() { size_ = 0; }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    template <typename... Args>
    LogRecord& emplace_back(Args&&... args) {
        LogRecord* slot = ::new (static_cast<void*>(first_ + size_)) LogRecord(std::forward<Args>(args)...);
        ++size_;
        return *slot;
    }

  private:
    LogRecord* first_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

class LogRecordBlock {
  public:
    // Room for `records` records whose timestamps and display texts take `text_bytes` bytes,
    // from the heap.
    static std::shared_ptr<LogRecordBlock> create(std::size_t records, std::size_t text_bytes);
    // The same room taken from `region`; none when the region has no room left for it.
    static std::shared_ptr<LogRecordBlock> create_in(const std::shared_ptr<RecordRegion>& region,
                                                     std::size_t records, std::size_t text_bytes);
    // The bytes a block of that room takes from a region (with room past the text room for a
    // scan that copies a line into it, see `scan_line_copying`).
    static std::size_t storage_bytes(std::size_t records, std::size_t text_bytes);

    // Whether one more record whose timestamp and text take `text_bytes` bytes fits.
    bool fits(std::size_t text_bytes) const {
        return records_.size() < records_.capacity() && text_bytes <= char_capacity_ - chars_used_;
    }

    // Parses the display text into the block's next record (which must fit, see `fits`).
    const LogRecord& add(std::uint64_t id, std::string_view timestamp, std::string_view display_text);
    // Stores a record whose values are given rather than parsed, with its message and tag
    // placed by `place_line_pieces` (which must fit with the timestamp, the raw text and the
    // stored texts, see `fits`): pieces of the raw text where they are runs of it, otherwise
    // stored after it in the block.
    const LogRecord& add_parsed(std::uint64_t id, std::string_view timestamp,
                                std::optional<std::string_view> tag, std::string_view message,
                                std::string_view raw, const PlacedPieces& placed);

    // Storage of `storage_bytes(records, text_bytes)` bytes at `storage`, which is either
    // inside `region` or, without one, the block's own heap allocation.
    LogRecordBlock(std::shared_ptr<RecordRegion> region, void* storage, std::size_t records,
                   std::size_t text_bytes);
    ~LogRecordBlock();
    LogRecordBlock(const LogRecordBlock&) = delete;
    LogRecordBlock& operator=(const LogRecordBlock&) = delete;

  private:
    friend class LogRecordPool;

    // Copies the timestamp and the text (unless `text_copied`: it stands in its place already)
    // into the block's storage as the next record, whose message and tag are the pieces given.
    LogRecord& add_pieces(std::uint64_t id, std::string_view timestamp, std::string_view text,
                          const LinePieces& pieces, bool text_copied);
    // `add` itself, inlined where the pool builds a record into its open block.
    const LogRecord& add_line(std::uint64_t id, std::string_view timestamp,
                              std::string_view display_text);
    // A line whose message or tag had a colour code cut out of it: the record keeps its own
    // buffer.
    [[gnu::noinline]] const LogRecord& add_with_own_texts(std::uint64_t id,
                                                          std::string_view timestamp,
                                                          std::string_view display_text);

    std::shared_ptr<RecordRegion> region_;
    void* storage_;
    char* chars_;
    std::size_t char_capacity_ = 0;
    std::size_t chars_used_ = 0;
    RecordSlots records_;  // records stay put: their room is fixed
    bool own_texts_ = false;  // whether any record keeps texts in a buffer of its own
};

// Builds a monitor's records into blocks of a fixed size, opening the next block when the open
// one is full; a line too long for a block's text room gets a block of its own. A block goes
// back in one piece once its last record is dropped (the history drops its oldest records an
// eighth at a time), so the allocator sees a few large blocks instead of a record and a text
// per line. The first blocks of a pool come from the heap, so that a quiet monitor stays small;
// after them, blocks are taken one after the other from bulk regions, whose memory costs far
// fewer page faults when a large history is first written.
class LogRecordPool {
  public:
    static constexpr std::size_t kBlockRecords = 256;
    static constexpr std::size_t kBlockTextBytes = 24 * 1024;
    // The count of a pool's first blocks (of either size) that come from the heap.
    static constexpr std::size_t kHeapBlocks = 4;

    // The parsed record of a line with its id and timestamp, held by a block.
    std::shared_ptr<const LogRecord> build(std::uint64_t id, std::string_view timestamp,
                                           std::string_view display_text);
    // The record with the values given (not parsed again), held by a block.
    std::shared_ptr<const LogRecord> build_parsed(std::uint64_t id, std::string_view timestamp,
                                                  LogLevel level,
                                                  std::optional<std::string_view> tag,
                                                  std::string_view message, std::string_view raw);

  private:
    // The block for a record whose timestamp and text take `bytes` bytes: the open block while
    // it has room, a block of its own for a line too long for a block, else a new open block.
    std::shared_ptr<LogRecordBlock> block_with_room(std::size_t bytes);
    // A new block with that room: from the heap while the pool is young or the block large,
    // else from the open region or a new one.
    std::shared_ptr<LogRecordBlock> next_block(std::size_t records, std::size_t text_bytes);

    std::shared_ptr<LogRecordBlock> block_;
    std::shared_ptr<RecordRegion> region_;
    std::size_t heap_blocks_ = 0;
};

}  // namespace morvel
