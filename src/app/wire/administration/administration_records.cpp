/*
 * Decodes organizations, projects, invitations, their two pages and the receipt of a change. Key
 * tables number the fields, and the read_..._field functions turn a slot number into a read of the
 * right type. The deserialize functions work at the cursor of a reader and can be nested in lists,
 * while the decode functions take a whole body and pass it to these or to a page shape of their
 * own. Errors travel back as WireRead results without being handled on the way.
 */
#include "app/wire/administration/administration_records.hpp"

#include <array>

#include "app/wire/decimal_coordinate.hpp"
#include "app/wire/record_reader.hpp"
#include "app/wire/recording.hpp"
#include "app/wire/resource_id_reader.hpp"

namespace morvel {

namespace {

// The order of the keys gives the slots of read_organization_field: id is 0, name is 1 and
// can_manage is 2.
constexpr std::array<WireKey, 3> kOrganizationKeys{{
    {"id", true},
    {"name", true},
    {"can_manage", true},
}};
constexpr WireRecordShape kOrganizationShape{"Organization", kOrganizationKeys};

// Since can_manage is last, an array of three values, id, organization_id and name, is complete.
// If the key or the fourth value is missing, the field keeps the value the record starts with.
constexpr std::array<WireKey, 4> kManagedProjectKeys{{
    {"id", true},
    {"organization_id", true},
    {"name", true},
    {"can_manage", false},
}};
// The array form may leave out can_manage.
constexpr WireRecordShape kManagedProjectShape{"ManagedProject", kManagedProjectKeys, false, 3};

// Being optional helps the middle keys only in the object form. Array values are matched by place,
// so an invitation without a project still has to write null for project_id and project_name;
// otherwise access would be read as the project. Only the eighth value can be dropped.
constexpr std::array<WireKey, 8> kInvitationKeys{{
    {"id", true},
    {"organization_id", true},
    {"organization_name", true},
    {"email", true},
    {"project_id", false},
    {"project_name", false},
    {"access", false},
    {"email_delivery", false},
}};
// The array form may leave out email_delivery.
constexpr WireRecordShape kInvitationShape{"Invitation", kInvitationKeys, false, 7};

// Both pages are named "Response" in their shapes, so a decode message that names the record does
// not tell them apart.
constexpr std::array<WireKey, 2> kProjectsPageKeys{{{"projects", true}, {"has_more", true}}};
constexpr WireRecordShape kProjectsPageShape{"Response", kProjectsPageKeys};

// In the array form next_after must hold its place, as null when there is none; the shortest array
// has three values, for example an empty list, false and null.
constexpr std::array<WireKey, 4> kInvitationsPageKeys{{
    {"invitations", true},
    {"has_more", true},
    {"next_after", false},
    {"email_enabled", false},
}};
// The array form may leave out email_enabled.
constexpr WireRecordShape kInvitationsPageShape{"Response", kInvitationsPageKeys, false, 3};

// All three keys are required, so a receipt that leaves out its revision is refused rather than
// taken as unchanged.
constexpr std::array<WireKey, 3> kAppliedKeys{{
    {"mutation_id", true},
    {"applied_revision", true},
    {"changed", true},
}};
constexpr WireRecordShape kAppliedShape{"Applied", kAppliedKeys};

WireRead<Unit> read_organization_field(WireReader& reader, Organization& record, std::size_t slot) {
    switch (slot) {
        case 0:
            return wire_assign(deserialize_resource_id(reader), record.id);
        case 1:
            return wire_assign(read_wire_string(reader), record.name);
        default:
            return wire_assign(read_wire_bool(reader), record.can_manage);
    }
}

// Both ids have the same type, so exchanging slots 0 and 1 would compile and mix up the project
// with its organization.
WireRead<Unit> read_managed_project_field(WireReader& reader, ManagedProject& record,
                                          std::size_t slot) {
    switch (slot) {
        case 0:
            return wire_assign(deserialize_resource_id(reader), record.id);
        case 1:
            return wire_assign(deserialize_resource_id(reader), record.organization_id);
        case 2:
            return wire_assign(read_wire_string(reader), record.name);
        default:
            return wire_assign(read_wire_bool(reader), record.can_manage);
    }
}

WireRead<Unit> read_invitation_field(WireReader& reader, ProjectInvitation& record,
                                     std::size_t slot) {
    switch (slot) {
        case 0:
            return wire_assign(deserialize_resource_id(reader), record.id);
        case 1:
            return wire_assign(deserialize_resource_id(reader), record.organization_id);
        case 2:
            return wire_assign(read_wire_string(reader), record.organization_name);
        case 3:
            return wire_assign(read_wire_string(reader), record.email);
        // The project id and name may each be null and are read independently; nothing here
        // demands that both are given or both are none.
        case 4:
            return wire_assign(deserialize_optional_resource_id(reader), record.project_id);
        case 5:
            return wire_assign(read_wire_nullable(reader, read_wire_string), record.project_name);
        case 6:
            return wire_assign(deserialize_access_level(reader), record.access);
        // Slot 7. If the value was left out, this is not called and the record keeps its initial
        // email_delivery.
        default:
            return wire_assign(deserialize_email_delivery(reader), record.email_delivery);
    }
}

}  // namespace

// The callback captures the reader because the struct reader passes only the record and the slot;
// the field function then reads from the same cursor.
WireRead<Organization> deserialize_organization(WireReader& reader) {
    return read_wire_struct<Organization>(reader, kOrganizationShape,
                                          [&](Organization& record, std::size_t slot) {
                                              return read_organization_field(reader, record, slot);
                                          });
}

WireRead<ManagedProject> deserialize_managed_project(WireReader& reader) {
    return read_wire_struct<ManagedProject>(
        reader, kManagedProjectShape, [&](ManagedProject& record, std::size_t slot) {
            return read_managed_project_field(reader, record, slot);
        });
}

WireRead<ProjectInvitation> deserialize_project_invitation(WireReader& reader) {
    return read_wire_struct<ProjectInvitation>(
        reader, kInvitationShape, [&](ProjectInvitation& record, std::size_t slot) {
            return read_invitation_field(reader, record, slot);
        });
}

// Reads a plain array, with no null test around it, unlike the lists of WirePage: here the list is
// a required part of the page.
WireRead<std::vector<ManagedProject>> deserialize_managed_project_list(WireReader& reader) {
    return deserialize_wire_list(reader, deserialize_managed_project);
}

WireRead<std::vector<ProjectInvitation>> deserialize_project_invitation_list(WireReader& reader) {
    return deserialize_wire_list(reader, deserialize_project_invitation);
}

// Passes the cursor form to the reply decoder, so a single organization and one inside a list
// follow the same rules.
WireRead<Organization> decode_organization(std::string_view body) {
    return decode_wire_reply(body, deserialize_organization);
}

WireRead<ManagedProject> decode_managed_project(std::string_view body) {
    return decode_wire_reply(body, deserialize_managed_project);
}

WireRead<ProjectInvitation> decode_project_invitation(std::string_view body) {
    return decode_wire_reply(body, deserialize_project_invitation);
}

// The two slots follow kProjectsPageKeys: 0 is the list and the other is has_more. One project
// that cannot be read fails the whole page, as the list read then returns an error instead of a
// shorter list.
WireRead<ManagedProjectsPage> decode_managed_projects_page(std::string_view body) {
    return decode_wire_struct<ManagedProjectsPage>(
        body, kProjectsPageShape,
        [](WireReader& reader, ManagedProjectsPage& page, std::size_t slot) {
            if (slot == 0) {
                return wire_assign(deserialize_managed_project_list(reader), page.projects);
            }
            return wire_assign(read_wire_bool(reader), page.has_more);
        });
}

WireRead<ProjectInvitationsPage> decode_project_invitations_page(std::string_view body) {
    return decode_wire_struct<ProjectInvitationsPage>(
        body, kInvitationsPageShape,
        [](WireReader& reader, ProjectInvitationsPage& page, std::size_t slot) {
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_project_invitation_list(reader),
                                       page.invitations);
                case 1:
                    return wire_assign(read_wire_bool(reader), page.has_more);
                case 2:
                    // The cursor for the next page is read as a resource id here, while WirePage
                    // keeps its next_after as text; the two are not interchangeable.
                    return wire_assign(deserialize_optional_resource_id(reader), page.next_after);
                default:
                    return wire_assign(read_wire_bool(reader), page.email_enabled);
            }
        });
}

// The receipt carries the id of the mutation, which lets a caller match it with its request; that
// comparison is not made here.
WireRead<Applied> decode_applied(std::string_view body) {
    return decode_wire_struct<Applied>(
        body, kAppliedShape, [](WireReader& reader, Applied& receipt, std::size_t slot) {
            switch (slot) {
                case 0:
                    return wire_assign(deserialize_resource_id(reader), receipt.mutation_id);
                case 1:
                    // The revision goes through the decimal coordinate reader, so text that it
                    // refuses fails the whole receipt, unlike the revision of a WirePage, which is
                    // kept as received.
                    return wire_assign(deserialize_decimal_coordinate(reader),
                                       receipt.applied_revision);
                default:
                    return wire_assign(read_wire_bool(reader), receipt.changed);
            }
        });
}

}  // namespace morvel
