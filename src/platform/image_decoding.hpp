// Image decoding for PNG and JPEG, in two steps: the header first, so that a caller can
// refuse an image by its size and sample depth before anything is decoded, and then the
// pixels as 8-bit RGBA with straight alpha.
//
// Every failure is one short sentence of the decoder's own, never an empty one: a file that
// ends early, a damaged header or data stream, a side beyond the limit the decoder was given.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace morvel::platform {

enum class ImageFormat : std::uint8_t { Png, Jpeg, Other };

// The format the first bytes announce; the name of a file plays no part.
ImageFormat sniff_image_format(std::span<const std::uint8_t> data);

struct ImageDecoderLimits {
    std::uint32_t max_side = 0;             // pixels, each direction
    std::uint64_t max_decoder_memory = 0;  // bytes the decoder may hold besides the pixels
};

struct ImageHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;            // samples per pixel as stored: 1 to 4
    std::uint32_t bits_per_sample = 0;     // 1, 2, 4, 8 or 16
    std::vector<std::uint8_t> exif;        // the EXIF block before the image data (TIFF
                                           // structure, without a JPEG's "Exif\0\0"), or empty

    // The bytes of the image decoded to RGBA at its own sample depth (16-bit samples take two).
    std::uint64_t decoded_bytes() const;
};

class ImageDecoder {
  public:
    // Reads the header of `data` (which must outlive the decoder). A side over the limit is
    // refused here with its own sentence.
    static Result<ImageDecoder, std::string> open(ImageFormat format,
                                                  std::span<const std::uint8_t> data,
                                                  const ImageDecoderLimits& limits);

    ImageDecoder(ImageDecoder&&) noexcept;
    ImageDecoder& operator=(ImageDecoder&&) noexcept;
    ~ImageDecoder();

    const ImageHeader& header() const;

    // The whole image, rows from the top, 4 bytes a pixel: grey is spread to red, green and
    // blue, a missing alpha is 255 and 16-bit samples are rounded to 8 bits. Once only.
    Result<std::vector<std::uint8_t>, std::string> decode_rgba();

    struct State;

  private:
    explicit ImageDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace morvel::platform
