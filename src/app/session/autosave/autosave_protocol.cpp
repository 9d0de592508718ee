/*
 * Gives each failure kind a fixed title; the returned views point to string literals and never
 * expire.
 */
#include "app/session/autosave/autosave_protocol.hpp"

namespace morvel {

std::string_view autosave_failure_title(AutosaveFailureKind kind) {
    switch (kind) {
        case AutosaveFailureKind::FileUnavailable:
            return "Autosave file unavailable";
        case AutosaveFailureKind::WriteFailed:
            return "Autosave write failed";
        case AutosaveFailureKind::SyncFailed:
            return "Autosave sync failed";
        case AutosaveFailureKind::ExportFailed:
            return "Recovery export failed";
    }
    // Reached only when the value is none of the enumerators.
    return "Autosave write failed";
}

}  // namespace morvel
