/*
 * Finds the user's configuration and data folders from environment variables read through a lookup
 * function passed in, trying each folder's own variable first and $HOME second, without touching
 * the disk.
 */
#include <cstdlib>

#include "platform/folders.hpp"

namespace morvel::platform {

namespace {

// The base folder named by `variable`, else `home_relative` under $HOME.
std::optional<std::filesystem::path> base_folder(const EnvironmentLookup& environment,
                                                 const char* variable, const char* home_relative) {
    // A relative or empty value counts as unset, and the search goes on to $HOME.
    if (auto value = environment(variable); value && !value->empty() && value->front() == '/') {
        return std::filesystem::path(*value);
    }
    if (auto home = environment("HOME"); home && !home->empty() && home->front() == '/') {
        return std::filesystem::path(*home) / home_relative;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

// With no usable $HOME, both variables must hold absolute paths; one folder alone gives nothing.
std::optional<UserFolders> find_user_folders(const EnvironmentLookup& environment) {
    auto config = base_folder(environment, "XDG_CONFIG_HOME", ".config");
    auto data = base_folder(environment, "XDG_DATA_HOME", ".local/share");
    if (!config || !data) {
        return std::nullopt;
    }
    return UserFolders{*config / "Morvel" / "config", *data / "Morvel" / "data"};
}

}  // namespace morvel::platform
