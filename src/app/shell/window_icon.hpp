// The embedded window icon and the PNG decoding that turns it into pixels.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace morvel {

// 8-bit RGBA pixels, row by row from the top, four bytes a pixel.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// The PNG bytes of the window icon (256 x 256, RGBA), compiled into the program.
std::span<const unsigned char> window_icon_png();

// Decodes a PNG image into RGBA pixels. The error is the decoder's reason.
Result<RgbaImage, std::string> decode_png_rgba(std::span<const unsigned char> png);

}  // namespace morvel
