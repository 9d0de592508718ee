// The text-log path that autosave writes to when the operator has chosen none.
#pragma once

#include <filesystem>
#include <optional>

namespace morvel {

// The folder joined with "Morvel.log"; without a folder, "Morvel.log" in the operator's
// documents folder; without that either, the bare "Morvel.log".
std::filesystem::path autosave_log_path(const std::optional<std::filesystem::path>& folder,
                                        const std::optional<std::filesystem::path>& documents);

}  // namespace morvel
