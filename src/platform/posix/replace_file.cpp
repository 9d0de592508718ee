/*
 * Moves a file over another by renaming, and opens a file for reading and writing, creating it if
 * absent.
 */
#include "platform/replace_file.hpp"

#include <fcntl.h>
#include <stdio.h>

namespace morvel::platform {

Result<void, SystemError> replace_file(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
    // Replaces an existing target in one step; both paths must lie on the same file system.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return err(last_system_error());
    }
    return {};
}

Result<File, SystemError> open_or_create_file(const std::filesystem::path& path) {
    constexpr mode_t kNewFileMode = 0666;  // narrowed by the process's umask
    // O_NOFOLLOW refuses a symbolic link as the last path component. Without O_TRUNC, existing
    // content stays.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
        return err(last_system_error());
    }
    return File(fd);
}

}  // namespace morvel::platform
