#include "app/shell/window_icon.hpp"

#include "platform/image_decoding.hpp"

namespace morvel {

Result<RgbaImage, std::string> decode_png_rgba(std::span<const unsigned char> png) {
    // The icon is ours, but the decoder still gets bounds: 1,024 pixels a side is far above it.
    auto decoder = platform::ImageDecoder::open(platform::ImageFormat::Png, png,
                                                platform::ImageDecoderLimits{1'024, 16'777'216});
    if (!decoder) {
        return err("could not decode the icon image: " + decoder.error());
    }
    auto pixels = decoder->decode_rgba();
    if (!pixels) {
        return err("could not decode the icon image: " + pixels.error());
    }
    RgbaImage image;
    image.width = static_cast<int>(decoder->header().width);
    image.height = static_cast<int>(decoder->header().height);
    image.pixels = std::move(*pixels);
    return image;
}

}  // namespace morvel
