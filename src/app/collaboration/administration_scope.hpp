// AdministrationScope: what an administration page or change addresses.
#pragma once

#include <cstdint>

#include "app/wire/resource_id.hpp"

namespace morvel {

struct AdministrationScope {
    enum class Kind : std::uint8_t {
        OrganizationMembers = 0,       // organization id
        ProjectGrants = 1,             // organization id, project id
        RecordingGrants = 2,           // organization id, project id, recording id
        RecordingPresenterGrants = 3,  // organization id, project id, recording id
    };

    Kind kind = Kind::OrganizationMembers;
    ResourceId organization_id;
    ResourceId project_id;    // empty for OrganizationMembers
    ResourceId recording_id;  // empty for OrganizationMembers and ProjectGrants

    static AdministrationScope organization(ResourceId organization_id) {
        return {Kind::OrganizationMembers, std::move(organization_id), {}, {}};
    }
    static AdministrationScope project(ResourceId organization_id, ResourceId project_id) {
        return {Kind::ProjectGrants, std::move(organization_id), std::move(project_id), {}};
    }
    static AdministrationScope recording(ResourceId organization_id, ResourceId project_id,
                                         ResourceId recording_id) {
        return {Kind::RecordingGrants, std::move(organization_id), std::move(project_id),
                std::move(recording_id)};
    }
    static AdministrationScope recording_presenters(ResourceId organization_id,
                                                    ResourceId project_id,
                                                    ResourceId recording_id) {
        return {Kind::RecordingPresenterGrants, std::move(organization_id), std::move(project_id),
                std::move(recording_id)};
    }

    // Equal kinds and every identifier of the kind equal byte for byte.
    friend bool operator==(const AdministrationScope&, const AdministrationScope&) = default;
};

}  // namespace morvel
