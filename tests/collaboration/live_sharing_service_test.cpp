// Live sharing against the test service: a sharer and two teammates of one project, the
// exchanges with their records, each exchange's own success statuses, replies mutated to
// break one rule each, the workers with their thread name, and a revocation kept pending
// until a worker can run it; and the catalogue's presence requests, answered by canned
// replies. One service serves every case.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/collaboration/live/live_sharing_pump.hpp"
#include "app/collaboration/live/live_sharing_state.hpp"
#include "app/collaboration/service_endpoints.hpp"
#include "collaboration/service_fixture.hpp"
#include "poll_until.hpp"

namespace morvel {
namespace {

using testing::CollaborationService;
using testing::kStaticIssuer;
using testing::ServiceOptions;
using testing::ServicePrincipal;
using Kind = ServiceError::Kind;

// One signed-in user in the three forms the cases need: the raw token for the read states and
// workers, the principal id the service reports for it, and a call built from that token for
// direct requests.
struct Person {
    SharedAccessToken token;
    ResourceId id;
    ServiceCall call;
};

// The service, organization and project are static because the test framework builds a new fixture
// object for each case, and they have to outlive those objects. The people are plain members and
// are signed in again by SetUp. Invitations and recordings therefore carry over from one case to
// the next, so a case has to find its own by id or clean up what it counts.
class LiveAndPresenceService : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ServiceOptions options;
        // The order matters: SetUp takes static_token(0), (1) and (2) for people[0], [1] and [2],
        // and sharer(), bob() and carol() rely on those places.
        options.static_principals = {
            {kStaticIssuer, "sharer"}, {kStaticIssuer, "bob"}, {kStaticIssuer, "carol"}};
        service = std::make_unique<CollaborationService>(options);
        organization = service->add_organization();
        // The sharer is the one publisher named; Bob and Carol are only receivers here. The
        // doubled braces around the publisher make the value an array holding one object, not the
        // object itself.
        project = service->add_project(
            {{"organization_id", organization},
             {"name", "Bench"},
             {"publishers", {{{"issuer", kStaticIssuer}, {"subject", "sharer"}}}}});
    }
    // Ends the service with the suite instead of leaving it to the destruction of statics at
    // program exit.
    static void TearDownTestSuite() { service.reset(); }

    // Undoes what an earlier case may have left on the shared service. A reply nobody consumed
    // would answer this case's first matching request, and a page size or share quota set by
    // another case would change its results.
    void SetUp() override {
        service->clear_faults();
        service->control("PUT", "live-sharing", {{"page_size", 100}, {"max_live_shares", nullptr}});
        for (std::size_t i = 0; i < 3; ++i) {
            Person& person = people[i];
            person.token = make_shared_access_token(service->static_token(i)).value();
            person.call = call_with(person.token);
            // The id is the service's own answer for the token, so this sends one request per
            // person. That is why the request log is cleared after the loop and not before it:
            // cases that count entries must start from zero.
            person.id = fetch_principal(person.call).value().principal_id;
        }
        service->clear_request_log();
    }

    // Takes the token by value so that the caller keeps its copy in Person. Each call gets a
    // cancel flag of its own, so the three people do not share one.
    static ServiceCall call_with(SharedAccessToken token) {
        return prepare_service_call(validate_service_origin(service->address()).value(),
                                    std::move(token), make_cancel_flag())
            .value();
    }

    Person& sharer() { return people[0]; }
    Person& bob() { return people[1]; }
    Person& carol() { return people[2]; }

    // Draws a new recording id and a new invitation id each time, so two calls make two separate
    // shares. To repeat the same share, send the returned value again. Recipients are passed on as
    // given, duplicates included.
    LiveInvitationSend send_to(std::vector<ResourceId> recipients) {
        return {project,
                organization,
                new_resource_id().value(),
                new_resource_id().value(),
                std::move(recipients),
                sharer().id};
    }

    // Queues a canned answer for one request whose path matches; `*` in the path stands for a
    // changing part such as an id. With a count of 1 it is used up by the first match, so a case
    // that needs two canned answers queues two.
    void reply(const std::string& path, int status, const nlohmann::json& body) {
        service->add_fault(
            {{"kind", "reply"}, {"path", path}, {"count", 1}, {"status", status}, {"body", body}});
    }

    // Needs at least one request since the log was last cleared, because it takes the last entry
    // of the list. Call it right after the exchange in question; any later request takes its
    // place.
    nlohmann::json last_logged() { return service->request_log().back(); }

    static inline std::unique_ptr<CollaborationService> service;
    static inline std::string organization;
    static inline std::string project;
    Person people[3];
};

