// An application signed in to the test service, driven only by the collaboration pump: its
// local data folder lies under a temporary HOME, its reads, publish and download clients hold
// the principal's token, and the projects the test names are loaded.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/app_state.hpp"
#include "app/wire/principal.hpp"
#include "app/wire/project.hpp"
#include "collaboration/service_fixture.hpp"
#include "platform/temp_folder.hpp"

namespace morvel::testing {

// The principal behind the service's static token `index`, as the service reports it.
Principal principal_of(const CollaborationService& service, std::size_t index = 0);

// Signs `app` in as `principal`, the service's static principal `index`: the identity is
// signed in, and the reads, publish and download clients hold its token at the service's
// address, with `projects` loaded.
void sign_in_with_static_token(AppState& app, const CollaborationService& service,
                               std::size_t index, const Principal& principal,
                               std::vector<Project> projects);

struct SignedInApp {
    SignedInApp(const CollaborationService& service, std::vector<Project> projects,
                std::size_t index = 0);

    TempFolder home;
    AppState app;
    std::filesystem::path local_data;
    Principal principal;
    AccountBinding account;  // what sharing binds uploads to
};

// One test service for the tests of a suite, with a project that its static principal may
// publish to.
class PublishingServiceSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static Project publishing_project() { return {project, organization, "Bench", true}; }

    static CollaborationService* service;
    static std::string organization;
    static std::string project;
};

// Pumps collaboration frames until `done`, for at most `limit`.
bool pump_frames_until(AppState& app, const std::function<bool()>& done,
                       std::chrono::seconds limit = std::chrono::seconds(30));

}  // namespace morvel::testing
