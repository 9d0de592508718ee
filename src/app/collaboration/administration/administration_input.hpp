// Checks of what an operator types for administration before it reaches the service.
#pragma once

#include <string>
#include <string_view>

#include "app/collaboration/investigation_error.hpp"
#include "app/collaboration/service_error.hpp"
#include "support/result.hpp"

namespace morvel {

// The name of a new organization or project: the text trimmed of Unicode white space, then 1 to
// 120 characters without control characters. Gives the trimmed name.
Result<std::string, ServiceError> check_entity_name(std::string_view text);

// An e-mail address that an invitation may be sent to: at most 254 bytes of display text
// without white space, a local part of 1 to 64 bytes before the first "@", and a domain of
// dot-separated labels of 1 to 63 ASCII letters, digits and inner hyphens (one label is
// enough).
bool is_valid_email_address(std::string_view text);

// The words of a whole-recording search: trimmed, 1 to 256 UTF-8 bytes with at least one letter
// or digit and no control character. The caller sends the trimmed words.
Result<void, InvestigationError> check_search_words(std::string_view text);

}  // namespace morvel
