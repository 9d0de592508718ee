#include "app/shell/window_icon.hpp"

#include <climits>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace morvel {

Result<RgbaImage, std::string> decode_png_rgba(std::span<const unsigned char> png) {
    if (png.size() > static_cast<std::size_t>(INT_MAX)) {
        return err(std::string("the icon image is too large to decode"));
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* data = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height,
                                          &channels, 4);
    if (data == nullptr) {
        const char* reason = stbi_failure_reason();
        return err(std::string("could not decode the icon image: ") +
                   (reason != nullptr ? reason : "unknown reason"));
    }
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(data, data + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(data);
    return image;
}

}  // namespace morvel
