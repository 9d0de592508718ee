// The test service of the live-sharing benchmarks: a sharer and a teammate (Bob) as static
// principals, and one project the sharer publishes into.
#pragma once

#include <string>

#include "app/collaboration/service_endpoints.hpp"
#include "collaboration/service_fixture.hpp"
#include "e2e/static_sign_in.hpp"

namespace morvel::bench {

struct SharingService {
    SharingService() : service(options()) {
        me = fetch_principal(testing::service_call(service, 0)).value();
        bob = fetch_principal(testing::service_call(service, 1)).value();
        organization = service.add_organization();
        project = service.add_project(
            {{"organization_id", organization},
             {"publishers", {{{"issuer", me.issuer}, {"subject", me.subject}}}}});
    }

    static testing::ServiceOptions options() {
        testing::ServiceOptions o;
        o.static_principals = {{"https://static-issuer.morvel.test", "sharer"},
                               {"https://static-issuer.morvel.test", "bob"}};
        return o;
    }

    testing::CollaborationService service;
    Principal me;
    Principal bob;
    std::string organization;
    std::string project;
};

}  // namespace morvel::bench
