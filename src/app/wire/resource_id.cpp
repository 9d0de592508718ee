#include "app/wire/resource_id.hpp"

#include <array>
#include <system_error>

#include "platform/random.hpp"
#include "support/hex.hpp"

namespace morvel {

void fill_secure_random(std::span<std::uint8_t> bytes) {
    if (auto filled = platform::fill_secure_random(bytes); !filled) {
        throw std::system_error(filled.error().code, std::system_category(), filled.error().text);
    }
}

ResourceId new_resource_id(const SecureRandomFill& fill) {
    std::array<std::uint8_t, kResourceIdLength / 2> bytes{};
    fill(bytes);
    return encode_hex_lower(std::span<const std::uint8_t>(bytes));
}

bool is_resource_id(std::string_view text) {
    if (text.size() != kResourceIdLength)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

const char* resource_id_error_text(ResourceIdError error) {
    switch (error) {
    case ResourceIdError::Invalid:
        break;
    }
    return "The service returned an invalid resource identifier.";
}

Result<ResourceId, ResourceIdError> parse_resource_id(std::string_view text) {
    if (!is_resource_id(text))
        return err(ResourceIdError::Invalid);
    return ResourceId(text);
}

}  // namespace morvel
