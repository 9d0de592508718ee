// Image decoding for PNG and JPEG, in two steps: the header first, so that a caller can
// refuse an image by its size and sample depth before anything is decoded, and then the
// pixels as 8-bit RGBA with straight alpha, row by row or as one buffer.
//
// Every failure is one short sentence of the decoder's own, never an empty one: a file that
// ends early, a damaged header or data stream, a side beyond the limit the decoder was given,
// a JPEG with more scans than its bound or whose scans bring coefficients again that an
// earlier scan brought (a corrupt progression, refused before any scan is decoded, and as
// the library's own warning of one).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/cancel_flag.hpp"
#include "support/result.hpp"

namespace morvel::platform {

enum class ImageFormat : std::uint8_t { Png, Jpeg, Other };

// The format the first bytes announce; the name of a file plays no part.
ImageFormat sniff_image_format(std::span<const std::uint8_t> data);

struct ImageDecoderLimits {
    std::uint32_t max_side = 0;             // pixels, each direction
    std::uint64_t max_decoder_memory = 0;  // bytes the decoder may hold besides the pixels
    std::uint32_t max_scans = 0;           // scans of a JPEG; 0 for no bound
};

// The text of a decode that its cancel flag ended.
inline constexpr char kImageDecodeCancelled[] = "the decoding was cancelled";

// One decoded row: its index from the top and its pixels, 4 bytes each.
using ImageRowSink = std::function<void(std::uint32_t y, std::span<const std::uint8_t> rgba)>;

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

    // The same pixels, row by row: rows `first` to `first` + `count` - 1 are handed to `sink`
    // from the top, every other row is decoded and dropped. Only an interlaced PNG holds the
    // rows it hands over until its last pass; otherwise no more than one row is held. A
    // raised `cancel`, looked at between rows and between the scans of a progressive JPEG,
    // ends the decode with kImageDecodeCancelled. Once only, instead of decode_rgba.
    Result<void, std::string> decode_rows(std::uint32_t first, std::uint32_t count,
                                          const ImageRowSink& sink,
                                          const CancelFlag* cancel = nullptr);

    struct State;

  private:
    explicit ImageDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace morvel::platform
