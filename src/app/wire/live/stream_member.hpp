// StreamMember: a member of a project who can receive a live share, an element of a stream
// members page.
#pragma once

#include <string>
#include <vector>

#include "app/wire/resource_id.hpp"
#include "app/wire/wire_reader.hpp"

namespace morvel {

// Fields in declared order.
struct StreamMember {
    ResourceId principal_id;
    std::string display_name;

    friend bool operator==(const StreamMember&, const StreamMember&) = default;
};

// One member at the cursor, object or array form, and a JSON array of them.
WireRead<StreamMember> read_stream_member(WireReader& reader);
WireRead<std::vector<StreamMember>> deserialize_stream_member_list(WireReader& reader);

}  // namespace morvel
