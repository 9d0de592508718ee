// Whether a path names its folder from the root of a file system, without a current folder
// or current drive to complete it.
#pragma once

#include <filesystem>
#include <string_view>

namespace morvel::platform {

// Absolute on this system: on this build a path that begins with "/".
bool is_absolute_path(const std::filesystem::path& path);

// Absolute under the Windows path rules: a drive letter followed by a root separator
// ("C:\", "C:/"), a network share ("\\server\share") or a verbatim or device path ("\\?\",
// "\\.\"). A path without such a prefix, one that begins with a single separator ("\logs")
// and a drive letter without a root separator ("C:logs") are not absolute.
bool is_absolute_windows_path(std::string_view path);

}  // namespace morvel::platform