TEST_F(LiveAndPresenceService, AShareGoesFromMembersToInvitationsToAnswersToRevocation) {
    // Stream members: the caller left out, ascending, paged with a cursor.
    service->control("PUT", "live-sharing", {{"page_size", 1}});
    // With one member per page and two teammates in the project, the walk takes exactly two pages:
    // the first has a cursor, the second has none. The sharer's own id is passed so that the
    // caller can be kept out of the list.
    auto first = read_stream_members_page(sharer().call, project, sharer().id, std::nullopt);
    ASSERT_TRUE(first.ok()) << format_service_error(first.error());
    ASSERT_EQ(first.value().members.size(), 1u);
    ASSERT_TRUE(first.value().next_after);
    auto second =
        read_stream_members_page(sharer().call, project, sharer().id, first.value().next_after);
    ASSERT_TRUE(second.ok()) << format_service_error(second.error());
    ASSERT_EQ(second.value().members.size(), 1u);
    EXPECT_FALSE(second.value().next_after);
    // The cursor is the first page's next_after, sent unchanged as the `after` query parameter.
    EXPECT_EQ(last_logged()["target"],
              "/v1/projects/" + project + "/stream-members?after=" + *first.value().next_after);
    service->control("PUT", "live-sharing", {{"page_size", 100}});

    // The send: one invitation per distinct recipient; the live recording is created.
    const LiveInvitationSend send = send_to({bob().id, carol().id, bob().id});
    // Bob is listed twice on purpose: three ids go out, two invitations come back, and the reply
    // check has to accept that as complete.
    auto sent = send_live_invitation_request(sharer().call, send);
    ASSERT_TRUE(sent.ok()) << format_service_error(sent.error());
    ASSERT_EQ(sent.value().size(), 2u);
    const auto put = last_logged();
    EXPECT_EQ(put["method"], "PUT");
    EXPECT_EQ(put["target"],
              "/v1/recordings/" + send.recording_id + "/live-invitations/" + send.invitation_id);
    EXPECT_EQ(put["content_type"], "application/json");
    // Each id is 32 characters, plus two quotes and a comma, so 35; the last one has no comma,
    // which turns the 20 characters around the list into 19. Three ids give 19 + 105 = 124, which
    // also shows that the duplicate is sent and not dropped by the client.
    EXPECT_EQ(put["body_length"], 19 + 3 * 35);  // {"recipient_ids":[...]}, compact
    EXPECT_TRUE(send_live_invitation_request(sharer().call, send).ok());  // replaces: 200

    // Bob sees it pending, accepts it and gets the restricted live recording.
    auto inbox = read_live_inbox(bob().call, bob().id);
    ASSERT_TRUE(inbox.ok()) << format_service_error(inbox.error());
    // Holds only while Bob has no other pending invitation, so a case placed before this one must
    // not leave him any.
    ASSERT_EQ(inbox.value().size(), 1u);
    const LiveInvitation invitation = inbox.value()[0];
    EXPECT_EQ(invitation.sender_name, "sharer");
    auto accepted = answer_live_invitation_request(bob().call, invitation, true);
    ASSERT_TRUE(accepted.ok()) << format_service_error(accepted.error());
    // The optional recording is filled for an acceptance only; the decline below leaves it empty.
    ASSERT_TRUE(accepted.value().has_value());
    EXPECT_EQ(accepted.value()->id, send.recording_id);
    // The inbox lists pending invitations, so an answered one drops out of it, while reading it by
    // its id still works.
    EXPECT_TRUE(read_live_inbox(bob().call, bob().id).value().empty());
    auto reread = read_received_invitation(bob().call, invitation.id);
    ASSERT_TRUE(reread.ok());
    // The copy in hand was read while the invitation was pending and the reread one is accepted.
    // The check has to hold across that change of status.
    EXPECT_TRUE(check_reread_invitation(reread.value(), invitation).value());

    // Carol declines; no recording is read for a decline.
    const LiveInvitation for_carol = read_live_inbox(carol().call, carol().id).value().at(0);
    // Cleared here, after Carol's inbox was read, so that the count of 1 below covers the decline
    // alone. A read of the recording would make it 2.
    service->clear_request_log();
    auto declined = answer_live_invitation_request(carol().call, for_carol, false);
    ASSERT_TRUE(declined.ok()) << format_service_error(declined.error());
    EXPECT_FALSE(declined.value().has_value());
    EXPECT_EQ(service->request_log().size(), 1u);

    // The revocation: a DELETE without a body; afterwards the invitation is gone.
    ASSERT_TRUE(delete_live_invitations(sharer().call, send.recording_id).ok());
    // Taken before the next reads, which would become the last entry themselves.
    const auto deleted = last_logged();
    EXPECT_EQ(deleted["method"], "DELETE");
    EXPECT_EQ(deleted["target"], "/v1/recordings/" + send.recording_id + "/live-invitations");
    EXPECT_TRUE(deleted["content_type"].is_null());
    EXPECT_EQ(deleted["body_length"], 0);
    EXPECT_EQ(read_received_invitation(bob().call, invitation.id).error(),
              ServiceError::of(Kind::Unavailable, 404));
    // Revoking twice is not silently accepted: the second DELETE reports the same 404 as a read of
    // the missing invitation.
    EXPECT_EQ(delete_live_invitations(sharer().call, send.recording_id).error(),
              ServiceError::of(Kind::Unavailable, 404));
}

