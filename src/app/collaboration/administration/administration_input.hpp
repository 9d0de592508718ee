// Checks of what an operator types for administration before it reaches the service.
#pragma once

#include <string_view>

namespace morvel {

// An e-mail address that an invitation may be sent to: at most 254 bytes of display text
// without white space, a local part of 1 to 64 bytes before the first "@", and a domain of
// dot-separated labels of 1 to 63 ASCII letters, digits and inner hyphens (one label is
// enough).
bool is_valid_email_address(std::string_view text);

}  // namespace morvel
