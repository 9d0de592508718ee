/*
 * Moves the parts of a reconciled upload into a fresh controller state, with the catalog worker,
 * account and entry grouped in one link. Fields that are not assigned here keep their defaults.
 */
#include "app/collaboration/publishing/resumed_publication.hpp"

#include <utility>

namespace morvel {

PublicationControllerState resumed_publication(ResumedUpload resumed) {
    PublicationControllerState p;
    p.journal = std::move(resumed.status);
    p.reader = std::move(resumed.reader);
    p.final_manifest = std::move(resumed.final_hash);
    PublicationCatalogLink link;
    link.worker = std::move(resumed.catalog);
    link.account = std::move(resumed.account);
    link.current = std::move(resumed.entry);
    p.catalog = std::move(link);
    p.target = std::move(resumed.target);
    p.identity = resumed.identity;
    p.acknowledged = resumed.acknowledged;
    p.first = resumed.first;
    p.next_ordinal = resumed.next_ordinal;
    p.sealed = resumed.sealed;
    p.registered = resumed.registered;
    // The parameter is owned by this call, so a source left in it would be destroyed on return.
    p.held_source = std::move(resumed.source);
    return p;
}

}  // namespace morvel
