// Where stored bytes are read from: an open file in production, memory in tests, fuzz targets
// and the session reader's in-memory path. Readers take a ByteSource so that one reader serves
// both.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/system_error.hpp"
#include "support/result.hpp"

namespace morvel::platform {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Up to buffer.size() bytes; 0 means the source has ended.
    virtual Result<std::size_t, SystemError> read_some(std::span<std::uint8_t> buffer) = 0;
};

// Bytes in memory, borrowed for the source's life.
class MemoryByteSource final : public ByteSource {
  public:
    explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    Result<std::size_t, SystemError> read_some(std::span<std::uint8_t> buffer) override {
        const std::size_t n = std::min(buffer.size(), bytes_.size() - at_);
        if (n != 0) {
            std::memcpy(buffer.data(), bytes_.data() + at_, n);
        }
        at_ += n;
        return n;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Another source read through a buffer of a fixed size, so that many small reads cost one
// read of the underlying source. At most `capacity` bytes are read ahead of what has been
// taken; a read at least that large, with nothing held, goes straight to the source.
class BufferedByteSource final : public ByteSource {
  public:
    BufferedByteSource(ByteSource& source, std::size_t capacity)
        : source_(&source), buffer_(std::max<std::size_t>(capacity, 1)) {}

    Result<std::size_t, SystemError> read_some(std::span<std::uint8_t> out) override {
        if (out.empty()) {
            return std::size_t{0};
        }
        if (taken_ == held_) {
            if (out.size() >= buffer_.size()) {
                return source_->read_some(out);
            }
            auto n = source_->read_some(buffer_);
            if (!n) {
                return err(std::move(n.error()));
            }
            taken_ = 0;
            held_ = *n;
            if (held_ == 0) {
                return std::size_t{0};
            }
        }
        const std::size_t n = std::min(out.size(), held_ - taken_);
        std::memcpy(out.data(), buffer_.data() + taken_, n);
        taken_ += n;
        return n;
    }

  private:
    ByteSource* source_;
    std::vector<std::uint8_t> buffer_;
    std::size_t taken_ = 0;  // bytes of the buffer already given out
    std::size_t held_ = 0;   // bytes in the buffer
};

}  // namespace morvel::platform
