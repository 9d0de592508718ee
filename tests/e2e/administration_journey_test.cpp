// Administration through the program's window against the test service. Alice, signed in at
// the shared OpenID provider in the window, manages the organization; Bob, a member without
// the manage right, signs in at the same provider outside it. The commands and the access
// actions are recorded while the frames draw, as the access screens record them, and every
// answer comes back through the frame's collaboration pump.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/administration/administration_results.hpp"
#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/service_endpoints.hpp"
#include "sign_in_program.hpp"

namespace morvel::testing {
namespace {

namespace cmd = collaboration_command;
using Kind = ServiceError::Kind;

// What a frame's screens record: collaboration commands and the members and access window's
// actions. The actions are handled after drawing as the main window's drain handles them (a
// review becomes the access editor's reviewed change, an error the account message), and
// dropped unread while the application closes.
struct Recorded {
    std::vector<CollaborationCommand> commands;
    std::vector<AdministrationAction> actions;

    void operator()(AppState& app) {
        for (CollaborationCommand& command : commands)
            app.frame.collaboration_commands.push_back(std::move(command));
        commands.clear();
        std::vector<AdministrationAction> queued = std::move(actions);
        actions.clear();
        if (app.monitor_set.window_closing)
            return;
        for (AdministrationAction& action : queued) {
            auto handled = handle_administration_action(app.administration,
                                                        app.collaboration_reads, std::move(action));
            if (!handled)
                set_account_message_from_service_error(app.collaboration_view, handled.error());
            else if (*handled)
                app.collaboration_view.reviewed_access_change = std::move(**handled);
        }
    }
};

Recorded command(CollaborationCommand command) {
    return Recorded{{std::move(command)}, {}};
}
Recorded action(AdministrationAction action) {
    Recorded recorded;
    recorded.actions.push_back(std::move(action));
    return recorded;
}

bool administration_idle(const AppState& app) {
    return !administration_busy(app.administration);
}

// The entry of a loaded page whose `id_of` is `id`, or null.
template <class Item, class IdOf>
const Item* listed(const std::optional<AdministrationPage<Item>>& page, IdOf id_of,
                   const std::string& id) {
    if (!page)
        return nullptr;
    const auto it = std::find_if(page->items.begin(), page->items.end(),
                                 [&](const Item& item) { return id_of(item) == id; });
    return it == page->items.end() ? nullptr : &*it;
}

const OrganizationMember* listed_member(const AppState& app, const std::string& principal_id) {
    return listed(app.administration.members_page,
                  [](const OrganizationMember& m) { return m.principal_id; }, principal_id);
}

const Organization* listed_organization(const AppState& app, const std::string& id) {
    return listed(app.administration.organizations_page,
                  [](const Organization& o) { return o.id; }, id);
}

std::size_t requests_to_service(const CollaborationService& service) {
    return service.request_log().size();
}

TEST(AdministrationJourney, AnOperatorPagesMembersChangesAccessAndCreatesAProject) {
    CollaborationService service(provider_tokens());
    const std::string issuer = IdentityProvider::shared().issuer();
    const std::string organization = service.add_organization("Acme");
    const auto add_member = [&](const std::string& subject, bool manager) {
        return service
            .control("POST", "administration/members",
                     {{"organization_id", organization}, {"issuer", issuer},
                      {"subject", subject}, {"can_manage", manager}})
            .body.at("principal_id")
            .get<std::string>();
    };
    const std::string alice = add_member("alice", true);
    const std::string bob = add_member("bob", false);
    // 70 members whose ids sort first: Alice and Bob are on the second page.
    ASSERT_EQ(service
                  .control("POST", "administration/member-batch",
                           {{"organization_id", organization}, {"issuer", issuer}, {"count", 70}})
                  .status,
              201);

    SignInProgram program;
    program.write_preferences(saved_self_hosted(service, true));
    program.start();
    ASSERT_TRUE(program.sign_in_from_account_menu()) << program.driver().text();
    ui::testing::FrameDriver& driver = program.driver();
    AppState& app = program.app();
    AdministrationState& state = app.administration;
    const auto in_frame = [&](Recorded recorded) {
        driver.frame(std::ref(recorded));
        ASSERT_TRUE(driver.run_until(administration_idle));
        ASSERT_FALSE(state.last_error) << format_service_error(*state.last_error);
    };

    // "Reload teams" loads the organizations; a project created there shows its notice and
    // loads them again.
    in_frame(command(cmd::RefreshAdministration{}));
    ASSERT_TRUE(listed_organization(app, organization));
    EXPECT_TRUE(listed_organization(app, organization)->can_manage);
    in_frame(command(cmd::TeamAction{cmd::CreateProject{organization, "Field rig"}}));
    EXPECT_EQ(state.notice, kProjectCreatedNotice);
    EXPECT_FALSE(state.team_error);
    ASSERT_TRUE(listed_organization(app, organization));
    const auto log = service.request_log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const nlohmann::json& entry) {
                                return entry["method"] == "POST" &&
                                       entry["target"] ==
                                           "/v1/organizations/" + organization + "/projects";
                            }),
              1);

    // The organization's members, then the next page.
    in_frame(command(cmd::RequestAdministrationPage{cmd::OrganizationMembersPage{organization}}));
    ASSERT_TRUE(state.members_page);
    EXPECT_EQ(state.members_page->items.size(), 64u);
    EXPECT_FALSE(listed_member(app, bob));
    in_frame(command(cmd::RequestAdministrationPage{cmd::NextAdministrationPage{}}));
    ASSERT_TRUE(listed_member(app, bob) && listed_member(app, alice));
    EXPECT_FALSE(state.members_page->next_after);
    const std::int64_t revision = state.grants_page.value().revision.value();

    // Bob is reviewed as a manager in one frame and the change applied in the next.
    in_frame(action({AdministrationAction::Review{bob, OrganizationMembership{true, true}}}));
    ASSERT_TRUE(app.collaboration_view.reviewed_access_change);
    const AccessChange reviewed = *app.collaboration_view.reviewed_access_change;
    EXPECT_EQ(reviewed.current, GrantPermissions(OrganizationMembership{true, false}));
    EXPECT_EQ(reviewed.expected_revision, static_cast<std::uint64_t>(revision));
    Recorded apply = action({AdministrationAction::Submit{
        std::move(*app.collaboration_view.reviewed_access_change)}});
    app.collaboration_view.reviewed_access_change.reset();
    in_frame(std::move(apply));
    ASSERT_TRUE(state.last_receipt);
    EXPECT_EQ(state.last_receipt->applied_revision, static_cast<std::uint64_t>(revision + 1));
    EXPECT_TRUE(state.last_receipt->changed);
    // The queued overview has loaded the first page again, at the new revision; Bob's entry
    // on the next page shows his new access.
    ASSERT_TRUE(state.members_page);
    EXPECT_FALSE(state.members_page->after);
    EXPECT_EQ(state.members_page->revision, revision + 1);
    in_frame(command(cmd::RequestAdministrationPage{cmd::NextAdministrationPage{}}));
    ASSERT_TRUE(listed_member(app, bob));
    EXPECT_TRUE(listed_member(app, bob)->can_manage);
    EXPECT_FALSE(app.collaboration_view.account_message);

    // Bob, outside the window, now manages the organization.
    {
        const SignedInPrincipal signed_in = service.sign_in("bob");
        const ServiceCall call =
            prepare_service_call(validate_service_origin(service.address()).value(),
                                 make_shared_access_token(signed_in.access_token).value(),
                                 make_cancel_flag())
                .value();
        const auto page = fetch_administration_page(call, {"v1", "organizations"}, std::nullopt);
        ASSERT_TRUE(page && page->organizations && page->organizations->size() == 1u);
        EXPECT_EQ(page->organizations->front().id, organization);
        EXPECT_TRUE(page->organizations->front().can_manage);
    }

    // The review made before the reload is stale: refused without a request.
    const std::size_t sent = requests_to_service(service);
    Recorded stale = action({AdministrationAction::Submit{reviewed}});
    driver.frame(std::ref(stale));
    EXPECT_EQ(app.collaboration_view.account_message,
              format_service_error(ServiceError::of(Kind::Conflict)));
    EXPECT_FALSE(state.worker);
    EXPECT_EQ(requests_to_service(service), sent);
    EXPECT_EQ(service.control("GET", "administration/mutation-ids").body["mutation_ids"].size(),
              1u);

    // Alice gives up her own manage right: the whole administration loads again, and the
    // organization is no longer hers to manage.
    in_frame(action({AdministrationAction::Review{alice, OrganizationMembership{true, false}}}));
    ASSERT_TRUE(app.collaboration_view.reviewed_access_change);
    apply = action({AdministrationAction::Submit{*app.collaboration_view.reviewed_access_change}});
    app.collaboration_view.reviewed_access_change.reset();
    in_frame(std::move(apply));
    ASSERT_TRUE(state.last_receipt);
    EXPECT_EQ(state.last_receipt->applied_revision, static_cast<std::uint64_t>(revision + 2));
    EXPECT_FALSE(state.page_scope);
    EXPECT_FALSE(state.members_page);
    ASSERT_TRUE(listed_organization(app, organization));
    EXPECT_FALSE(listed_organization(app, organization)->can_manage);

    // The window closes with a review and a refresh recorded in its last frame: neither is
    // carried out.
    const std::size_t before_close = requests_to_service(service);
    Recorded last = command(cmd::RefreshAdministration{});
    last.actions.push_back({AdministrationAction::Review{alice, OrganizationMembership{true, true}}});
    driver.draw_each_frame(std::ref(last));
    driver.close_window();
    driver.draw_each_frame({});
    EXPECT_TRUE(app.monitor_set.window_closing || driver.window_closed());
    EXPECT_TRUE(last.actions.empty() && last.commands.empty());  // recorded in that frame
    EXPECT_FALSE(state.worker);
    EXPECT_FALSE(app.collaboration_view.reviewed_access_change);
    EXPECT_EQ(requests_to_service(service), before_close);
}

}  // namespace
}  // namespace morvel::testing
