// ActivityExport: one authorized filtered export of a recording's loaded records, as an
// organization's activity reports it. It is read from a value that was parsed before (the
// value of one activity event's `export`), not from the reply text.
#pragma once

#include <optional>
#include <string>

#include "app/wire/resource_id.hpp"
#include "app/wire/wire_reader.hpp"
#include "app/wire/wire_value.hpp"

namespace morvel {

// Fields in declared order; all nine are required. The epoch, the two sequences and the two
// counts are kept exactly as the service wrote them: any JSON string is accepted, a number is
// refused.
struct ActivityExport {
    ResourceId operation_id;
    std::string phase;
    ResourceId stream_id;
    std::string epoch;
    std::string parser_version;
    std::string first_loaded_record_sequence;
    std::string last_loaded_record_sequence;
    std::string loaded_record_count;
    std::string record_count;

    friend bool operator==(const ActivityExport&, const ActivityExport&) = default;
};

// null as none; an object (keys in any order, undeclared keys ignored, a declared key twice
// refused) or an array of the nine values in declared order as the record; anything else,
// and null or another type in any field, refuses.
WireRead<std::optional<ActivityExport>> deserialize_activity_export(WireValueRef value);

}  // namespace morvel
