// Feeds arbitrary bytes to the avatar decoder as if they were a chosen image file. Whatever
// it is given, it answers a 96 × 96 picture or one sentence, never anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "app/preferences/local_profile/avatar_picker.hpp"
#include "fuzz_counters.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvel;
    fuzz_counters::input();
    const AvatarPickResult pick = avatar_from_image_bytes(std::span(data, size));
    if (const auto* picture = std::get_if<AvatarPixels>(&pick)) {
        if (picture->bytes().size() != AvatarPixels::kByteCount)
            std::abort();
        fuzz_counters::deep();
    } else if (const auto* text = std::get_if<std::string>(&pick)) {
        if (text->empty() || text->back() == ' ')
            std::abort();
    } else {
        std::abort();  // nothing to change is the dialog's answer, never the decoder's
    }
    return 0;
}