// Answers exchanges with well-formed bodies under statuses they may or may not take, so the status
// alone decides the result. The real share sent first supplies the ids that the canned bodies must
// agree with.
TEST_F(LiveAndPresenceService, EachExchangeHasItsOwnSuccessStatuses) {
    const LiveInvitationSend send = send_to({bob().id});
    ASSERT_TRUE(send_live_invitation_request(sharer().call, send).ok());
    const LiveInvitation invitation = read_live_inbox(bob().call, bob().id).value().at(0);
    nlohmann::json inbox_body = {{"invitations", nlohmann::json::array()}};
    // Agrees with the invitation Bob really holds in its ids, and is marked accepted, so that the
    // acceptance below can take it as its echo.
    nlohmann::json invitation_body = {{"id", invitation.id},
                                      {"organization_id", invitation.organization_id},
                                      {"project_id", invitation.project_id},
                                      {"recording_id", invitation.recording_id},
                                      {"recipient_id", bob().id},
                                      {"sender_id", sharer().id},
                                      {"sender_name", "sharer"},
                                      {"title", "Live monitor"},
                                      {"status", "accepted"}};
    const std::string me_path = "/v1/me/live-invitations/" + invitation.id;

    // The three reads refuse a 201 even with a valid body and name the status in the error; the
    // acceptance further down takes the same 201 as success.
    const auto created = ServiceError::http_status(201);
    reply("/v1/projects/*/stream-members", 201, {{"members", nlohmann::json::array()}});
    EXPECT_EQ(read_stream_members_page(sharer().call, project, sharer().id, std::nullopt).error(),
              created);
    reply("/v1/me/live-invitations", 201, inbox_body);
    EXPECT_EQ(read_live_inbox(bob().call, bob().id).error(), created);
    reply(me_path, 201, invitation_body);
    EXPECT_EQ(read_received_invitation(bob().call, invitation.id).error(), created);
    // Only the answer to the acceptance is canned. The recording that is read after it comes from
    // the service itself, which works because the share sent above is still live.
    reply(me_path + "/accept", 201, invitation_body);
    EXPECT_TRUE(answer_live_invitation_request(bob().call, invitation, true).ok());

    // A status for the DELETE and the error it has to become.
    struct Case {
        int status;
        ServiceError error;
    };
    // A plain 200 is a failure here, since this DELETE does not count it as its success. 404, 403
    // and 409 map to their own kinds, and any of them keeps its number in the error.
    for (const Case& c : {Case{200, ServiceError::http_status(200)},
                          Case{404, ServiceError::of(Kind::Unavailable, 404)},
                          Case{403, ServiceError::of(Kind::AccessDenied, 403)},
                          Case{409, ServiceError::of(Kind::Conflict, 409)},
                          Case{429, ServiceError::http_status(429)}}) {
        SCOPED_TRACE(c.status);
        // Each status carries the quota code, yet the 429 stays a plain HTTP error for the DELETE.
        // The code gets its meaning only in the send, as the LiveShareLimit check below shows.
        reply("/v1/recordings/*/live-invitations", c.status,
              {{"code", "live_share_quota_exceeded"}});
        EXPECT_EQ(delete_live_invitations(sharer().call, send.recording_id).error(), c.error);
    }

    // The quota of live shares answers the send with its 429 code.
    service->control("PUT", "live-sharing", {{"max_live_shares", 1}});
    // send_to makes a new recording id, so this would be one more live share and goes over the
    // limit of 1. The earlier send repeated on the next line keeps its ids, adds no share and
    // passes under the same limit.
    EXPECT_EQ(send_live_invitation_request(sharer().call, send_to({bob().id})).error(),
              ServiceError::of(Kind::LiveShareLimit, 429));
    EXPECT_TRUE(send_live_invitation_request(sharer().call, send).ok());  // the same share

    // A body over its bound is refused before anything is sent.
    service->clear_request_log();
    LiveInvitationSend oversized = send;
    // By the count used for the send body, 1000 ids make 19 + 1000 * 35 = 35019 bytes. Repeating
    // one id is enough, since the length is measured on the list as given.
    oversized.recipient_ids.assign(1000, bob().id);
    EXPECT_EQ(send_live_invitation_request(sharer().call, oversized).error(),
              ServiceError::invalid("The service request exceeds its bounded size."));
    // The empty log proves the refusal happened on the client; the error alone could also have
    // followed a request.
    EXPECT_TRUE(service->request_log().empty());
}

