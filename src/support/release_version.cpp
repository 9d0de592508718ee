#include "support/release_version.hpp"

namespace morvel {

std::string format_release_version(const ReleaseVersion& version) {
    std::string text;
    for (std::size_t i = 0; i < version.size(); ++i) {
        if (i > 0)
            text += '.';
        text += std::to_string(version[i]);
    }
    return text;
}

}  // namespace morvel
