// The loopback test of an address's host-and-port text, for addresses that may use plain HTTP.
#pragma once

#include <string_view>

namespace morvel {

// True exactly for "127.0.0.1" and "[::1]", each alone or followed by ":" and a port. Host
// names ("localhost") and every other address are not loopback here.
bool is_loopback_host(std::string_view host_and_port);

}  // namespace morvel
