/*
 * Decodes administration pages and the items in their lists. Each record has a table of keys whose
 * order numbers the slots, and a switch that reads the value of a slot into its field.
 * decode_wire_page starts from the reply text and hands each list slot to a page list function,
 * which runs the matching item reader over the array with the same reader, so values are consumed
 * in the order they arrive. A failed read comes back as a WireRead error through wire_assign.
 */
#include "app/wire/administration/administration_items.hpp"

#include <array>

#include "app/wire/record_reader.hpp"
#include "app/wire/recording.hpp"
#include "app/wire/resource_id_reader.hpp"

namespace morvel {

namespace {

// The flag beside a key tells whether it must be present. The order here fixes the slot numbers
// used in deserialize_managed_recording, so a key moved here must move there as well.
constexpr std::array<WireKey, 4> kRecordingKeys{{
    {"id", true},
    {"title", true},
    {"restricted", true},
    {"can_manage", true},
}};
constexpr WireRecordShape kRecordingShape{"ManagedRecording", kRecordingKeys};

// Only email may be missing; the field then stays none, the same result as an explicit null.
constexpr std::array<WireKey, 6> kMemberKeys{{
    {"principal_id", true},
    {"email", false},
    {"issuer", true},
    {"subject", true},
    {"active", true},
    {"can_manage", true},
}};
// The service names this record "Member", as it names a stream member (another record, with
// other keys); the decode messages use the service's name.
constexpr WireRecordShape kMemberShape{"Member", kMemberKeys};

// A grant needs nothing but its principal. A flag left out keeps its none, so {"principal_id":
// ..., "can_view": false} gives false for can_view and none for the other four.
constexpr std::array<WireKey, 6> kGrantKeys{{
    {"principal_id", true},
    {"can_publish", false},
    {"can_view", false},
    {"can_download", false},
    {"can_manage", false},
    {"can_present", false},
}};
constexpr WireRecordShape kGrantShape{"GrantWire", kGrantKeys};

// One table serves all page kinds, so the scope ids and the lists are optional and a page is
// accepted without the list its caller expects. Only has_more is demanded, which means that the
// caller has to check for its list.
constexpr std::array<WireKey, 11> kPageKeys{{
    {"organization_id", false},
    {"project_id", false},
    {"recording_id", false},
    {"revision", false},
    {"organizations", false},
    {"members", false},
    {"grants", false},
    {"recordings", false},
    {"events", false},
    {"has_more", true},
    {"next_after", false},
}};
constexpr WireRecordShape kPageShape{"WirePage", kPageKeys};

// Gives none for null and otherwise demands a string; a missing key never gets here, because no
// slot is read for it.
WireRead<std::optional<std::string>> read_optional_text(WireReader& reader) {
    return read_wire_nullable(reader, read_wire_string);
}

WireRead<std::optional<bool>> read_optional_flag(WireReader& reader) {
    return read_wire_nullable(reader, read_wire_bool);
}

// null, or a JSON array of items read by `read_item`.
template <class F>
auto read_page_list(WireReader& reader, F read_item) {
    // The null test wraps the whole list, not its items: null gives none, while an empty array
    // gives a list that is present and has no items. The callback holds read_item by reference,
    // which is sound because it runs within this call.
    return read_wire_nullable(reader,
                              [&](WireReader& r) { return deserialize_wire_list(r, read_item); });
}

}  // namespace

// The callback gets only the item and the slot, so it captures the reader. It has to consume
// exactly the value of its slot, since the reader stands at that value and the next key or array
// element follows it.
WireRead<ManagedRecording> deserialize_managed_recording(WireReader& reader) {
    return read_wire_struct<ManagedRecording>(
        reader, kRecordingShape, [&](ManagedRecording& item, std::size_t slot) {
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_resource_id(reader), item.id);
                case 1:
                    return wire_assign(read_wire_string(reader), item.title);
                case 2:
                    return wire_assign(read_wire_bool(reader), item.restricted);
                default:
                    return wire_assign(read_wire_bool(reader), item.can_manage);
            }
        });
}

