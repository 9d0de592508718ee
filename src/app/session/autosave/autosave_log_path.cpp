/*
 * Takes the first optional folder that holds a value, even an empty path, which then gives the
 * bare file name, relative to the working directory.
 */
#include "app/session/autosave/autosave_log_path.hpp"

#include "support/text_helpers.hpp"

namespace morvel {

std::filesystem::path autosave_log_path(const std::optional<std::filesystem::path>& folder,
                                        const std::optional<std::filesystem::path>& documents) {
    if (folder) {
        return *folder / kDefaultLogFileName;
    }
    if (documents) {
        return *documents / kDefaultLogFileName;
    }
    return kDefaultLogFileName;
}

}  // namespace morvel
