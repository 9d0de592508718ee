#include "domain/log/log_record_block.hpp"

#include <cstring>
#include <string>

#include "domain/log/line_pieces.hpp"
#include "platform/bulk_memory.hpp"
#include "support/short_copy.hpp"

namespace morvel {

namespace {

// Room in a region is handed out in steps that keep every block's records aligned.
constexpr std::size_t kRegionStep = alignof(std::max_align_t);

constexpr std::size_t round_up(std::size_t bytes, std::size_t step) {
    return (bytes + step - 1) / step * step;
}

}  // namespace

RecordRegion::RecordRegion() : base_(static_cast<char*>(platform::allocate_bulk_region())) {}

RecordRegion::~RecordRegion() {
    platform::release_bulk_region(base_);
}

void* RecordRegion::take(std::size_t bytes) {
    const std::size_t rounded = round_up(bytes, kRegionStep);
    if (rounded > platform::kBulkRegionBytes - used_)
        return nullptr;
    void* at = base_ + used_;
    used_ += rounded;
    return at;
}

std::size_t LogRecordBlock::storage_bytes(std::size_t records, std::size_t text_bytes) {
    // Past the text room, the room that a scan copying a line into it may overwrite.
    return records * sizeof(LogRecord) + text_bytes + kScanCopySlack;
}

LogRecordBlock::LogRecordBlock(std::shared_ptr<RecordRegion> region, void* storage,
                               std::size_t records, std::size_t text_bytes)
    : region_(std::move(region)),
      storage_(storage),
      chars_(static_cast<char*>(storage) + records * sizeof(LogRecord)),
      char_capacity_(text_bytes),
      records_(static_cast<LogRecord*>(storage), records) {}

LogRecordBlock::~LogRecordBlock() {
    // The records live in the storage: they end before it goes.
    const std::size_t records = records_.capacity();
    if (own_texts_)
        records_.clear();
    else
        records_.forget();
    if (region_)
        platform::mark_bulk_unused(storage_, storage_bytes(records, char_capacity_));
    else
        ::operator delete(storage_);
}

std::shared_ptr<LogRecordBlock> LogRecordBlock::create(std::size_t records,
                                                       std::size_t text_bytes) {
    void* storage = ::operator new(storage_bytes(records, text_bytes));
    try {
        return std::make_shared<LogRecordBlock>(nullptr, storage, records, text_bytes);
    } catch (...) {
        ::operator delete(storage);
        throw;
    }
}

std::shared_ptr<LogRecordBlock> LogRecordBlock::create_in(
    const std::shared_ptr<RecordRegion>& region, std::size_t records, std::size_t text_bytes) {
    void* storage = region->take(storage_bytes(records, text_bytes));
    if (storage == nullptr)
        return nullptr;
    return std::make_shared<LogRecordBlock>(region, storage, records, text_bytes);
}

// Inlined into both adds: the record is written in place, once per field. The pieces lie
// within the text, so the one size check covers their offsets and sizes too (a parsed record's
// caller checks the texts it stores after the text the same way).
[[gnu::always_inline]] inline LogRecord& LogRecordBlock::add_pieces(std::uint64_t id,
                                                                    std::string_view timestamp,
                                                                    std::string_view text,
                                                                    const LinePieces& pieces,
                                                                    bool text_copied) {
    // One check covers both sizes: together they stay within 32 bits.
    LogRecord::narrow_size(timestamp.size() + text.size());
    char* const at = chars_ + chars_used_;
    copy_short_bytes(at, timestamp.data(), timestamp.size());
    if (!text_copied)
        copy_short_bytes(at + timestamp.size(), text.data(), text.size());
    chars_used_ += timestamp.size() + text.size();

    LogRecord& record = records_.emplace_back();
    record.id = id;
    record.level = pieces.level;
    record.texts_ = at;
    record.stored_timestamp_ = true;  // whatever it is, the timestamp is in the block
    record.timestamp_size_ = static_cast<std::uint32_t>(timestamp.size());
    record.raw_size_ = static_cast<std::uint32_t>(text.size());
    record.message_.offset = static_cast<std::uint32_t>(pieces.message.offset);
    record.message_.size = static_cast<std::uint32_t>(pieces.message.size);
    // Written whether there is a tag or not: tagged and untagged lines come in no order.
    const LinePiece tag = pieces.tag.value_or(LinePiece{});
    record.has_tag_ = pieces.tag.has_value();
    record.tag_.offset = static_cast<std::uint32_t>(tag.offset);
    record.tag_.size = static_cast<std::uint32_t>(tag.size);
    return record;
}

[[gnu::always_inline]] inline const LogRecord& LogRecordBlock::add_line(
    std::uint64_t id, std::string_view timestamp, std::string_view display_text) {
    // The scan copies the text to its place after the timestamp as it reads it, where it can.
    LinePieces pieces;
    bool copied = false;
    if (find_line_pieces_copying(display_text, pieces, chars_ + chars_used_ + timestamp.size(),
                                 copied)) [[likely]]
        return add_pieces(id, timestamp, display_text, pieces, copied);
    return add_with_own_texts(id, timestamp, display_text);
}

const LogRecord& LogRecordBlock::add(std::uint64_t id, std::string_view timestamp,
                                     std::string_view display_text) {
    return add_line(id, timestamp, display_text);
}

const LogRecord& LogRecordBlock::add_with_own_texts(std::uint64_t id, std::string_view timestamp,
                                                    std::string_view display_text) {
    own_texts_ = true;
    LogRecord& record = records_.emplace_back(build_log_record(id, display_text));
    record.set_timestamp(timestamp);
    return record;
}

const LogRecord& LogRecordBlock::add_parsed(std::uint64_t id, std::string_view timestamp,
                                            std::optional<std::string_view> tag,
                                            std::string_view message, std::string_view raw,
                                            const PlacedPieces& placed) {
    // The stored texts follow the line; with them the record's texts stay within 32 bits.
    LogRecord::narrow_size(timestamp.size() + raw.size() + placed.stored);
    LogRecord& record = add_pieces(id, timestamp, raw, placed.pieces, false);
    if (placed.stored != 0) [[unlikely]] {
        char* at = chars_ + chars_used_;
        if (placed.message_stored) {
            std::memcpy(at, message.data(), message.size());
            at += message.size();
        }
        if (placed.tag_stored)
            std::memcpy(at, tag->data(), tag->size());
        chars_used_ += placed.stored;
    }
    return record;
}

std::shared_ptr<const LogRecord> LogRecordPool::build(std::uint64_t id, std::string_view timestamp,
                                                      std::string_view display_text) {
    const std::size_t bytes = timestamp.size() + display_text.size();
    // Most lines go into the open block: its handle is shared as is, without a copy of its own.
    if (block_ && block_->fits(bytes)) [[likely]] {
        const LogRecord& record = block_->add_line(id, timestamp, display_text);
        return std::shared_ptr<const LogRecord>(block_, &record);
    }
    std::shared_ptr<LogRecordBlock> block = block_with_room(bytes);
    const LogRecord& record = block->add(id, timestamp, display_text);
    return std::shared_ptr<const LogRecord>(std::move(block), &record);
}

std::shared_ptr<const LogRecord> LogRecordPool::build_parsed(
    std::uint64_t id, std::string_view timestamp, LogLevel level,
    std::optional<std::string_view> tag, std::string_view message, std::string_view raw) {
    const PlacedPieces placed = place_line_pieces(raw, level, tag, message);
    std::shared_ptr<LogRecordBlock> block =
        block_with_room(timestamp.size() + raw.size() + placed.stored);
    const LogRecord& record = block->add_parsed(id, timestamp, tag, message, raw, placed);
    return std::shared_ptr<const LogRecord>(std::move(block), &record);
}

std::shared_ptr<LogRecordBlock> LogRecordPool::block_with_room(std::size_t bytes) {
    if (block_ && block_->fits(bytes))
        return block_;
    if (bytes > kBlockTextBytes)
        return next_block(1, bytes);
    block_ = next_block(kBlockRecords, kBlockTextBytes);
    return block_;
}

std::shared_ptr<LogRecordBlock> LogRecordPool::next_block(std::size_t records,
                                                          std::size_t text_bytes) {
    // A block that would take more than a quarter of a region stays on the heap, where it
    // pins no region's other blocks.
    if (heap_blocks_ < kHeapBlocks ||
        LogRecordBlock::storage_bytes(records, text_bytes) > platform::kBulkRegionBytes / 4) {
        ++heap_blocks_;
        return LogRecordBlock::create(records, text_bytes);
    }
    if (region_) {
        if (auto block = LogRecordBlock::create_in(region_, records, text_bytes))
            return block;
    }
    region_ = std::make_shared<RecordRegion>();
    return LogRecordBlock::create_in(region_, records, text_bytes);
}

}  // namespace morvel
