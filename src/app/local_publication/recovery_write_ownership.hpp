// RecoveryWriteOwnership: what the upload source worker holds while it writes a recovery
// copy. It is made when the worker reserves a fresh recovery file name, and is given up to
// reserve_recovery_journal (app/local_publication/recovery_copy.hpp), which closes its handles.
#pragma once

#include <filesystem>

#include "platform/file.hpp"

namespace morvel {

struct RecoveryWriteOwnership {
    std::filesystem::path journal_path;    // the recovery journal
    std::filesystem::path companion_path;  // carried into the read lease unchanged
    platform::File journal;                // open for writing
    platform::File sidecar;  // the journal path with ".lock" appended, exclusively locked
};

}  // namespace morvel
