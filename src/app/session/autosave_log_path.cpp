/*
 * Picks where the autosave log goes: the given folder first, then the documents folder, and
 * otherwise a bare relative file name.
 */
#include "app/session/autosave_log_path.hpp"

namespace morvel {

std::filesystem::path autosave_log_path(const std::optional<std::filesystem::path>& folder,
                                        const std::optional<std::filesystem::path>& documents) {
    if (folder) {
        return *folder / "Morvel.log";
    }
    if (documents) {
        return *documents / "Morvel.log";
    }
    return "Morvel.log";
}

}  // namespace morvel
