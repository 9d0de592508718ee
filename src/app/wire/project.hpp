// Project and Projects: a project that the signed-in principal can see, and one page of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/wire/resource_id.hpp"
#include "app/wire/wire_reader.hpp"

namespace morvel {

// Fields in the service's declared order.
struct Project {
    ResourceId id;
    ResourceId organization_id;
    std::string name;
    bool can_publish = false;  // false when the key is missing or the array form ends early

    friend bool operator==(const Project&, const Project&) = default;
};

struct Projects {
    std::vector<Project> projects;
    bool has_more = false;

    friend bool operator==(const Projects&, const Projects&) = default;
};

// One Project at the cursor: an object, or an array of its first three or all four values.
WireRead<Project> read_project(WireReader& reader);
// A JSON array of projects.
WireRead<std::vector<Project>> deserialize_project_list(WireReader& reader);
// A whole reply body as one Projects page.
WireRead<Projects> decode_projects_page(std::string_view body);

}  // namespace morvel
