// Where stored bytes are read from: an open file in production, memory in tests, fuzz targets
// and the session reader's in-memory path. Readers take a ByteSource so that one reader serves
// both.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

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

}  // namespace morvel::platform
