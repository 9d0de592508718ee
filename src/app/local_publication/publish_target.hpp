// PublishTarget: where one publication goes on the collaboration service and which part of its
// journal it covers. Built once when the publication starts or is resumed, then kept unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "app/local_publication/catalog_entry.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr char kSharingBoundaryExhaustedText[] = "Sharing boundary exhausted.";

struct PublishTarget {
    std::string project;       // ResourceId
    std::string organization;  // ResourceId
    std::string project_name;
    bool can_publish = false;
    // A publication: the journal's recording identity as 32 lower-case hex digits. A live
    // share: the live share's recording id on the service.
    std::string recording;
    std::string stream;  // the journal's stream identity as 32 lower-case hex digits
    std::string title;
    std::uint64_t epoch = 0;
    std::uint64_t first_sequence = 0;  // journal sequence of the first published block
    std::uint64_t first_offset = 0;    // byte offset of the first published block
    bool restricted = false;

    friend bool operator==(const PublishTarget&, const PublishTarget&) = default;
};

// The target of a saved publication, for resuming it, or the sentence that refuses it.
Result<PublishTarget, std::string> saved_target_to_publish_target(const CatalogEntry& entry);

}  // namespace morvel