// The two flags are read as plain booleans, while email alone goes through the nullable reader.
WireRead<OrganizationMember> deserialize_organization_member(WireReader& reader) {
    return read_wire_struct<OrganizationMember>(
        reader, kMemberShape, [&](OrganizationMember& item, std::size_t slot) {
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_resource_id(reader), item.principal_id);
                case 1:
                    return wire_assign(read_optional_text(reader), item.email);
                case 2:
                    return wire_assign(read_wire_string(reader), item.issuer);
                case 3:
                    return wire_assign(read_wire_string(reader), item.subject);
                case 4:
                    return wire_assign(read_wire_bool(reader), item.active);
                default:
                    return wire_assign(read_wire_bool(reader), item.can_manage);
            }
        });
}

// The five flags share one type, so a swapped case would still compile and silently give a
// principal the wrong permission; slots 1 to 5 must follow kGrantKeys.
WireRead<GrantWire> deserialize_grant_wire(WireReader& reader) {
    return read_wire_struct<GrantWire>(reader, kGrantShape, [&](GrantWire& item, std::size_t slot) {
        switch (slot) {
            case 0:
                return wire_assign(deserialize_resource_id(reader), item.principal_id);
            case 1:
                return wire_assign(read_optional_flag(reader), item.can_publish);
            case 2:
                return wire_assign(read_optional_flag(reader), item.can_view);
            case 3:
                return wire_assign(read_optional_flag(reader), item.can_download);
            case 4:
                return wire_assign(read_optional_flag(reader), item.can_manage);
            default:
                return wire_assign(read_optional_flag(reader), item.can_present);
        }
    });
}

// The item reader comes from the administration records, so an organization in a page is read by
// the same rules as one in a reply of its own.
WireRead<std::optional<std::vector<Organization>>> deserialize_page_organizations(
    WireReader& reader) {
    return read_page_list(reader, deserialize_organization);
}

WireRead<std::optional<std::vector<ManagedRecording>>> deserialize_page_recordings(
    WireReader& reader) {
    return read_page_list(reader, deserialize_managed_recording);
}

WireRead<std::optional<std::vector<OrganizationMember>>> deserialize_page_members(
    WireReader& reader) {
    return read_page_list(reader, deserialize_organization_member);
}

WireRead<std::optional<std::vector<GrantWire>>> deserialize_page_grants(WireReader& reader) {
    return read_page_list(reader, deserialize_grant_wire);
}

// Events are not matched against any key table here; each one is taken as a generic value, so an
// unknown event kind does not refuse the page.
WireRead<std::optional<std::vector<WireValue>>> deserialize_page_events(WireReader& reader) {
    return read_page_list(reader, deserialize_wire_value);
}

// Unlike the item readers, this one is given the body, and the callback receives the reader as an
// argument instead of capturing it.
WireRead<WirePage> decode_wire_page(std::string_view body) {
    return decode_wire_struct<WirePage>(
        body, kPageShape, [](WireReader& reader, WirePage& page, std::size_t slot) {
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_optional_resource_id(reader),
                                       page.organization_id);
                case 1:
                    return wire_assign(deserialize_optional_resource_id(reader), page.project_id);
                case 2:
                    return wire_assign(deserialize_optional_resource_id(reader), page.recording_id);
                case 3:
                    // The revision stays text at this stage, so a string that is no valid revision
                    // still decodes and is left to the later checks.
                    return wire_assign(read_optional_text(reader), page.revision);
                case 4:
                    // Slots 4 to 8 are the five lists in the order of kPageKeys: organizations,
                    // members, grants, recordings, events.
                    return wire_assign(deserialize_page_organizations(reader), page.organizations);
                case 5:
                    return wire_assign(deserialize_page_members(reader), page.members);
                case 6:
                    return wire_assign(deserialize_page_grants(reader), page.grants);
                case 7:
                    return wire_assign(deserialize_page_recordings(reader), page.recordings);
                case 8:
                    return wire_assign(deserialize_page_events(reader), page.events);
                case 9:
                    return wire_assign(read_wire_bool(reader), page.has_more);
                default:
                    return wire_assign(read_optional_text(reader), page.next_after);
            }
        });
}

}  // namespace morvel
