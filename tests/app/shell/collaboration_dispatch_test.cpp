/*
 * Sends batches of collaboration commands through dispatch_collaboration_command on a fresh
 * AppState, and checks both the message shown to the user and the state left behind. Two outcomes
 * are told apart: a refused command leaves its error in account_message, while a dropped one
 * leaves no message at all. The tests arrange collaboration_reads directly, so a refusal can be
 * traced to the one field that was set or left out.
 */
#include "app/shell/collaboration_dispatch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_state.hpp"

namespace morvel {
namespace {

namespace cmd = collaboration_command;

const Project kLab{"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210",
                   "Lab", true};

// Builds the expected text with the formatter itself, so a comparison pins the kind of error and
// not its wording.
std::string text_of(ServiceError::Kind kind) {
    return format_service_error(ServiceError::of(kind));
}

class CollaborationDispatch : public ::testing::Test {
protected:
    // Clears the message first, so whatever is there afterwards came from this batch. The whole
    // batch goes into one dispatch call, in the order given.
    void run(CollaborationCommands commands) {
        app.collaboration_view.account_message.reset();
        dispatch_collaboration_command(app, std::move(commands));
    }
    AppState app;
};

TEST_F(CollaborationDispatch, RefusedCommandsShowTheirErrorAndChangeNothing) {
    struct Case {
        const char* name;
        CollaborationCommand command;
        std::string message;
    };
    // The cases share one app, so each relies on those before it having changed nothing: the
    // refresh case gets its answer because no address has been set by then.
    const Case cases[] = {
        {"load more projects without projects", cmd::LoadMoreProjects{},
         text_of(ServiceError::Kind::Unavailable)},
        {"load more recordings of an unselected project", cmd::LoadMoreRecordings{kLab, "after"},
         text_of(ServiceError::Kind::Unavailable)},
        {"refresh without an address", cmd::RefreshProjects{},
         "Configure a collaboration service address."},
        {"address that is not https", cmd::ApplyServiceAddress{"http://example.test"},
         "Use an HTTPS service origin, or an HTTP loopback origin for the local service."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run({c.command});
        EXPECT_EQ(app.collaboration_view.account_message, c.message);
        EXPECT_FALSE(app.collaboration_reads.running_read.has_value());
        EXPECT_FALSE(app.collaboration_reads.service_address.has_value());
    }
}

// The project list is filled here, so the refusal comes from the has-more flag and not from
// missing projects as in the table above.
TEST_F(CollaborationDispatch, LoadMoreProjectsNeedsAPageThatSaidMore) {
    app.collaboration_reads.projects = {kLab};
    app.collaboration_reads.projects_has_more = false;
    run({cmd::LoadMoreProjects{}});
    EXPECT_EQ(app.collaboration_view.account_message, text_of(ServiceError::Kind::Unavailable));
}

TEST_F(CollaborationDispatch, SignOutThenRefreshAnswersSignInRequired) {
    // With an address in place, the refresh cannot stop at the missing-address refusal. It runs
    // after the sign-out of the same batch, finds the token gone and asks for a sign-in.
    app.collaboration_reads.service_address =
        validate_service_origin("https://service.example.test").value();
    app.collaboration_reads.access_token = make_shared_access_token("token").value();
    run({cmd::SignOut{}, cmd::RefreshProjects{}});
    EXPECT_EQ(app.collaboration_view.account_message, text_of(ServiceError::Kind::SignInRequired));
    EXPECT_EQ(app.collaboration_reads.access_token, nullptr);
}

TEST_F(CollaborationDispatch, NothingRunsWhileAnInstallAndCloseIsPending) {
    // The empty message matters as much as the unchanged address: a refresh that was refused, not
    // dropped, would have left an error.
    app.software_update.install_on_exit = true;
    app.collaboration_reads.projects = {kLab};
    run({cmd::ApplyServiceAddress{"https://service.example.test"}, cmd::SignOut{},
         cmd::LoadMoreProjects{}, cmd::RefreshProjects{}});
    EXPECT_FALSE(app.collaboration_view.account_message.has_value());
    EXPECT_FALSE(app.collaboration_reads.service_address.has_value());
    EXPECT_EQ(app.collaboration_reads.projects.size(), 1u);
}

TEST_F(CollaborationDispatch, AdministrationCommandsAreDroppedSilently) {
    app.collaboration_reads.projects = {kLab};
    run({cmd::OpenProjectAdministration{kLab.id, kLab.name, kLab.organization_id},
         cmd::OpenMembersAndAccess{}, cmd::RefreshAdministration{},
         cmd::RequestAdministrationPage{cmd::NextAdministrationPage{}},
         cmd::TeamAction{cmd::CreateOrganization{"Team"}}});
    EXPECT_FALSE(app.collaboration_view.account_message.has_value());
    // A fresh state starts at generation 0, so this shows that none of the commands moved it on.
    EXPECT_EQ(app.collaboration_reads.request_generation, 0u);
    EXPECT_EQ(app.collaboration_reads.projects.size(), 1u);
}

}  // namespace
}  // namespace morvel
