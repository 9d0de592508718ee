/*
 * Signs an application in to the test service with a static token, with no browser and no sign-in
 * worker involved. The principal is read from the service's own "me" route, and then its identity,
 * the token and the validated address are written straight into the identity, read, publish and
 * download state. SignedInApp does this while it is constructed, after pointing HOME at a
 * temporary folder, and takes its upload binding from the finished state. The suite fixture shares
 * one service among its tests, and the pump loop drives frames until a condition holds.
 */
#include "collaboration/signed_in_app.hpp"

#include <thread>
#include <variant>

#include "app/collaboration/service_transport.hpp"
#include "app/shell/collaboration/collaboration_pump.hpp"
#include "app/shell/collaboration/collaboration_sharing.hpp"
#include "platform/folders.hpp"

namespace morvel::testing {

Principal principal_of(const CollaborationService& service, std::size_t index) {
    auto address = validate_service_origin(service.address()).value();
    auto call = prepare_service_call(
        address, make_shared_access_token(service.static_token(index)).value(), make_cancel_flag());
    return send_get_request(call.value(), {"v1", "me"}, {}, decode_principal).value();
}

void sign_in_with_static_token(AppState& app, const CollaborationService& service,
                               std::size_t index, const Principal& principal,
                               std::vector<Project> projects) {
    const SharedAccessToken token = make_shared_access_token(service.static_token(index)).value();
    const auto address = validate_service_origin(service.address()).value();
    app.identity.settings = IdentitySettings{principal.issuer, "client", {}};
    app.identity.status.kind = SignInStatus::Kind::SignedIn;
    app.identity.status.identity.issuer = principal.issuer;
    app.identity.status.identity.subject = principal.subject;
    auto& reads = app.collaboration_reads;
    reads.service_address = address;
    reads.sign_in_credential = token;
    reads.principal = principal;
    reads.loaded_projects = std::move(projects);
    app.publish_request.service_address = address;
    app.publish_request.session = PublishSession{token, nullptr};
    app.download_request.service_address = address;
    EXPECT_TRUE(install_download_access_token(app.download_request, service.static_token(index)));
}

SignedInApp::SignedInApp(const CollaborationService& service, std::vector<Project> projects,
                         std::size_t index)
    : principal(principal_of(service, index)) {
    // Answers for HOME alone, so no other variable of the machine running the test reaches the
    // folder lookup. The path is captured by value and does not depend on the object's address.
    app.capture_system.environment = [root = home.path().string()](const char* name) {
        return std::string_view(name) == "HOME" ? std::optional<std::string>(root) : std::nullopt;
    };
    local_data = platform::find_user_folders(app.capture_system.environment)->local_data;

    sign_in_with_static_token(app, service, index, principal, std::move(projects));
    // Must follow the sign-in: the call yields a binding only when sharing is possible, and
    // std::get throws if it holds an error instead.
    account = std::get<AccountBinding>(sharing_precondition_error(app));
}

CollaborationService* PublishingServiceSuite::service = nullptr;
std::string PublishingServiceSuite::organization;
std::string PublishingServiceSuite::project;

void PublishingServiceSuite::SetUpTestSuite() {
    service = new CollaborationService();
    const auto& me = service->static_principal();
    organization = service->add_organization();
    // The static principal is listed as publisher by issuer and subject, which is what lets its
    // token publish here.
    project =
        service->add_project({{"organization_id", organization},
                              {"publishers", {{{"issuer", me.issuer}, {"subject", me.subject}}}}});
}

void PublishingServiceSuite::TearDownTestSuite() {
    delete service;
    service = nullptr;
}

bool pump_frames_until(AppState& app, const std::function<bool()>& done,
                       std::chrono::seconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
        // The frame runs before the condition is checked, so a condition that already holds still
        // gets one frame.
        pump_collaboration_client(app);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace morvel::testing
