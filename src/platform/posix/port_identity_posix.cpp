/*
 * Decides whether two port names mean the same device. Names that match without regard to ASCII
 * case are equal at once; otherwise both are resolved through symbolic links and compared again.
 */
#include "platform/port_identity.hpp"

#include <stdlib.h>

#include <algorithm>
#include <memory>

namespace morvel::platform {

namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

// Gives the name back unchanged when it cannot be resolved. An embedded null is caught first
// because c_str() would end the path there.
std::string resolve_port_node(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        return std::string(name);
    }
    const std::string path(name);
    // Given a null buffer, realpath allocates the result with malloc, so free must release it.
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    if (!resolved) {
        return path;
    }
    return std::string(resolved.get());
}

bool same_port(std::string_view a, std::string_view b) {
    if (equal_ignoring_ascii_case(a, b)) {
        return true;
    }
    return equal_ignoring_ascii_case(resolve_port_node(a), resolve_port_node(b));
}

}  // namespace morvel::platform