// Separates two kinds of bad reply. Data that cannot be read as the expected record gives the
// general invalid-JSON text; data that reads well but contradicts the request gives the
// live-sharing text. Each row starts from a real invitation so that only its one change can be the
// cause.
TEST_F(LiveAndPresenceService, MutatedRepliesGiveTheFamilyTextAndBrokenJsonItsOwn) {
    const LiveInvitationSend send = send_to({bob().id, carol().id});
    ASSERT_TRUE(send_live_invitation_request(sharer().call, send).ok());
    const LiveInvitation invitation = read_live_inbox(bob().call, bob().id).value().at(0);
    // Writes an invitation back as the service's JSON, with the status chosen by the row, so that
    // rows can alter one field and keep the others real.
    const auto as_json = [](const LiveInvitation& i, const char* status) {
        return nlohmann::json{{"id", i.id},
                              {"organization_id", i.organization_id},
                              {"project_id", i.project_id},
                              {"recording_id", i.recording_id},
                              {"recipient_id", i.recipient_id},
                              {"sender_id", i.sender_id},
                              {"sender_name", i.sender_name},
                              {"title", i.title},
                              {"status", status}};
    };
    // Bob's record with only the recipient exchanged. Beside the original it makes a full answer
    // to the send; alone in Bob's inbox it is someone else's invitation.
    LiveInvitation for_carol = invitation;
    for_carol.recipient_id = carol().id;
    // Keeps Bob as the recipient and changes only the sender. Sent together with for_carol it
    // covers both recipients, so the wrong sender is the one thing left to refuse.
    LiveInvitation stranger = invitation;
    stranger.sender_id = bob().id;
    const std::string put_path = "/v1/recordings/*/live-invitations/*";
    const std::string me_path = "/v1/me/live-invitations";
    // Serves both as the cursor do_members passes and as the member in the last row. A page has to
    // start after its cursor, so getting that id back is an error.
    const std::string member_id(32, '0');

    // One bad reply, the request it answers and the text expected. The path has to match what
    // `call` sends, or the canned reply stays unused and the service answers in its place.
    struct Case {
        const char* what;
        std::string path;
        nlohmann::json body;
        std::function<ServiceError()> call;
        bool family;  // else the invalid-JSON text
    };
    // These take error() without asking ok() first, because every row is expected to fail. They
    // capture by reference and are run in the loop below, while the locals they use still exist.
    const auto do_send = [&] { return send_live_invitation_request(sharer().call, send).error(); };
    const auto do_inbox = [&] { return read_live_inbox(bob().call, bob().id).error(); };
    const auto do_decline = [&] {
        return answer_live_invitation_request(bob().call, invitation, false).error();
    };
    const auto do_members = [&] {
        return read_stream_members_page(sharer().call, project, sharer().id, member_id).error();
    };
    // Two rows expect the invalid-JSON text: a reply without the `invitations` key, and a status
    // whose spelling is not a known value, as capitals do not count as `pending`. The others are
    // readable and fail on a rule: one invitation per recipient, none missing, the right sender
    // and recipient, pending only, a cursor only after entries, an echo that fits the answer.
    const Case cases[] = {
        {"send: two invitations for one recipient",
         put_path,
         {{"invitations", {as_json(invitation, "pending"), as_json(invitation, "pending")}}},
         do_send,
         true},
        {"send: one missing",
         put_path,
         {{"invitations", {as_json(invitation, "pending")}}},
         do_send,
         true},
        {"send: another sender",
         put_path,
         {{"invitations", {as_json(stranger, "pending"), as_json(for_carol, "pending")}}},
         do_send,
         true},
        {"send: no list", put_path, {{"invites", nlohmann::json::array()}}, do_send, false},
        {"inbox: an accepted one",
         me_path,
         {{"invitations", {as_json(invitation, "accepted")}}},
         do_inbox,
         true},
        {"inbox: someone else's",
         me_path,
         {{"invitations", {as_json(for_carol, "pending")}}},
         do_inbox,
         true},
        {"inbox: cursor on an empty page",
         me_path,
         {{"invitations", nlohmann::json::array()}, {"next_after", invitation.id}},
         do_inbox,
         true},
        {"inbox: status in capitals",
         me_path,
         {{"invitations", {as_json(invitation, "PENDING")}}},
         do_inbox,
         false},
        {"decline echoed as accepted", me_path + "/*/decline", as_json(invitation, "accepted"),
         do_decline, true},
        {"members: the caller",
         "/v1/projects/*/stream-members",
         {{"members", {{{"principal_id", sharer().id}, {"display_name", "me"}}}}},
         do_members,
         true},
        {"members: the cursor again",
         "/v1/projects/*/stream-members",
         {{"members", {{{"principal_id", member_id}, {"display_name", "x"}}}}},
         do_members,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reply(c.path, 200, c.body);
        EXPECT_EQ(c.call(), c.family ? kInvalidLiveSharingResponse : kInvalidServiceJson);
    }

    // An acceptance whose recording is not restricted fails after the answer succeeded.
    auto open_recording = service->add_recording({{"project_id", project}, {"text", "x"}});
    // The accept reply is canned and consistent, so the first step passes. The recording it names
    // is an ordinary one added to the project, and reading that in the second step brings the
    // failure.
    LiveInvitation unrestricted = invitation;
    unrestricted.recording_id = open_recording["id"];
    reply(me_path + "/*/accept", 200, as_json(unrestricted, "accepted"));
    EXPECT_EQ(answer_live_invitation_request(bob().call, unrestricted, true).error(),
              kInvalidLiveSharingResponse);
}

// Waits for a worker to end.
Result<LiveSharingResult, ServiceError> wait_for(LiveSharingWorker& worker) {
    // Optional because a running worker has no result yet; an empty value means to ask again.
    std::optional<Result<LiveSharingResult, ServiceError>> done;
    // The condition stores what it collects, so the result that ends the polling is the one
    // returned. Collecting a second time after success is avoided that way.
    if (testing::poll_until(
            [&] { return (done = collect_live_sharing_worker(worker)).has_value(); },
            std::chrono::seconds(60)))
        return std::move(*done);
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and an error returned for the caller's own check to stop on.
    ADD_FAILURE() << "the worker did not end";
    return err(ServiceError::of(Kind::TimedOut));
}

// Goes through the workers instead of calling the exchanges directly: first a send held open so
// that its thread can be observed, then a poll that has to cope with a watched invitation that is
// gone.
TEST_F(LiveAndPresenceService, WorkersRunTheirExchangesOnNamedThreads) {
    CollaborationReadState reads;
    reads.service_address = validate_service_origin(service->address()).value();
    reads.sign_in_credential = sharer().token;
    // The worker carries this number along, as the check on its generation below shows; 3 is
    // arbitrary but differs from a default of zero.
    reads.request_generation = 3;

    // The registry keeps the whole name, longer than a system thread name may be. The send's
    // request is held at the service until the faults are cleared: its worker runs meanwhile.
    service->clear_request_log();
    service->add_fault({{"kind", "pass"}, {"count", 1}, {"hold", true}});
    auto sending = start_live_invitation_send(reads, send_to({bob().id}));
    ASSERT_TRUE(sending.ok());
    EXPECT_EQ(sending.value().generation, 3u);
    // An expectation and not an assertion, so the case goes on to clear_faults even when this
    // fails; leaving here would leave the worker's request held.
    EXPECT_TRUE(service->wait_for_held_requests()) << "the send never reached the service";
    const auto names = running_worker_names();
    // The name has 19 characters, while Linux allows 15 for a thread, so a lookup by system name
    // would find only a shortened one. The request is known to be held at this point, so the
    // worker cannot have ended yet.
    EXPECT_NE(std::find(names.begin(), names.end(), "morvel-live-sharing"), names.end());
    // Releases the held request; waiting for the worker before this would run into the timeout.
    service->clear_faults();
    auto sent = wait_for(sending.value());
    ASSERT_TRUE(sent.ok());
    // There are two layers of result: the outer one tells that the worker ended properly, the
    // inner one how the exchange went. Both have to be checked before the invitations are used.
    auto& invitations = std::get<LiveInvitationSendOutcome>(sent.value());
    ASSERT_TRUE(invitations.ok()) << format_service_error(invitations.error());
    const LiveInvitation invitation = invitations.value().at(0);

    // Bob's poll re-checks a watched invitation that the service no longer has (404): it has
    // ended, and the inbox is still read.
    ASSERT_TRUE(delete_live_invitations(sharer().call, invitation.recording_id).ok());
    // Started directly with Bob's token, since `reads` belongs to the sharer. The invitation is
    // passed as the one being watched, already revoked by the line above.
    auto polling =
        spawn_live_sharing_worker(LiveSharingService{*reads.service_address, bob().token, {}}, 3,
                                  LiveInboxPoll{bob().id, invitation});
    ASSERT_TRUE(polling.ok());
    auto polled = wait_for(polling.value());
    ASSERT_TRUE(polled.ok());
    auto& poll = std::get<LiveInboxPollResult>(polled.value());
    ASSERT_TRUE(poll.ok()) << format_service_error(poll.error());
    // The 404 on the watched invitation is reported as its end and not as a failure of the poll,
    // which is why the poll as a whole is still ok.
    EXPECT_EQ(poll.value().ended_invitation, invitation.id);
    ASSERT_TRUE(poll.value().inbox.ok()) << format_service_error(poll.value().inbox.error());
    for (const LiveInvitation& pending : poll.value().inbox.value()) {
        EXPECT_NE(pending.id, invitation.id);  // earlier cases may have left others
    }
}

// A sent share reset while no thread can start: its revocation stays pending with `token`,
// then later frames with threads again retry it until it ends. The requests of the retries.
nlohmann::json revoke_pending(CollaborationService& service, LiveSharingState& state,
                              SharedAccessToken token, const ResourceId& recording_id) {
    // Drives a revocation by hand through failure, waiting, retry and end. Callers choose the
    // token and so decide whether the retry succeeds; they judge the outcome by the state and the
    // returned log.
    CollaborationReadState reads;
    reads.service_address = validate_service_origin(service.address()).value();
    reads.sign_in_credential = std::move(token);
    reads.request_generation = 4;
    state.connected = true;
    // The same generation as in `reads`, so the state and the read state describe one connection.
    state.connection_generation = 4;
    state.share = LiveShare{};
    state.share->recording_id = recording_id;
    // Marks the share as having reached the service, so there is something to revoke there.
    state.share->sent = true;
    // Stands still unless advanced. All the times below are computed from it and handed in, so no
    // real waiting for the retry interval is needed.
    platform::ManualClock clock;
    platform::OsSeam no_threads;
    no_threads.clock = &clock;
    // Refuses every thread with an error, which is how the revocation is made to fail before any
    // request goes out.
    no_threads.spawn = [](std::string,
                          std::function<void()>) -> Result<WorkerHandle<void>, std::string> {
        return err(std::string("no thread"));
    };
    start_live_share_revocation(state, reads, no_threads);
    // The share is dropped at once although nothing was sent; what remains to be done lives in
    // pending_revocations and the user sees the pending text.
    EXPECT_FALSE(state.share);
    EXPECT_EQ(state.error_text, kLiveShareRevocationPendingText);
    // From here on the log holds the retries alone, and that is what the callers count.
    service.clear_request_log();

    // The retry interval passes, then the DELETE goes out.
    const auto start = clock.monotonic_now();
    // The clock has not moved since the failure, so no time has passed and no retry is due.
    // Threads are available again through the default seam, so the empty log is owed to the
    // interval and not to a failed start.
    retry_pending_live_share_revocation(state, reads, start, {});
    EXPECT_TRUE(service.request_log().empty());
    // Exactly one interval after the failure, the earliest moment at which the retry has to go
    // out.
    auto due = start + kLiveShareRevocationRetry;
    retry_pending_live_share_revocation(state, reads, due, {});
    testing::poll_until(
        [&] {
            // Repeated with the same `due`, so the calls pick up the worker's result without a
            // further interval passing. The outcome of the polling is not checked here; the
            // callers check that pending_revocations is empty.
            retry_pending_live_share_revocation(state, reads, due, {});
            return state.pending_revocations.empty();
        },
        std::chrono::seconds(60), std::chrono::milliseconds(10));
    // Nothing more goes out once it has ended.
    due += kLiveShareRevocationRetry;
    // Another full interval has passed, so a revocation still kept would be sent now. The callers'
    // count of one log entry depends on this call adding nothing.
    retry_pending_live_share_revocation(state, reads, due, {});
    return service.request_log();
}

// The retry uses a valid sign-in, so one DELETE settles it and the pending text is removed from
// the state again.
TEST_F(LiveAndPresenceService, APendingRevocationIsSentOnceAWorkerCanRun) {
    const LiveInvitationSend send = send_to({bob().id});
    ASSERT_TRUE(send_live_invitation_request(sharer().call, send).ok());
    LiveSharingState state;
    const auto log = revoke_pending(*service, state, sharer().token, send.recording_id);
    EXPECT_TRUE(state.pending_revocations.empty());
    EXPECT_EQ(state.error_text, std::nullopt);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"], "DELETE");
    EXPECT_EQ(log[0]["target"], "/v1/recordings/" + send.recording_id + "/live-invitations");
    // Asks the service itself, so the case does not rest on the local state alone.
    EXPECT_EQ(read_received_invitation(bob().call, send.invitation_id).error(),
              ServiceError::of(Kind::Unavailable, 404));
}

// The same path with a token the service does not know. The refusal ends the matter after one
// request: the entry is dropped instead of being retried, and the error text says that the
// revocation was abandoned.
TEST_F(LiveAndPresenceService, APendingRevocationWhoseSignInEndedIsGivenUpAndSaysSo) {
    const LiveInvitationSend send = send_to({bob().id});
    ASSERT_TRUE(send_live_invitation_request(sharer().call, send).ok());
    LiveSharingState state;
    const auto log = revoke_pending(
        *service, state, make_shared_access_token("ended-sign-in").value(), send.recording_id);
    EXPECT_TRUE(state.pending_revocations.empty());
    EXPECT_EQ(state.error_text, kLiveShareRevocationAbandonedText);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"], "DELETE");
    // Not revoked: the teammate still sees the invitation.
    EXPECT_TRUE(read_received_invitation(bob().call, send.invitation_id).ok());
}

// The presence replies are canned, so these ids need not exist on the service. They have the
// 32-character form of real ids and differ in their digit, which makes a mix-up visible in a
// failed comparison.
const std::string kPresenceRecording(32, '3');
const std::string kPresenceLease(32, '4');
const std::string kPresencePrincipal(32, '5');

// The expiry is a decimal string and not a JSON number, as in the presenter record below.
nlohmann::json lease_body() {
    return {{"lease_id", kPresenceLease},
            {"principal_id", kPresencePrincipal},
            {"expires_unix_seconds", "1700000030"}};
}

// Shares principal and expiry with the lease record but names the lease `presence_lease_id`, so it
// cannot pass for a lease. The null anchor is a valid value, as the successful presenter requests
// show.
nlohmann::json presenter_body() {
    return {{"principal_id", kPresencePrincipal},
            {"presence_lease_id", kPresenceLease},
            {"fence_id", std::string(32, '6')},
            {"revision", "1"},
            {"expires_unix_seconds", "1700000030"},
            {"anchor", nullptr},
            {"filters", {{"query", ""}, {"levels", {"Error"}}}}};
}

nlohmann::json invitation_body(const char* status) {
    return {{"id", std::string(32, '7')},
            {"organization_id", std::string(32, '1')},
            {"project_id", std::string(32, '2')},
            {"recording_id", kPresenceRecording},
            {"recipient_id", kPresencePrincipal},
            {"sender_id", std::string(32, '8')},
            {"sender_name", "Ada"},
            {"title", "Bench"},
            {"status", status}};
}

// Runs the frame's live-sharing step until `done` holds, for at most ten seconds.
bool pump_until(LiveSharingState& state, const CollaborationReadState& reads,
                const platform::OsSeam& os, const std::function<bool()>& done) {
    // Real time, although the pumped state runs on a manual clock: that clock stands still here
    // and could never end the loop.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
        // Pumps before it tests, so the condition is always judged on a fresh step. The short
        // sleep afterwards gives the workers time to finish.
        pump_live_sharing(state, reads, false, true, os);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Plays both sides with two separate states against the one service: what the sharer's steps send
// is seen by Bob only through his own polls. Both share a manual clock, so polls that depend on
// elapsed time wait until the case moves it.
TEST_F(LiveAndPresenceService, APumpedShareReachesATeammateWhoAcceptsAndSeesItEnd) {
    platform::ManualClock clock;
    platform::OsSeam os;
    os.clock = &clock;
    // Builds what a signed-in and loaded connection would hold for a person. The project has to be
    // among the loaded ones and the principal has to be known, since no read worker runs here to
    // fill them in.
    const auto reads_of = [&](Person& person) {
        CollaborationReadState reads;
        reads.service_address = validate_service_origin(service->address()).value();
        reads.sign_in_credential = person.token;
        reads.principal = Principal{person.id, kStaticIssuer, "x"};
        reads.request_generation = 1;
        reads.loaded_projects = {{project, organization, "Bench", true}};
        return reads;
    };
    CollaborationReadState sharer_reads = reads_of(sharer());
    // Only the sharer needs server limits: the account takes the greatest number of recipients
    // from them, and 5 leaves room for the one invited.
    sharer_reads.server_info = ServerInfo{};
    sharer_reads.server_info->limits.live_share_max_recipients = 5;
    const CollaborationReadState bob_reads = reads_of(bob());
    LiveSharingState sharing;
    LiveSharingState watching;

    // The sharer loads the project's members and shares with Bob.
    const LiveSharingAccount account = live_sharing_account(sharer_reads);
    ASSERT_EQ(account.principal_id, sharer().id);
    ASSERT_EQ(account.live_share_max_recipients, 5u);
    ASSERT_TRUE(start_stream_members_load(sharing, sharer_reads, account, project, false, os).ok());
    ASSERT_TRUE(pump_until(sharing, sharer_reads, os, [&] { return !sharing.members_worker; }));
    // Three people belong to the case and the list leaves out the sharer, so two remain.
    ASSERT_EQ(sharing.members.size(), 2u) << sharing.error_text.value_or("");
    ASSERT_TRUE(start_live_share(sharer_reads, account, sharing, {},
                                 {project, organization, "Bench", 0}, {bob().id})
                    .ok());
    ASSERT_TRUE(pump_until(sharing, sharer_reads, os, [&] {
        return sharing.share && !sharing.share->sent_invitations.empty();
    })) << sharing.error_text.value_or("");
    EXPECT_EQ(sharing.status_text, kLiveMonitorSharedText);
    // Copied now, because the stop below resets the share and the id is still needed to find its
    // DELETE in the log.
    const ResourceId recording = sharing.share->recording_id;

    // Bob's first poll shows it; he accepts and gets the stream to open.
    const auto received = [&] {
        auto& list = watching.received_invitations;
        // Searches by recording and not by position, since earlier cases may have left Bob other
        // invitations. It looks anew on each call because every pump may change the list.
        return std::find_if(list.begin(), list.end(),
                            [&](const LiveInvitation& i) { return i.recording_id == recording; });
    };
    ASSERT_TRUE(pump_until(watching, bob_reads, os, [&] {
        return received() != watching.received_invitations.end();
    })) << watching.inbox_text.value_or("");
    // A copy, because the accepted invitation is taken off the received list, as checked below,
    // and an iterator into it would not survive that.
    const LiveInvitation invitation = *received();
    ASSERT_TRUE(start_live_invitation_response(watching, bob_reads, live_sharing_account(bob_reads),
                                               invitation.id, true, os)
                    .ok());
    ASSERT_TRUE(pump_until(watching, bob_reads, os, [&] {
        return watching.accepted_stream.has_value();
    })) << watching.error_text.value_or("");
    EXPECT_EQ(watching.accepted_stream->recording.id, recording);
    EXPECT_EQ(received(), watching.received_invitations.end());
    // Does the part of whoever opens the stream: remember its invitation as the one to watch, then
    // clear the accepted stream. The order matters, as the invitation is read out of what is
    // cleared.
    watching.open_stream_invitation = watching.accepted_stream->invitation;
    watching.accepted_stream.reset();

    // The sharer stops: the invitations are revoked on the service.
    service->clear_request_log();
    request_live_sharing_stop(sharing);
    // The stop is only a request; the pumped steps carry it out, and the share disappears once
    // they are through with it.
    ASSERT_TRUE(pump_until(sharing, sharer_reads, os, [&] { return !sharing.share; }));
    EXPECT_EQ(sharing.status_text, kLiveSharingStoppedText);
    const auto log = service->request_log();
    // Looks for the DELETE among all entries, so other requests made by the pumped steps do not
    // disturb the check.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const nlohmann::json& entry) {
        return entry["method"] == "DELETE" &&
               entry["target"] == "/v1/recordings/" + recording + "/live-invitations";
    }));

    // Bob's next poll, 15 s after the one that followed his answer, finds the watched
    // invitation gone: the stream has ended.
    clock.advance(std::chrono::seconds(15));
    // The end reaches Bob only through this poll; nothing tells him at the moment the sharer
    // stops.
    ASSERT_TRUE(pump_until(watching, bob_reads, os, [&] { return watching.stream_ended; }));
}

