// The administration page: one page record for every paged administration list
// (organizations, members, grants, project recordings, audit and activity events), with the
// items of those lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/wire/administration/administration_records.hpp"
#include "app/wire/resource_id.hpp"
#include "app/wire/wire_reader.hpp"
#include "app/wire/wire_value.hpp"

namespace morvel {

// Fields of every record in the service's declared order.
struct ManagedRecording {
    ResourceId id;
    std::string title;
    bool restricted = false;
    bool can_manage = false;

    friend bool operator==(const ManagedRecording&, const ManagedRecording&) = default;
};

struct OrganizationMember {
    ResourceId principal_id;
    std::optional<std::string> email;
    std::string issuer;
    std::string subject;
    bool active = false;
    bool can_manage = false;

    friend bool operator==(const OrganizationMember&, const OrganizationMember&) = default;
};

// One principal's access flags in a scope. Each flag is true, false or none (the service said
// nothing); none is never read as false.
struct GrantWire {
    ResourceId principal_id;
    std::optional<bool> can_publish;
    std::optional<bool> can_view;
    std::optional<bool> can_download;
    std::optional<bool> can_manage;
    std::optional<bool> can_present;

    friend bool operator==(const GrantWire&, const GrantWire&) = default;
};

// Every key but has_more is absent both when missing and when null. A page kind reads one of
// the lists; revision and next_after are kept as the texts received, for the page checks.
struct WirePage {
    std::optional<ResourceId> organization_id;
    std::optional<ResourceId> project_id;
    std::optional<ResourceId> recording_id;
    std::optional<std::string> revision;
    std::optional<std::vector<Organization>> organizations;
    std::optional<std::vector<OrganizationMember>> members;
    std::optional<std::vector<GrantWire>> grants;
    std::optional<std::vector<ManagedRecording>> recordings;
    // Audit or activity events, kept as parsed values to be read as events afterwards. An
    // object that repeats a key keeps every member in the order received, so the event reader
    // sees both and decides.
    std::optional<std::vector<WireValue>> events;
    bool has_more = false;
    std::optional<std::string> next_after;

    friend bool operator==(const WirePage&, const WirePage&) = default;
};

// One item at the cursor, in object or array form (every value present in the array form).
WireRead<ManagedRecording> deserialize_managed_recording(WireReader& reader);
WireRead<OrganizationMember> deserialize_organization_member(WireReader& reader);
WireRead<GrantWire> deserialize_grant_wire(WireReader& reader);

// The list fields of the page: null is none, an array is the list in reply order. Each array
// and each event's nested array or object takes a level of the reply's nesting budget.
WireRead<std::optional<std::vector<Organization>>> deserialize_page_organizations(
    WireReader& reader);
WireRead<std::optional<std::vector<ManagedRecording>>> deserialize_page_recordings(
    WireReader& reader);
WireRead<std::optional<std::vector<OrganizationMember>>> deserialize_page_members(
    WireReader& reader);
WireRead<std::optional<std::vector<GrantWire>>> deserialize_page_grants(WireReader& reader);
WireRead<std::optional<std::vector<WireValue>>> deserialize_page_events(WireReader& reader);

// A whole reply body as one page.
WireRead<WirePage> decode_wire_page(std::string_view body);

}  // namespace morvel
