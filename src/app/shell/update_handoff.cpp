#include "app/shell/update_handoff.hpp"

#include <system_error>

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

UpdatePackageFile& UpdatePackageFile::operator=(UpdatePackageFile&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::exchange(other.path_, {});
        kept_ = other.kept_;
    }
    return *this;
}

void UpdatePackageFile::release() {
    if (!path_.empty() && !kept_) {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    path_.clear();
    kept_ = false;
}

}  // namespace morvel