TEST_F(LiveAndPresenceService, CataloguePresenceRequestsSendTheirBodyAndRead200Or201) {
    ServiceCall& call = sharer().call;
    const ServicePath presence = {"v1", "recordings", kPresenceRecording, "presence"};
    const ServicePath renew = {"v1", "recordings", kPresenceRecording, "presence", kPresenceLease};
    const ServicePath presenter = {"v1", "recordings", kPresenceRecording, "presenter"};
    const nlohmann::json body = {{"client_instance_id", std::string(32, '9')}};
    // The logged length has to equal the compact form: 1 + 20 + 1 + 34 + 1 = 57 for the braces,
    // the quoted key, the colon and the quoted id of 32 digits.
    const std::size_t body_length = body.dump().size();
    // Hides the fixture's reply() on purpose: without a path the answer goes to the next request
    // whatever its target, and the target is then checked from the log.
    const auto reply = [&](int status, const nlohmann::json& json) {
        service->add_fault({{"kind", "reply"}, {"count", 1}, {"status", status}, {"body", json}});
    };

    // `path` points at the locals above, which outlive the table. `lease` picks both the sender to
    // call and the record to answer with, so the two cannot disagree.
    struct Case {
        ServiceMethod method;
        const ServicePath* path;
        const char* logged_method;
        std::string target;
        int status;
        bool lease;
    };
    // Each sender gets one 200 and one 201, with POST and PUT swapped between them: leases take
    // 201 on POST, presenters 201 on PUT. Neither status is thus tied to a method.
    const Case cases[] = {
        {ServiceMethod::Post, &presence, "POST",
         "/v1/recordings/" + kPresenceRecording + "/presence", 201, true},
        {ServiceMethod::Put, &renew, "PUT",
         "/v1/recordings/" + kPresenceRecording + "/presence/" + kPresenceLease, 200, true},
        {ServiceMethod::Post, &presenter, "POST",
         "/v1/recordings/" + kPresenceRecording + "/presenter", 200, false},
        {ServiceMethod::Put, &presenter, "PUT",
         "/v1/recordings/" + kPresenceRecording + "/presenter", 201, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        service->clear_request_log();
        reply(c.status, c.lease ? lease_body() : presenter_body());
        if (c.lease) {
            auto lease = send_lease_request(call, c.method, *c.path, body);
            ASSERT_TRUE(lease.ok()) << format_service_error(lease.error());
            EXPECT_EQ(lease.value().lease_id, kPresenceLease);
        } else {
            auto read = send_presenter_request(call, c.method, *c.path, body);
            ASSERT_TRUE(read.ok()) << format_service_error(read.error());
            EXPECT_EQ(read.value().principal_id, kPresencePrincipal);
        }
        const auto log = service->request_log();
        // One request per round; the entry is examined only if it is the sole one.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0]["method"], c.logged_method);
        EXPECT_EQ(log[0]["target"], c.target);
        EXPECT_EQ(log[0]["accept"], "application/json");
        EXPECT_EQ(log[0]["content_type"], "application/json");
        EXPECT_EQ(log[0]["body_length"], body_length);
    }

    // The records' own rules still hold, and the methods are the form's two.
    service->clear_request_log();
    reply(200, presenter_body());
    // The status is fine and the body is a valid presenter record, so only the lease reader's own
    // rules can refuse it.
    EXPECT_EQ(send_lease_request(call, ServiceMethod::Post, presence, body).error(),
              ServiceError::invalid("The collaboration service returned invalid JSON data."));
    auto with_extra = presenter_body();
    // Replaces the null anchor by one with a surplus `note`; the presenter reader refuses the
    // whole record.
    with_extra["anchor"] = {
        {"recording_id", kPresenceRecording}, {"stream_id", kPresenceLease}, {"epoch", "1"},
        {"parser_version", "morvel-line-v1"}, {"record_sequence", "2"},      {"note", "x"}};
    reply(200, with_extra);
    EXPECT_EQ(send_presenter_request(call, ServiceMethod::Post, presenter, body).error(),
              ServiceError::invalid("The collaboration service returned invalid JSON data."));
    EXPECT_EQ(send_lease_request(call, ServiceMethod::Delete, renew, body).error(),
              ServiceError::invalid("Unsupported service operation."));
    // Two requests, from the two bad bodies. The DELETE was refused before sending and added none.
    EXPECT_EQ(service->request_log().size(), 2u);

    // An invitation answer reads a 201; the GET of one invitation does not.
    const ServicePath accept = {"v1", "me", "live-invitations", std::string(32, '7'), "accept"};
    // Both rounds send the same POST and get the same 201 and body, so the flag passed to the
    // reader is the only difference.
    for (bool created_is_success : {true, false}) {
        reply(201, invitation_body("accepted"));
        auto sent = send_bodyless_request(call, ServiceMethod::Post, accept);
        ASSERT_TRUE(sent.ok());
        auto invitation = read_invitation_response(call, *sent.value(), created_is_success);
        EXPECT_EQ(invitation.ok(), created_is_success);
        if (!created_is_success) {
            EXPECT_EQ(invitation.error(), ServiceError::http_status(201));
        }
    }
}

}  // namespace
}  // namespace morvel
