/*
 * Builds the target for resuming a publication from its saved catalog entry, checking the four
 * identifiers and the block count first, so a refusal never gives a partly filled target.
 */
#include "app/local_publication/publish_target.hpp"

#include <limits>

#include "app/wire/resource_id.hpp"
#include "support/hex.hpp"

namespace morvel {

Result<PublishTarget, std::string> saved_target_to_publish_target(const CatalogEntry& entry) {
    const SavedTarget& saved = entry.target;
    const std::string recording = encode_hex_lower(saved.identity.recording);
    const std::string stream = encode_hex_lower(saved.identity.stream);
    for (const std::string* id : {&saved.project, &saved.organization, &recording, &stream}) {
        if (auto parsed = parse_resource_id(*id); !parsed) {
            return err(std::string(resource_id_error_text(parsed.error())));
        }
    }
    // At the largest count the addition below would wrap to sequence 0.
    if (saved.first.blocks == std::numeric_limits<std::uint64_t>::max()) {
        return err(std::string(kSharingBoundaryExhaustedText));
    }
    PublishTarget target;
    target.project = saved.project;
    target.organization = saved.organization;
    target.project_name = saved.project_name;
    target.can_publish = true;
    target.recording = recording;
    target.stream = stream;
    target.title = saved.title;
    target.epoch = saved.identity.epoch;
    // The saved boundary counts the blocks before the first published one, and sequences start at
    // 1: 0 saved blocks give sequence 1, and 41 give 42.
    target.first_sequence = saved.first.blocks + 1;
    target.first_offset = saved.first.bytes;
    target.restricted = saved.restricted;
    return target;
}

}  // namespace morvel
