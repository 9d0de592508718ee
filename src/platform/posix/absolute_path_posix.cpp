/*
 * Tests for a leading slash; an empty path is not absolute.
 */
#include "platform/absolute_path.hpp"

namespace morvel::platform {

bool is_absolute_path(const std::filesystem::path& path) {
    const auto& text = path.native();
    return !text.empty() && text.front() == '/';
}

}  // namespace morvel::platform
