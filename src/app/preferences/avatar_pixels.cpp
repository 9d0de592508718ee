/*
 * Accepts a decoded picture only at the exact avatar size and moves it, without copying pixels,
 * into a shared read-only buffer.
 */
#include "app/preferences/avatar_pixels.hpp"

namespace morvel {

Result<AvatarPixels, std::string> avatar_pixels_from_rgba(std::vector<std::uint8_t> rgba) {
    if (rgba.size() != AvatarPixels::kByteCount) {
        return err(std::string("The saved avatar has an invalid pixel count."));
    }
    return AvatarPixels(std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba)));
}

}  // namespace morvel
