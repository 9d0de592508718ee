#include "domain/log/log_record_block.hpp"

#include <cstring>
#include <string>

namespace morvel {

LogRecordBlock::LogRecordBlock(std::size_t records, std::size_t text_bytes)
    : chars_(new char[text_bytes]), char_capacity_(text_bytes) {
    records_.reserve(records);
}

std::shared_ptr<LogRecordBlock> LogRecordBlock::create(std::size_t records,
                                                       std::size_t text_bytes) {
    return std::make_shared<LogRecordBlock>(records, text_bytes);
}

const LogRecord& LogRecordBlock::add(std::uint64_t id, std::string_view timestamp,
                                     std::string_view display_text) {
    const std::optional<LinePieces> pieces = find_line_pieces(display_text);
    // A colour code was cut out of the message or the tag: the record keeps its own buffer.
    if (!pieces) {
        LogRecord& record = records_.emplace_back(build_log_record(id, std::string(display_text)));
        record.set_timestamp(timestamp);
        return record;
    }
    char* const at = chars_.get() + chars_used_;
    std::memcpy(at, timestamp.data(), timestamp.size());
    std::memcpy(at + timestamp.size(), display_text.data(), display_text.size());
    chars_used_ += timestamp.size() + display_text.size();

    LogRecord& record = records_.emplace_back();
    record.id = id;
    record.level = pieces->level;
    record.block_ = at;
    record.timestamp_size_ = LogRecord::narrow_size(timestamp.size() + display_text.size()) -
                             static_cast<std::uint32_t>(display_text.size());
    record.raw_size_ = static_cast<std::uint32_t>(display_text.size());
    record.message_ = pieces->message;
    if (pieces->tag) {
        record.has_tag_ = true;
        record.tag_ = *pieces->tag;
    }
    return record;
}

std::shared_ptr<const LogRecord> LogRecordPool::build(std::uint64_t id, std::string_view timestamp,
                                                      std::string_view display_text) {
    const std::size_t bytes = timestamp.size() + display_text.size();
    std::shared_ptr<LogRecordBlock> block;
    if (block_ && block_->fits(bytes)) {
        block = block_;
    } else if (bytes > kBlockTextBytes) {
        block = LogRecordBlock::create(1, bytes);
    } else {
        block_ = LogRecordBlock::create(kBlockRecords, kBlockTextBytes);
        block = block_;
    }
    const LogRecord& record = block->add(id, timestamp, display_text);
    return std::shared_ptr<const LogRecord>(std::move(block), &record);
}

}  // namespace morvel
