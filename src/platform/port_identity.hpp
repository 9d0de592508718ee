// Port identity: whether two port names name the same port.
//
// Two names are one port when they are equal ignoring ASCII letter case, or when the device
// nodes they resolve to are (every symbolic link followed; a name that does not resolve stands
// for itself). So "/dev/serial/by-id/usb-…" and the "/dev/ttyUSB0" it links to are one port.
// Every comparison of ports in the program (ownership, the detected port, reconnection,
// auto-detect) goes through same_port.
#pragma once

#include <string>
#include <string_view>

namespace morvel::platform {

// Equal length and equal bytes, ASCII letters compared without case.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// The device node the name stands for: the absolute path with every link resolved, or the
// name as given when it cannot be resolved (no such file, an empty name, an embedded NUL).
std::string resolve_port_node(std::string_view name);

bool same_port(std::string_view a, std::string_view b);

}  // namespace morvel::platform
