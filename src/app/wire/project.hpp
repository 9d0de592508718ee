// Project and Projects: a project that the signed-in principal can see, and one page of them.
#pragma once

#include <string>
#include <vector>

#include "app/wire/resource_id.hpp"

namespace morvel {

// Fields in the service's declared order.
struct Project {
    ResourceId id;
    ResourceId organization_id;
    std::string name;
    bool can_publish = false;

    friend bool operator==(const Project&, const Project&) = default;
};

struct Projects {
    std::vector<Project> projects;
    bool has_more = false;

    friend bool operator==(const Projects&, const Projects&) = default;
};

}  // namespace morvel
