#include "app/authentication/loopback_host.hpp"

namespace morvel {
namespace {

bool is_host_with_optional_port(std::string_view text, std::string_view host) {
    if (!text.starts_with(host))
        return false;
    text.remove_prefix(host.size());
    // What follows the colon is not examined.
    return text.empty() || text.front() == ':';
}

}  // namespace

bool is_loopback_host(std::string_view host_and_port) {
    return is_host_with_optional_port(host_and_port, "127.0.0.1") ||
           is_host_with_optional_port(host_and_port, "[::1]");
}

}  // namespace morvel
