// The operator's documents folder.
//
// On this build: the XDG_DOCUMENTS_DIR entry of user-dirs.dirs in the configuration folder
// ($XDG_CONFIG_HOME, or ~/.config), a quoted path that is absolute or starts with "$HOME",
// when that is a folder; else ~/Documents when that is a folder; else the home folder, as the
// desktop's user-dirs lookup answers; nothing only without a home. Nothing is created. The
// file is read only up to a bound; a larger or unreadable file counts as having no entry.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/folders.hpp"

namespace morvel::platform {

// The most bytes of user-dirs.dirs that are read.
inline constexpr std::size_t kUserDirsFileLimit = 65'536;

// The documents entry of a user-dirs.dirs text, resolved against the home folder; nothing
// when the text has no usable entry.
std::optional<std::filesystem::path> documents_entry_of_user_dirs(
    std::string_view text, const std::optional<std::filesystem::path>& home);

std::optional<std::filesystem::path> find_documents_folder(
    const EnvironmentLookup& environment = read_environment_variable);

}  // namespace morvel::platform
