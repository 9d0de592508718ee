// Replacing a file atomically, and opening a file that is created when missing.
#pragma once

#include <filesystem>

#include "platform/file.hpp"
#include "platform/system_error.hpp"
#include "support/result.hpp"

namespace morvel::platform {

// Gives the finished file at `from` the name `to`, replacing a file there in one step: a
// reader sees either the old file or the new one, never a mix. Both names must lie on the
// same file system.
Result<void, SystemError> replace_file(const std::filesystem::path& from,
                                       const std::filesystem::path& to);

// Opens the file for reading and writing, creating it empty when missing; an existing file
// keeps its bytes. A symbolic link as the last part of the path is refused.
Result<File, SystemError> open_or_create_file(const std::filesystem::path& path);

}  // namespace morvel::platform
