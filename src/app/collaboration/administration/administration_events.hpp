// The events of an organization's audit and activity pages, read from the parsed values that
// the page kept, and the rules that every event must meet before its page is accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/collaboration/service_error.hpp"
#include "app/wire/administration/activity_export.hpp"
#include "app/wire/resource_id.hpp"
#include "app/wire/wire_value.hpp"
#include "support/result.hpp"

namespace morvel {

// One change of a member's or a grant's permissions. `before` and `after` are kept whole, as
// nodes of the event's own value.
struct AuditEvent {
    ResourceId mutation_id;
    std::uint64_t revision = 0;  // the event's place in the audit log
    std::uint64_t occurred_unix_micros = 0;
    ResourceId actor_principal_id;
    std::string target_kind;
    ResourceId target_id;
    ResourceId subject_principal_id;

    WireValue source;
    std::uint32_t before_node = 0;
    std::uint32_t after_node = 0;

    WireValueRef before() const { return WireValueRef(source, before_node); }
    WireValueRef after() const { return WireValueRef(source, after_node); }
    // The two states as compact JSON in the service's key order, written once when the event
    // is read.
    std::string before_json;
    std::string after_json;

    friend bool operator==(const AuditEvent&, const AuditEvent&) = default;
};

// One recorded action on a recording of the organization. The decimal texts are kept as
// received; the rules check their form.
struct ActivityEvent {
    ResourceId event_id;
    std::uint64_t sequence = 0;  // the event's place in the activity log
    std::uint64_t occurred_unix_micros = 0;
    ResourceId actor_principal_id;
    ResourceId recording_id;
    std::string event_kind;
    std::optional<ResourceId> download_id;
    std::optional<std::string> ordinal;
    std::optional<std::string> through_ordinal;
    std::optional<std::string> total_bytes;
    std::optional<bool> complete;
    std::optional<bool> clean;
    std::optional<std::string> expires_unix_seconds;
    std::optional<ActivityExport> exported;  // the event's `export`

    friend bool operator==(const ActivityEvent&, const ActivityEvent&) = default;
};

// Every event read (object or positional array; a repeated key refused, unknown keys of the
// object form skipped), then every event checked against its rules, in page order. The first
// failure refuses the whole page with the administration page text.
Result<std::vector<AuditEvent>, ServiceError> read_audit_events(std::vector<WireValue> values);
Result<std::vector<ActivityEvent>, ServiceError> read_activity_events(
    std::vector<WireValue> values);

}  // namespace morvel
