/*
 * Reads projects out of JSON replies by pairing tables of declared keys with code that fills the
 * struct field for a slot number. decode_projects_page starts from a whole body and hands slot 0
 * to deserialize_project_list, which reads its elements with read_project. A slot is an index into
 * a key table, so the order of a table and the cases that serve it must change together.
 */
#include "app/wire/project.hpp"

#include <array>

#include "app/wire/record_reader.hpp"
#include "app/wire/resource_id_reader.hpp"

namespace morvel {

namespace {

constexpr std::array<WireKey, 4> kProjectKeys{{
    {"id", true},
    {"organization_id", true},
    {"name", true},
    {"can_publish", false},
}};
// The array form may leave out can_publish.
constexpr WireRecordShape kProjectShape{"Project", kProjectKeys, false, 3};

constexpr std::array<WireKey, 2> kProjectsKeys{{{"projects", true}, {"has_more", true}}};
constexpr WireRecordShape kProjectsShape{"Projects", kProjectsKeys};

// Slots follow kProjectKeys, so 1 is organization_id and 2 is name. The default case serves slot
// 3; a fifth key in the table would also land in can_publish unless it got a case of its own.
WireRead<Unit> read_project_field(WireReader& reader, Project& project, std::size_t slot) {
    switch (slot) {
        case 0:
            return wire_assign(deserialize_resource_id(reader), project.id);
        case 1:
            return wire_assign(deserialize_resource_id(reader), project.organization_id);
        case 2:
            return wire_assign(read_wire_string(reader), project.name);
        default:
            return wire_assign(read_wire_bool(reader), project.can_publish);
    }
}

}  // namespace

WireRead<Project> read_project(WireReader& reader) {
    return read_wire_struct<Project>(reader, kProjectShape,
                                     [&](Project& project, std::size_t slot) {
                                         return read_project_field(reader, project, slot);
                                     });
}

WireRead<std::vector<Project>> deserialize_project_list(WireReader& reader) {
    return deserialize_wire_list(reader, read_project);
}

WireRead<Projects> decode_projects_page(std::string_view body) {
    return decode_wire_struct<Projects>(
        body, kProjectsShape, [](WireReader& reader, Projects& page, std::size_t slot) {
            if (slot == 0) {
                return wire_assign(deserialize_project_list(reader), page.projects);
            }
            return wire_assign(read_wire_bool(reader), page.has_more);
        });
}

}  // namespace morvel
