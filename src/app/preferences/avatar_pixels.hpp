// The operator's avatar picture: 96 × 96 pixels, row by row from the top-left pixel, 4 bytes
// per pixel in the order red, green, blue, alpha (alpha not premultiplied). The buffer is
// immutable and shared by reference count, so every copy of the preferences refers to one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace morvel {

class AvatarPixels {
  public:
    static constexpr std::size_t kSide = 96;
    static constexpr std::size_t kByteCount = kSide * kSide * 4;  // 36,864

    std::span<const std::uint8_t> bytes() const { return *pixels_; }
    // True when both refer to the same buffer.
    bool shares_buffer_with(const AvatarPixels& other) const { return pixels_ == other.pixels_; }

    // Equal pictures: the same buffer or the same bytes.
    friend bool operator==(const AvatarPixels& a, const AvatarPixels& b) {
        return a.pixels_ == b.pixels_ || *a.pixels_ == *b.pixels_;
    }

  private:
    friend Result<AvatarPixels, std::string> avatar_pixels_from_rgba(std::vector<std::uint8_t>);
    explicit AvatarPixels(std::shared_ptr<const std::vector<std::uint8_t>> pixels)
        : pixels_(std::move(pixels)) {}

    std::shared_ptr<const std::vector<std::uint8_t>> pixels_;
};

// Takes a decoded picture of exactly 36,864 bytes as a shared buffer; any other count is
// "The saved avatar has an invalid pixel count." and the buffer is dropped.
Result<AvatarPixels, std::string> avatar_pixels_from_rgba(std::vector<std::uint8_t> rgba);

}  // namespace morvel
