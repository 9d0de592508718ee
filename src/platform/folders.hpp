// The per-user folders of the product: configuration and local data.
//
// On this build the configuration folder is $XDG_CONFIG_HOME (or ~/.config) + /Morvel/config
// and the local data folder is $XDG_DATA_HOME (or ~/.local/share) + /Morvel/data. A variable
// that is empty or not an absolute path is ignored, as the XDG rules ask. When a folder
// cannot be named (no usable variable and no home), the lookup gives nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace morvel::platform {

struct UserFolders {
    std::filesystem::path configuration;  // …/Morvel/config
    std::filesystem::path local_data;     // …/Morvel/data
};

// Reads one environment variable; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The folder under the local data folder that holds the raw journals of captures.
inline std::filesystem::path captures_folder_of(const std::filesystem::path& local_data) {
    return local_data / "captures";
}

// The process's own environment.
std::optional<std::string> read_environment_variable(const char* name);

// Both folders, or nothing when either cannot be named. Nothing is created.
std::optional<UserFolders> find_user_folders(
    const EnvironmentLookup& environment = read_environment_variable);

}  // namespace morvel::platform
