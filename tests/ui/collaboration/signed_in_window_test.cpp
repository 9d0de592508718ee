// The signed-in window fixture itself: a sign-in through the window's controls that leaves no
// token behind, and the seeding, teammate and reset that the collaboration screens' tests
// stand on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "e2e/sign_in_program.hpp"
#include "ui/collaboration/signed_in_window.hpp"

namespace morvel::testing {
namespace {

// Every regular file under `folder` whose bytes hold `needle`; `scanned` counts the files.
std::vector<std::filesystem::path> files_holding(const std::filesystem::path& folder,
                                                 const std::string& needle, int& scanned) {
    // Matches are collected in the order the directory iterator gives them, which the standard
    // leaves unspecified, so a caller may compare the result with an empty list but should not
    // rely on the order of several paths.
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        // The count is added to whatever the caller passes in and is not reset here, so the caller
        // sets it to zero first.
        ++scanned;
        // Binary mode keeps the bytes as they are on disk; text mode may translate line ends on
        // some platforms.
        std::ifstream in(entry.path(), std::ios::binary);
        // The braces matter: with parentheses this form can be parsed as a function declaration
        // instead of a string built from the two iterators.
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        if (bytes.find(needle) != std::string::npos)
            found.push_back(entry.path());
    }
    return found;
}

TEST(SignedInWindow, SignsInThroughTheWindowAndLeavesTheTokenNowhere) {
    SignedInWindow window;
    // The project is seeded before the sign-in because the wait for loaded projects below ends
    // only once the window's list is non-empty.
    window.seed().project(window.seed().organization("Lab"), "Bench");

    ::testing::internal::CaptureStderr();
    // The result is kept and asserted only after the capture has ended: a failing ASSERT returns
    // from the test at once and would leave standard error captured.
    const bool signed_in = window.sign_in_through_window();
    // Let the frames after the sign-in write what they write (preferences, catalog).
    window.run_frames_until(
        [](const AppState& a) { return !a.collaboration_reads.loaded_projects.empty(); });
    // Waiting for the preferences as well lets the search of the home folder further down see the
    // written file rather than a moment before the write.
    window.run_frames_until(preferences_idle);
    const std::string error_output = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(signed_in) << window.driver().text();

    const AppState& app = window.app();
    ASSERT_TRUE(app.collaboration_reads.principal);
    // Subject, issuer and principal id together show that the window signed in as the same account
    // that did the seeding, not merely as some account.
    EXPECT_EQ(app.collaboration_reads.principal->subject, kOperatorLogin);
    EXPECT_EQ(app.collaboration_reads.principal->issuer, IdentityProvider::shared().issuer());
    EXPECT_EQ(app.collaboration_reads.principal->principal_id,
              window.operator_actor().principal_id());
    ASSERT_EQ(app.collaboration_reads.loaded_projects.size(), 1u);
    EXPECT_EQ(app.collaboration_reads.loaded_projects.front().name, "Bench");
    EXPECT_EQ(window.browser().opened().size(), 1u);

    ASSERT_TRUE(app.collaboration_reads.sign_in_credential);
    const std::string token = app.collaboration_reads.sign_in_credential->token();
    // An empty needle is found at position 0 of any text and a very short one could turn up by
    // chance, so the searches below mean something only for a token of some length.
    ASSERT_GE(token.size(), 16u);
    EXPECT_EQ(error_output.find(token), std::string::npos) << "the token reached standard error";
    int scanned = 0;
    // Comparing with an empty list, rather than checking a flag, makes a failure print the paths
    // of the files that hold the token.
    EXPECT_EQ(files_holding(window.home(), token, scanned), std::vector<std::filesystem::path>{});
    EXPECT_TRUE(std::filesystem::exists(preferences_file_path(window.configuration())));
    // A folder without files would also give an empty list; this shows that the search had
    // something to read.
    EXPECT_GE(scanned, 1);
}

TEST(SignedInWindow, SeedsThroughTheApiAsEachPrincipalAndResetsForTheNextTest) {
    // These are declared outside the block so that the recording's id outlives the first window
    // and can be looked up through the second.
    std::string organization;
    std::string recording_id;
    const std::string bytes = "boot: ready\nsensor: 21.5 C\nE: pump stalled\n";
    {
        SignedInWindow window;
        std::cout << "[ service and provider started in "
                  << SharedCollaboration::get().start_time().count() << " ms ]" << std::endl;
        ::testing::Test::RecordProperty(
            "service_start_ms", static_cast<int>(SharedCollaboration::get().start_time().count()));
        const ServiceSeed seed = window.seed();
        organization = seed.organization("Lab");
        const std::string bench = seed.project(organization, "Bench");
        // The three ways to end a recording are told apart by the service's reply: Clean is sealed
        // with final_clean true, Interrupted has final_clean false, and Open stays in the state
        // "open".
        const nlohmann::json sealed =
            seed.recording(bench, "Overnight", bytes, RecordingEnd::Clean);
        recording_id = sealed.at("id");
        EXPECT_EQ(sealed.at("state"), "sealed");
        EXPECT_EQ(sealed.at("final_clean"), true);
        EXPECT_EQ(
            seed.recording(bench, "Cut off", "x", RecordingEnd::Interrupted).at("final_clean"),
            false);
        EXPECT_EQ(seed.recording(bench, "Running", "abc", RecordingEnd::Open).at("state"), "open");

        // Bob accepts Alice's invitation, with read access to the project, and reads the
        // recording's bytes back.
        seed.member(organization, window.teammate(), bench, "read");
        // The two members are Alice, who created the organization, and Bob, who accepted.
        const auto members =
            window.operator_actor().expect("GET", "organizations/" + organization + "/members");
        EXPECT_EQ(members.at("members").size(), 2u) << members.dump();
        const auto page = window.teammate().read_chunks(recording_id);
        // The page gives the bytes as an array of chunks, each an array of numbers, so the text is
        // rebuilt one number at a time: 98 becomes "b", the first letter of "boot".
        std::string read;
        for (const auto& chunk : page.at("bytes"))
            for (const auto& byte : chunk)
                read += static_cast<char>(byte.get<int>());
        EXPECT_EQ(read, bytes);

        // Bob invites Alice into an organization of his; the e-mail state comes from control.
        const std::string theirs = seed.as(window.teammate()).organization("Bob's lab");
        const std::string invitation =
            seed.as(window.teammate()).invitation(theirs, window.operator_actor().email());
        seed.email_delivery(invitation, "failed");
        // Alice's list holds one entry because the earlier invitation to "Lab" was addressed to
        // Bob; only the one to "Bob's lab" is hers.
        const auto mine = window.operator_actor().invitations().at("invitations");
        ASSERT_EQ(mine.size(), 1u);
        EXPECT_EQ(mine[0].at("email_delivery"), "failed");
        seed.deployment_mode("trial");
        EXPECT_EQ(window.teammate().expect("GET", "server-info").at("deployment_mode"), "trial");

        // The window, signed in with a static token, reads the same account as the seeding.
        ASSERT_TRUE(window.sign_in_with_static_token());
        EXPECT_EQ(window.app().collaboration_reads.principal->principal_id,
                  window.operator_actor().principal_id());
        ASSERT_TRUE(window.run_frames_until(
            [](const AppState& a) { return a.collaboration_reads.loaded_projects.size() == 1; }));
        // The teammate's application runs beside the window.
        AppState& teammate = window.teammate().application(window.service());
        // The predicate ignores the window's own state and watches the teammate's: the window's
        // frames keep running until the other application has read its principal.
        EXPECT_TRUE(window.run_frames_until(
            [&](const AppState&) { return teammate.collaboration_reads.principal.has_value(); }));
    }
    // The first window was destroyed at the end of the block, so this one must find none of its
    // data: the recording is unknown, no project is listed, and the deployment mode is no longer
    // "trial".
    SignedInWindow next;
    EXPECT_EQ(next.operator_actor().request("GET", "recordings/" + recording_id).status, 404);
    EXPECT_EQ(next.operator_actor().expect("GET", "projects").at("projects").size(), 0u);
    EXPECT_EQ(next.operator_actor().expect("GET", "server-info").at("deployment_mode"),
              "self_hosted");
}

// The seeding helpers that go through control, and the teammate sharing live with the
// window's principal, all without a window.
TEST(SignedInWindow, SeedsWhatOnlyControlMakesAndTheTeammateSharesLive) {
    SignedInWindow window;
    const ServiceSeed seed = window.seed();
    const ServiceActor& alice = window.operator_actor();
    Teammate& bob = window.teammate();
    const std::string organization = seed.organization("Lab");
    const std::string bench = seed.project(organization, "Bench");
    seed.member(organization, bob, bench, "write");
    seed.stored_member(organization, window.actor("carol"), false, false);
    const auto members = alice.expect("GET", "organizations/" + organization + "/members");
    // Of Alice, Bob and Carol only Carol was stored as inactive, hence 1.
    EXPECT_EQ(std::count_if(members.at("members").begin(), members.at("members").end(),
                            [](const nlohmann::json& m) { return m.at("active") == false; }),
              1)
        << members.dump();

    seed.limits({{"live_share_max_recipients", 3}});
    EXPECT_EQ(alice.expect("GET", "server-info").at("limits").at("live_share_max_recipients"), 3);
    const nlohmann::json usage = {{"organization_id", organization}, {"committed_bytes", "5"}};
    seed.usage(organization, usage);
    EXPECT_EQ(alice.expect("GET", "organizations/" + organization + "/usage"), usage);
    seed.email_enabled(false);
    EXPECT_EQ(alice.invitations().at("email_enabled"), false);
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end. The seven bytes are 0x00, 0xff, "{", "%", "s", "}" and the newline, which is the
    // "7" expected as next_offset; the service gives offsets as decimal strings.
    const nlohmann::json stored =
        seed.stored_recording(bench, "Sealed", std::string("\0\xff{%s}\n", 7),
                              {{"sealed", true}, {"can_download", false}});
    EXPECT_EQ(stored.at("state"), "sealed");
    EXPECT_EQ(stored.at("can_download"), false);
    EXPECT_EQ(stored.at("next_offset"), "7");
    seed.grant(bob, {{"project_id", bench}, {"can_view", true}});
    const auto grants = alice.expect("GET", "projects/" + bench + "/grants").at("grants");
    ASSERT_EQ(grants.size(), 1u) << grants.dump();
    EXPECT_EQ(grants[0].at("principal_id"), bob.principal_id());
    EXPECT_EQ(grants[0].at("can_publish"), false);  // the stored grant replaced the invitation's

    // Bob, who may publish only to Bench, shares a live stream with Alice and feeds it.
    seed.live_sharing(std::nullopt);
    // The sharing side picks both ids, so the test can compare them with what Alice is shown
    // without reading them from a reply.
    const std::string recording = random_hex(16);
    const std::string invitation = random_hex(16);
    bob.share_live(recording, invitation, {alice.principal_id()});
    const auto pending = alice.live_invitations().at("invitations");
    ASSERT_EQ(pending.size(), 1u) << pending.dump();
    EXPECT_EQ(pending[0].at("id"), invitation);
    EXPECT_EQ(alice.answer_live_invitation(invitation, true).at("status"), "accepted");
    // The 6 bytes of "first\n" go in pieces of 3, making two chunks, and the 7 bytes of "second\n"
    // make one more: three chunks, with the next offset at 6 + 7 = 13.
    bob.append(recording, "first\n", 3);
    bob.append(recording, "second\n");
    const auto page = alice.read_chunks(recording);
    EXPECT_EQ(page.at("chunks").size(), 3u);
    EXPECT_EQ(page.at("recording").at("next_offset"), "13");
}

}  // namespace
}  // namespace morvel::testing
