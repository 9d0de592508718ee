/*
 * Makes identifiers from random bytes and checks those that arrive as text. parse_resource_id
 * accepts exactly what is_resource_id accepts, and failures are ResourceIdError values that
 * resource_id_error_text turns into sentences.
 */
#include "app/wire/resource_id.hpp"

#include <array>
#include <span>

#include "support/hex.hpp"

namespace morvel {

const char* resource_id_error_text(ResourceIdError error) {
    switch (error) {
        case ResourceIdError::Invalid:
            // Leaves for the sentence after the switch, which also answers a value outside the
            // enumerators.
            break;
        case ResourceIdError::NoSecureRandom:
            return "The operating system could not provide secure random bytes.";
    }
    return "The service returned an invalid resource identifier.";
}

Result<ResourceId, ResourceIdError> new_resource_id(const platform::RandomFill& random) {
    std::array<std::uint8_t, kResourceIdLength / 2> bytes{};
    if (auto filled = random(bytes); !filled) {
        return err(ResourceIdError::NoSecureRandom);
    }
    return encode_hex_lower(std::span<const std::uint8_t>(bytes));
}

bool is_resource_id(std::string_view text) {
    if (text.size() != kResourceIdLength)
        return false;
    // Upper-case digits are refused and not folded, so one identifier has one spelling and plain
    // string comparison is enough.
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

Result<ResourceId, ResourceIdError> parse_resource_id(std::string_view text) {
    if (!is_resource_id(text))
        return err(ResourceIdError::Invalid);
    return ResourceId(text);
}

}  // namespace morvel
