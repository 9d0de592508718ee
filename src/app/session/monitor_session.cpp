/*
 * Keeps a preview row limit within 1 to kMaxPreviewRowLimit and compares port names ignoring ASCII
 * case.
 */
#include "app/session/monitor_session.hpp"

#include <algorithm>

namespace morvel {

namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::uint64_t clamp_preview_row_limit(std::uint64_t limit) {
    return std::clamp<std::uint64_t>(limit, 1, kMaxPreviewRowLimit);
}

bool same_port_name(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

}  // namespace morvel
