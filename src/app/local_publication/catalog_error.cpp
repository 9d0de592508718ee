/*
 * Turns a catalog error into the operator's sentence: the kind selects a fixed text or the stored
 * detail, prefixed for system and database failures.
 */
#include "app/local_publication/catalog_error.hpp"
#include "support/text_helpers.hpp"

namespace morvel {

std::string format_catalog_error(const CatalogError& error) {
    using Kind = CatalogError::Kind;
    switch (error.kind) {
        case Kind::Message:
            return error.detail;
        case Kind::Storage:
            return as_sentence("Publication catalog storage failed: " + error.detail);
        case Kind::Transaction:
            // The stored detail must stay without this prefix, since is_busy compares it with
            // SQLite's own busy text.
            return as_sentence("Publication catalog transaction failed: " + error.detail);
        case Kind::Conflict:
            return "Saved publication changed or conflicts with its previous checkpoint. Reload "
                   "before resuming.";
        case Kind::Busy:
            return "Another instance owns this upload, or the catalog worker is busy.";
        case Kind::StorageLimit:
            return "Publication metadata reached its storage limit. Original capture files are "
                   "preserved.";
        case Kind::WorkerStopped:
            return "Publication catalog worker has stopped. No upload was admitted.";
    }
    // Reached only by a value outside the enumerators; with no default label, compilers can warn
    // about an unhandled new kind.
    return error.detail;
}

}  // namespace morvel
