// A message for the operator when no window of ours is open: an error box of the desktop
// (zenity, started without a shell), waited for until the operator closes it; on the
// standard error stream when there is no desktop or no zenity.
#pragma once

#include <string_view>

namespace morvel::platform {

void show_error_message(std::string_view caption, std::string_view text);

}  // namespace morvel::platform
