/*
 * Deletes or passes on the package file; an empty path means nothing is owned, so releasing twice
 * is harmless.
 */
#include "app/shell/update_handoff.hpp"

#include <system_error>

namespace morvel {

UpdatePackageFile& UpdatePackageFile::operator=(UpdatePackageFile&& other) noexcept {
    if (this != &other) {
        // The file held so far goes first, unless kept.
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
