// Presence against the test service: two principals signed in at the OpenID provider view one
// recording; each operation's request sequence as the service logged it, and canned replies
// that break one check each. One service serves every case.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/collaboration/presence/presence_worker.hpp"
#include "app/collaboration/service_endpoints.hpp"
#include "collaboration/service_fixture.hpp"
#include "domain/log/log_record.hpp"

namespace morvel {
namespace {

using testing::CollaborationService;
using testing::ServiceOptions;
using PresenceKind = PresenceError::Kind;
using SK = ServiceError::Kind;
using Log = std::vector<std::string>;

// One signed-in principal with what its operations need. The issuer and subject name it when a
// presenter grant is set, the id is what the service answers as its principal, and the link is
// what each operation runs against. The call serves only the suite set-up, which fetches the id
// and the recording with it.
struct Viewer {
    std::string subject;
    std::string issuer;
    ResourceId id;
    std::shared_ptr<PresenceViewLink> link;
    ServiceCall call;
};

// Whole seconds on this process's clock, the unit of expires_unix_seconds. The service's
// clock_offset_seconds does not move it, so a canned expiry built from it is live or past from the
// client's point of view.
std::uint64_t unix_now() {
    return static_cast<std::uint64_t>(std::time(nullptr));
}

// The service, the recording and both viewers are static and built once for the suite, so a case
// must not assume fresh ones. SetUp puts back what cases change: faults, presence settings, grants
// and the request log. The helpers fall into three groups: those that arrange the service, those
// that run an operation, and those that turn leases and presenters into wire JSON for canned
// replies.
class PresenceService : public ::testing::Test {
  protected:
    // The steps depend on each other. The project needs the organization's id, the recording needs
    // the project's, and each viewer's link needs a recording fetched under that viewer's own
    // token. A failure inside value() here affects the whole suite, since no case builds these
    // again.
    static void SetUpTestSuite() {
        ServiceOptions options;
        options.accept_provider_tokens = true;
        service = std::make_unique<CollaborationService>(options);
        const std::string organization = service->add_organization();
        const std::string project =
            service->add_project({{"organization_id", organization}, {"name", "Bench"}});
        recording_json = service->add_recording(
            {{"project_id", project}, {"title", "Boot log"}, {"text", "one\ntwo\nthree\nfour\n"}});
        // The order matters: alice() and bob() pick viewers by index, 0 and 1.
        for (const char* login : {"alice", "bob"}) {
            auto signed_in = service->sign_in(login);
            Viewer viewer{login, signed_in.issuer, {}, nullptr, {}};
            auto token = make_shared_access_token(signed_in.access_token).value();
            // The call has to exist before the next two statements, because both the principal id
            // and the recording in the link are fetched through it.
            viewer.call = prepare_service_call(validate_service_origin(service->address()).value(),
                                               token, make_cancel_flag())
                              .value();
            viewer.id = fetch_principal(viewer.call).value().principal_id;
            viewer.link = std::make_shared<PresenceViewLink>(PresenceViewLink{
                viewer.call.address,
                fetch_recording(viewer.call, recording_json["id"].get<std::string>()).value(),
                token, 1, 1});
            viewers.push_back(std::move(viewer));
        }
    }
    // The viewers go first because their links and calls point at the service's address. Both are
    // static, so without this they would live until the process exits.
    static void TearDownTestSuite() {
        viewers.clear();
        service.reset();
    }

    // Faults are cleared first so that a canned reply left by the previous case cannot answer a
    // later request. The lease length returns to 30 seconds and the clock offset to 0, which the
    // renewal case moves to 60. Each case then starts with alice allowed to present and bob not,
    // and with an empty request log.
    void SetUp() override {
        service->clear_faults();
        service->control("DELETE", "presence");
        service->control("PUT", "presence", {{"lease_seconds", 30}, {"clock_offset_seconds", 0}});
        grant(alice(), true);
        grant(bob(), false);
        service->clear_request_log();
    }

    static Viewer& alice() { return viewers[0]; }
    static Viewer& bob() { return viewers[1]; }
    static std::string recording_id() { return recording_json["id"]; }
    // The common prefix of the recording's requests. reply() adds it to short paths and logged()
    // folds it to "~", so both must use the same form.
    static std::string base() { return "/v1/recordings/" + recording_id(); }

    // The grant is keyed by issuer and subject, not by principal id. A failed ASSERT_EQ returns
    // from this helper only; the calling case goes on with the old grant and the failure recorded.
    static void grant(const Viewer& viewer, bool can_present) {
        ASSERT_EQ(service
                      ->control("PUT", "presenter-grants",
                                {{"recording_id", recording_id()},
                                 {"issuer", viewer.issuer},
                                 {"subject", viewer.subject},
                                 {"can_present", can_present}})
                      .status,
                  200);
    }

    // The next request to `path` (below the recording unless it starts with "/v1/") is answered
    // with `body` and `status`.
    static void reply(const std::string& method, const std::string& path, int status,
                      const nlohmann::json& body) {
        // With count 1 the reply answers a single matching request and the following one reaches
        // the service again. Cases rely on this to fake the first read of the recording and leave
        // the second one real. An empty path stands for the recording itself, and "/presenter"
        // becomes "/v1/recordings/<id>/presenter".
        service->add_fault({{"kind", "reply"},
                            {"method", method},
                            {"path", path.starts_with("/v1/") ? path : base() + path},
                            {"count", 1},
                            {"status", status},
                            {"body", body}});
    }

    // The requests since the last call, as "METHOD path".
    static Log logged() {
        Log lines;
        for (const auto& entry : service->request_log()) {
            std::string target = entry["target"];
            // The recording's id differs between runs, so "/v1/recordings/<id>/presence" is logged
            // as "~/presence". A target outside the recording, such as "/v1/me", stays as it is.
            if (target.starts_with(base())) {
                target = "~" + target.substr(base().size());
            }
            lines.push_back(entry["method"].get<std::string>() + " " + target);
        }
        // Reading also empties the log. Cases call logged() and drop the result to discard set-up
        // traffic before the sequence they want to check.
        service->clear_request_log();
        return lines;
    }

    // Runs the operation directly and returns its answer. Each call gets its own cancel flag, so
    // no operation can be affected by another one's cancellation.
    static PresenceAnswer run(const Viewer& viewer, PresenceOperation operation) {
        return run_presence_operation(*viewer.link, std::move(operation), make_cancel_flag());
    }

    // Joins with no instance id given, so each call is a new client instance. The expectation is
    // not fatal: a failed join is reported with its text first and then value() is still called on
    // it. Use run() with error_of() where a refusal is the expected outcome.
    static PresenceSnapshot join(const Viewer& viewer) {
        auto answer = run(viewer, {PresenceOperation::Join{}});
        auto& joined = std::get<PresenceReply::Joined>(std::get<PresenceReply>(answer).value);
        EXPECT_TRUE(joined.result.ok()) << format_presence_error(joined.result.error());
        return joined.result.value();
    }

    // Leaves the acquisition id empty; a case that needs to repeat or inspect the id builds the
    // operation itself.
    static Presenter acquire(const Viewer& viewer, const Lease& lease) {
        auto answer = run(viewer, {PresenceOperation::AcquirePresenter{lease, std::nullopt}});
        auto& acquired =
            std::get<PresenceReply::PresenterAcquired>(std::get<PresenceReply>(answer).value);
        EXPECT_TRUE(acquired.result.ok()) << format_presence_error(acquired.result.error());
        return acquired.result.value();
    }

    // The row counts from zero while the anchor's record counts from one, so row 1 is presented as
    // record 2. The record's text is "one" for any row, since the cases look only at its position.
    static PresenceOperation update_of(const Lease& lease, const Presenter& held,
                                       PresenterFilterKey filters, std::uint64_t row = 0) {
        return {PresenceOperation::UpdatePresentation{
            lease, held, std::move(filters),
            std::make_shared<const LogRecord>(build_log_record(row, "one"))}};
    }

    // Leases are sent with the expiry as a decimal string, not a JSON number, and canned replies
    // must keep that form to get as far as the check under test.
    static nlohmann::json lease_json(const Lease& lease) {
        return {{"lease_id", lease.lease_id},
                {"principal_id", lease.principal_id},
                {"expires_unix_seconds", std::to_string(lease.expires_unix_seconds)}};
    }

    // The inverse of what the client parses, so a case can take a real presenter, alter one field
    // and send it back. Epoch, sequence, revision and expiry are decimal strings, levels are sent
    // by name, and a presenter without a selected record has a null anchor.
    static nlohmann::json presenter_json(const Presenter& p) {
        nlohmann::json levels = nlohmann::json::array();
        for (LogLevel level : p.filters.levels) {
            levels.push_back(std::string(log_level_name(level)));
        }
        nlohmann::json anchor = nullptr;
        if (p.anchor) {
            anchor = {{"recording_id", p.anchor->recording_id},
                      {"stream_id", p.anchor->stream_id},
                      {"epoch", std::to_string(p.anchor->epoch)},
                      {"parser_version", p.anchor->parser_version},
                      {"record_sequence", std::to_string(p.anchor->record_sequence)}};
        }
        return {{"principal_id", p.principal_id},
                {"presence_lease_id", p.presence_lease_id},
                {"fence_id", p.fence_id},
                {"revision", std::to_string(p.revision)},
                {"expires_unix_seconds", std::to_string(p.expires_unix_seconds)},
                {"anchor", anchor},
                {"filters", {{"query", p.filters.query}, {"levels", levels}}}};
    }

    // The answer's error: the operation's own, or the one inside Joined or PresenterAcquired.
    static std::optional<PresenceError> error_of(const PresenceAnswer& answer) {
        // An answer can fail at two levels. Join and acquisition put their error inside the reply,
        // because the reply must also carry the identifier that was sent; other failures replace
        // the reply altogether.
        if (const auto* error = std::get_if<PresenceError>(&answer)) {
            return *error;
        }
        const auto& reply = std::get<PresenceReply>(answer).value;
        if (const auto* joined = std::get_if<PresenceReply::Joined>(&reply)) {
            return joined->result.ok() ? std::nullopt : std::optional(joined->result.error());
        }
        if (const auto* acquired = std::get_if<PresenceReply::PresenterAcquired>(&reply)) {
            return acquired->result.ok() ? std::nullopt : std::optional(acquired->result.error());
        }
        // The remaining replies have no error of their own, so reaching this point means success.
        return std::nullopt;
    }

    static inline std::unique_ptr<CollaborationService> service;
    // The recording as first created. Cases copy it before changing a field for a canned re-read;
    // a change made here would leak into later cases.
    static inline nlohmann::json recording_json;
    static inline std::vector<Viewer> viewers;
};

// One continuous session: each step uses the lease or presenter the step before it returned, and
// each log check empties the log for the next. A step added in between must read the log too, or
// its requests show up in the following check.
TEST_F(PresenceService, EachOperationSendsItsRequestSequence) {
    // Join with a fresh client instance: the recording, the account, the lease, the snapshot.
    auto first = run(alice(), {PresenceOperation::Join{}});
    auto& joined = std::get<PresenceReply::Joined>(std::get<PresenceReply>(first).value);
    ASSERT_TRUE(joined.result.ok()) << format_presence_error(joined.result.error());
    EXPECT_TRUE(is_resource_id(joined.client_instance_id));
    const Lease lease = joined.result.value().lease;
    EXPECT_EQ(lease.principal_id, alice().id);
    EXPECT_TRUE(joined.result.value().can_present);
    EXPECT_EQ(logged(),
              (Log{"GET ~", "GET /v1/me", "POST ~/presence", "GET ~/presence", "GET ~/presenter"}));

    // The same instance id sent again is the same lease.
    auto again = run(alice(), {PresenceOperation::Join{joined.client_instance_id}});
    auto& rejoined = std::get<PresenceReply::Joined>(std::get<PresenceReply>(again).value);
    EXPECT_EQ(rejoined.client_instance_id, joined.client_instance_id);
    EXPECT_EQ(rejoined.result.value().lease.lease_id, lease.lease_id);
    // The inner logged() drops the requests of alice's second join and of bob's, so the check
    // after this lambda sees only the refresh.
    const PresenceSnapshot with_bob = [&] {
        join(bob());
        logged();
        return std::get<PresenceReply::Refreshed>(
                   std::get<PresenceReply>(
                       run(alice(), {PresenceOperation::Refresh{lease, std::nullopt, false}}))
                       .value)
            .snapshot;
    }();
    // Two, not three: alice joined twice with one instance id and holds a single lease.
    EXPECT_EQ(with_bob.participants.size(), 2u);
    EXPECT_FALSE(with_bob.presenter);
    EXPECT_EQ(logged(), (Log{"GET ~", "GET ~/presence", "GET ~/presenter"}));

    const Presenter presenter = acquire(alice(), lease);
    EXPECT_EQ(logged(), (Log{"GET ~", "POST ~/presenter"}));

    // The first record (row 0) is anchored as record 1 at the next revision.
    auto updated = run(alice(), update_of(lease, presenter, {"boot", LogLevelSet{0x21}}));
    // The text after << is evaluated only when the assertion fails, which is what makes
    // std::get<PresenceError> valid there.
    ASSERT_TRUE(std::holds_alternative<PresenceReply>(updated))
        << format_presence_error(std::get<PresenceError>(updated));
    const Presenter presented =
        std::get<PresenceReply::PresentationUpdated>(std::get<PresenceReply>(updated).value)
            .presenter;
    EXPECT_EQ(presented.revision, presenter.revision + 1);
    EXPECT_EQ(presented.anchor->record_sequence, 1u);
    // In the level set, 0x21 is 0x01 for Error plus 0x20 for Log, and it comes back as a list of
    // those two levels.
    EXPECT_EQ(presented.filters, (Filters{"boot", {LogLevel::Error, LogLevel::Log}}));
    EXPECT_EQ(logged(), (Log{"GET ~", "PUT ~/presenter/" + presenter.fence_id}));

    // A renewing refresh renews the lease, then the presentation, then reads the snapshot;
    // this one runs on its own morvel-presence thread.
    auto worker =
        start_presence_worker(alice().link, {PresenceOperation::Refresh{lease, presented, true}});
    ASSERT_TRUE(worker.ok());
    EXPECT_EQ(worker.value().thread.name(), "morvel-presence");
    PresenceAnswer renewed;
    // Waiting for the reply also orders the log check below: the worker has finished its requests
    // once the answer is here.
    ASSERT_EQ(worker.value().reply.recv(renewed), RecvStatus::Received);
    const auto& refreshed =
        std::get<PresenceReply::Refreshed>(std::get<PresenceReply>(renewed).value).snapshot;
    // The renewal moves the expiry on when a second has passed since the update; the rest of
    // the presentation is unchanged.
    ASSERT_TRUE(refreshed.presenter);
    Presenter renewed_presenter = *refreshed.presenter;
    EXPECT_GE(renewed_presenter.expires_unix_seconds, presented.expires_unix_seconds);
    // With the expiry evened out, one comparison of whole presenters covers the remaining fields.
    renewed_presenter.expires_unix_seconds = presented.expires_unix_seconds;
    EXPECT_EQ(renewed_presenter, presented);
    EXPECT_EQ(logged(), (Log{"GET ~", "PUT ~/presence/" + lease.lease_id,
                             "POST ~/presenter/" + presenter.fence_id + "/renew", "GET ~/presence",
                             "GET ~/presenter"}));

    // The presenter is released before the lease it was acquired under. Its path uses the fence
    // id, which the update and the renewal left unchanged.
    ASSERT_TRUE(std::holds_alternative<PresenceReply>(
        run(alice(), {PresenceOperation::ReleasePresenter{presented}})));
    EXPECT_EQ(logged(), (Log{"GET ~", "DELETE ~/presenter/" + presenter.fence_id}));
    ASSERT_TRUE(std::holds_alternative<PresenceReply>(
        run(alice(), {PresenceOperation::ReleaseLease{lease}})));
    EXPECT_EQ(logged(), (Log{"GET ~", "DELETE ~/presence/" + lease.lease_id}));

    // Gone: the released lease cannot refresh, nor renew.
    EXPECT_EQ(error_of(run(alice(), {PresenceOperation::Refresh{lease, std::nullopt, false}})),
              PresenceError::of(PresenceKind::LeaseEnded));
    EXPECT_EQ(error_of(run(alice(), {PresenceOperation::Refresh{lease, std::nullopt, true}})),
              PresenceError::of(PresenceKind::LeaseEnded));
}

// Runs through the ways an acquisition can be refused, all with one acquisition id. The answer
// must name that id on refusal too, so that a caller can repeat the request under the same
// identifier.
TEST_F(PresenceService, AcquisitionRefusalsKeepTheIdentifierThatWasSent) {
    const Lease alice_lease = join(alice()).lease;
    const Lease bob_lease = join(bob()).lease;
    const ResourceId id = new_resource_id().value();
    const auto acquire_as = [&](const Viewer& viewer, const Lease& lease) {
        auto answer = run(viewer, {PresenceOperation::AcquirePresenter{lease, id}});
        auto& acquired =
            std::get<PresenceReply::PresenterAcquired>(std::get<PresenceReply>(answer).value);
        EXPECT_EQ(acquired.acquisition_id, id);
        // The result lives inside the local answer, so it is moved out by value before that answer
        // goes away.
        return std::move(acquired.result);
    };
    // Drops the two joins, so the next check can show that bob's refusal cost one read of the
    // recording and no POST.
    logged();

    // Without the present grant nothing is sent.
    EXPECT_EQ(acquire_as(bob(), bob_lease).error(),
              PresenceError::of(PresenceKind::PresentPermissionMissing));
    EXPECT_EQ(logged(), (Log{"GET ~"}));

    // The same acquisition id gets the same presentation; another presenter is refused.
    const Presenter held = acquire_as(alice(), alice_lease).value();
    EXPECT_EQ(acquire_as(alice(), alice_lease).value().fence_id, held.fence_id);
    grant(bob(), true);
    EXPECT_EQ(acquire_as(bob(), bob_lease).error(),
              PresenceError::of(PresenceKind::AnotherPresentationActive));

    // Refused for a lease that is gone: the lease ended while the grant stays, the permission
    // is missing when the re-read says so.
    reply("POST", "/presenter", 404, {{"code", "not_found"}});
    EXPECT_EQ(acquire_as(bob(), bob_lease).error(), PresenceError::of(PresenceKind::LeaseEnded));
    // Bob really loses the grant here, but the first read is canned with can_present true, so the
    // acquisition gets past its early check and the POST is sent. That POST is answered 403, and
    // the second read reaches the service, which now says he may not present.
    grant(bob(), false);
    nlohmann::json presentable = recording_json;
    presentable["can_present"] = true;
    reply("GET", "", 200, presentable);
    reply("POST", "/presenter", 403, {{"code", "forbidden"}});
    EXPECT_EQ(acquire_as(bob(), bob_lease).error(),
              PresenceError::of(PresenceKind::PresentPermissionMissing));

    // A presenter that names another lease is refused.
    ASSERT_TRUE(run(alice(), {PresenceOperation::ReleasePresenter{held}}).index() == 1);
    // Everything but the lease id is from alice's real presentation, principal included, so only
    // the comparison with the lease she sent can refuse it.
    Presenter foreign = held;
    foreign.presence_lease_id = bob_lease.lease_id;
    reply("POST", "/presenter", 201, presenter_json(foreign));
    EXPECT_EQ(acquire_as(alice(), alice_lease).error(),
              PresenceError::message(kPresenceFenceOtherLeaseText));
}

TEST_F(PresenceService, UpdateMustComeBackAsTheNextRevisionWithTheSameFilters) {
    const Lease lease = join(alice()).lease;
    const Presenter held = acquire(alice(), lease);
    const PresenterFilterKey filters{"Boot", LogLevelSet{0x01}};
    // The correct answer to the update the table sends, which is row 1 with the filters above: one
    // revision on, anchored at record 2 of the link's stream and epoch. Each canned success reply
    // changes one thing in it.
    Presenter next = held;
    next.revision = held.revision + 1;
    next.anchor = Anchor{recording_id(), alice().link->recording.stream_id,
                         alice().link->recording.epoch, "morvel-line-v1", 2};
    next.filters = {"Boot", {LogLevel::Error}};
    const std::string put = "/presenter/" + held.fence_id;
    nlohmann::json presentable = recording_json;
    presentable["can_present"] = true;

    // A row of the table: arrange sets up grants and canned replies just before the update is
    // sent, and expected is the error that must result.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        PresenceError expected;
    };
    // The returned closure copies what it uses. The parameter change is gone by the time the table
    // runs, so capturing by reference here would leave it dangling.
    const auto canned = [&](std::function<void(Presenter&)> change) {
        return [=] {
            Presenter answer = next;
            change(answer);
            reply("PUT", put, 200, presenter_json(answer));
        };
    };
    const PresenceError mismatch = PresenceError::message(kPresenceUpdateMismatchText);
    // With a held revision of 7 the right answer is 8, and the first case answers 9. The next
    // three keep 8 and alter the query's case, the levels or the record, so the filters are
    // compared exactly and not merely by meaning.
    const std::vector<Case> cases = {
        {"a skipped revision", canned([](Presenter& p) { p.revision += 1; }), mismatch},
        {"the query in other case", canned([](Presenter& p) { p.filters.query = "boot"; }),
         mismatch},
        {"another level", canned([](Presenter& p) { p.filters.levels = {LogLevel::Warn}; }),
         mismatch},
        {"another record", canned([](Presenter& p) { p.anchor->record_sequence = 1; }), mismatch},
        {"conflict",
         [&] {
             // The canned replies stand in for the service, so its presentation is still at the
             // held revision. It is not one revision on, and the conflict is therefore final.
             reply("PUT", put, 409, {{"code", "conflict"}});
         },
         PresenceError::of(PresenceKind::PresenterChanged)},
        {"denied while presentable",
         [&] {
             // The same kind of refusal as in the next case, told apart by the permission: alice
             // may still present, so what she lost is the presentation.
             reply("PUT", put, 403, {{"code", "forbidden"}});
         },
         PresenceError::of(PresenceKind::PresenterChanged)},
        {"gone with the permission",
         [&] {
             // The canned first read says she may present, so the PUT is sent; the read after the
             // 404 comes from the service and shows the grant gone.
             grant(alice(), false);
             reply("GET", "", 200, presentable);
             reply("PUT", put, 404, {{"code", "not_found"}});
         },
         PresenceError::of(PresenceKind::PresentPermissionMissing)},
        {"server error",
         [&] {
             reply("PUT", put, 503, {{"code", "unavailable"}});
         },
         PresenceError::service(ServiceError::http_status(503))},
    };
    for (const Case& c : cases) {
        grant(alice(), true);
        c.arrange();
        EXPECT_EQ(error_of(run(alice(), update_of(lease, held, filters, 1))), c.expected) << c.name;
        // Removes a canned reply the case did not use up, which could otherwise answer the next
        // case's request.
        service->clear_faults();
    }
    grant(alice(), true);
    logged();

    // Refused before anything is sent: a filter over its bound, a record beyond the anchor's
    // range, a selection whose anchor would not be a decimal coordinate.
    EXPECT_EQ(error_of(run(alice(), update_of(lease, held, {std::string(513, 'a'), {}}))),
              PresenceError::message(kPresenterFilterBoundText));
    // Row 200 would be record 201, in a recording of four lines.
    EXPECT_EQ(error_of(run(alice(), update_of(lease, held, filters, 200))),
              PresenceError::message(kPresenceAnchorMismatchText));
    EXPECT_EQ(
        error_of(run(alice(), update_of(lease, held, filters, kPresenceMaxSelectedSequence + 1))),
        PresenceError::message(kPresenceSelectedRecordUnsupportedText));
    // Each of the three refusals still reads the recording first; none goes on to a PUT.
    EXPECT_EQ(logged(), (Log{"GET ~", "GET ~", "GET ~"}));

    // The real service takes the update at the held revision, or at the one after it when that
    // revision is the lease's own earlier update (its reply lost); further on it is refused.
    ASSERT_TRUE(
        std::holds_alternative<PresenceReply>(run(alice(), update_of(lease, held, filters, 1))));
    // Still holds the original revision. If that was 7, the update above made it 8, and this one
    // lands on top as 9.
    ASSERT_TRUE(
        std::holds_alternative<PresenceReply>(run(alice(), update_of(lease, held, filters, 0))));
    // The presentation is now two revisions past the held one, no longer explained by a single
    // lost reply.
    EXPECT_EQ(error_of(run(alice(), update_of(lease, held, filters, 1))),
              PresenceError::of(PresenceKind::PresenterChanged));
}

// The service stores an update and cuts its reply short. The presenter's next update, still
// holding the revision before it, is refused as stale; the presentation read back is the
// lease's own, one revision on, so the update goes on top of it instead of ending the
// presentation.
TEST_F(PresenceService, AnUpdateAfterOneWhoseReplyWasCutShortGoesOnTopOfIt) {
    const Lease lease = join(alice()).lease;
    const Presenter held = acquire(alice(), lease);
    service->add_fault({{"kind", "truncate"},
                        {"method", "PUT"},
                        {"path", base() + "/presenter/" + held.fence_id},
                        {"count", 1}});
    const auto cut = error_of(run(alice(), update_of(lease, held, {"Boot", LogLevelSet{0x01}}, 1)));
    ASSERT_TRUE(cut);
    // A cut reply leaves the outcome unknown, so it must not be reported as a lost presentation;
    // the caller keeps its presenter and tries again.
    EXPECT_NE(*cut, PresenceError::of(PresenceKind::PresenterChanged));

    // Differs from the first update in query, levels and record, so the filters compared at the
    // end can only come from this one.
    const PresenterFilterKey next{"wifi", LogLevelSet{0x03}};
    auto answer = run(alice(), update_of(lease, held, next, 0));
    ASSERT_FALSE(error_of(answer)) << format_presence_error(*error_of(answer));
    const Presenter& updated =
        std::get<PresenceReply::PresentationUpdated>(std::get<PresenceReply>(answer).value)
            .presenter;
    EXPECT_EQ(updated.fence_id, held.fence_id);
    // From a held revision of 7, the update with the cut reply made 8 and this one makes 9.
    EXPECT_EQ(updated.revision, held.revision + 2);
    EXPECT_EQ(presenter_filter_key(updated.filters), next);
}

TEST_F(PresenceService, RenewalKeepsOwnershipAndRevision) {
    const Lease lease = join(alice()).lease;
    const Presenter held = acquire(alice(), lease);
    // Passes the presenter as first acquired each time, so the canned revisions below are compared
    // with that one.
    const auto refresh = [&](bool renew) {
        return run(alice(), {PresenceOperation::Refresh{lease, held, renew}});
    };
    const std::string put = "/presence/" + lease.lease_id;
    const std::string renew = "/presenter/" + held.fence_id + "/renew";

    // Principal and expiry are right and only the lease id is new, so a renewal must answer for
    // the very lease it named.
    Lease moved = lease;
    moved.lease_id = new_resource_id().value();
    reply("PUT", put, 200, lease_json(moved));
    EXPECT_EQ(error_of(refresh(true)), PresenceError::message(kPresenceRenewalOwnershipText));
    reply("PUT", put, 404, {{"code", "not_found"}});
    EXPECT_EQ(error_of(refresh(true)), PresenceError::of(PresenceKind::LeaseEnded));

    // A renewal may answer with a revision ahead of the held one but not behind it: one lower is
    // refused, five higher is accepted. An update is stricter and must come back exactly one
    // higher.
    Presenter older = held;
    older.revision = held.revision - 1;
    reply("POST", renew, 200, presenter_json(older));
    EXPECT_EQ(error_of(refresh(true)), PresenceError::of(PresenceKind::PresenterChanged));
    Presenter newer = held;
    newer.revision = held.revision + 5;
    reply("POST", renew, 200, presenter_json(newer));
    EXPECT_EQ(error_of(refresh(true)), std::nullopt);
    reply("POST", renew, 409, {{"code", "conflict"}});
    EXPECT_EQ(error_of(refresh(true)), PresenceError::of(PresenceKind::PresenterChanged));

    // Without the permission the lease is still renewed, the presentation is not.
    grant(alice(), false);
    logged();
    EXPECT_EQ(error_of(refresh(true)), std::nullopt);
    EXPECT_EQ(logged(), (Log{"GET ~", "PUT ~" + put, "GET ~/presence", "GET ~/presenter"}));

    // Past the service's lease length (its clock moved on) the lease has ended.
    service->control("PUT", "presence", {{"clock_offset_seconds", 60}});
    // The lease runs 30 seconds and the clock has moved 60, so neither reading nor renewing can
    // save it. SetUp sets the offset back for the next case.
    EXPECT_EQ(error_of(refresh(false)), PresenceError::of(PresenceKind::LeaseEnded));
    EXPECT_EQ(error_of(refresh(true)), PresenceError::of(PresenceKind::LeaseEnded));
}

TEST_F(PresenceService, ParticipantListsAreBoundedUniqueAndHoldTheCallersLease) {
    const Lease own = join(alice()).lease;
    const auto other = [](std::uint64_t expires) {
        return Lease{new_resource_id().value(), new_resource_id().value(), expires};
    };
    const std::uint64_t live = unix_now() + 20;
    // Cans only the participant list; the recording and the presenter are still read from the
    // service. The refresh does not renew, so the list alone decides whether the caller's lease
    // lives.
    const auto listed = [&](std::vector<Lease> leases) {
        nlohmann::json list = nlohmann::json::array();
        for (const Lease& lease : leases) {
            list.push_back(lease_json(lease));
        }
        reply("GET", "/presence", 200, {{"participants", list}});
        return run(alice(), {PresenceOperation::Refresh{own, std::nullopt, false}});
    };

    std::vector<Lease> full{own};
    // The caller's own lease counts towards the bound: 64 entries with it pass, and one more is
    // refused.
    while (full.size() < 64) {
        full.push_back(other(live));
    }
    EXPECT_EQ(error_of(listed(full)), std::nullopt);
    full.push_back(other(live));
    logged();
    EXPECT_EQ(error_of(listed(full)), PresenceError::message(kPresenceParticipantBoundText));
    // An oversized list ends the refresh before the presenter is read.
    EXPECT_EQ(logged(), (Log{"GET ~", "GET ~/presence"}));

    // Shares the lease id but belongs to another principal. Next to the real lease it is a
    // duplicate; alone it does not count as ours, because the principal must match as well.
    Lease twin = other(live);
    twin.lease_id = own.lease_id;
    EXPECT_EQ(error_of(listed({own, twin})), PresenceError::message(kPresenceDuplicateLeasesText));
    EXPECT_EQ(error_of(listed({twin})), PresenceError::of(PresenceKind::LeaseEnded));
    EXPECT_EQ(error_of(listed({})), PresenceError::of(PresenceKind::LeaseEnded));
    Lease own_ended = own;
    // The service would still list this lease; the client compares the expiry with its own clock
    // and treats it as over.
    own_ended.expires_unix_seconds = unix_now() - 1;
    EXPECT_EQ(error_of(listed({own_ended})), PresenceError::of(PresenceKind::LeaseEnded));

    // Another viewer's lease that just ended leaves the snapshot; it does not end ours.
    const Lease ended = other(unix_now() - 1);
    const Lease staying = other(live);
    const auto answer = listed({ended, own, staying});
    ASSERT_EQ(error_of(answer), std::nullopt);
    const auto& snapshot =
        std::get<PresenceReply::Refreshed>(std::get<PresenceReply>(answer).value).snapshot;
    // The lists are equal only if the remaining leases keep the order in which they were sent.
    EXPECT_EQ(snapshot.participants, (std::vector<Lease>{own, staying}));
    EXPECT_EQ(snapshot.lease, own);
}

TEST_F(PresenceService, JoinChecksTheAccountAndItsLease) {
    // Both texts are at the longest length tried and are accepted; one more character in the
    // issuer, 2049, is refused below. The principal id is alice's real one, so the lease that
    // follows still matches the account.
    nlohmann::json me = {{"principal_id", alice().id},
                         {"issuer", std::string(2048, 'i')},
                         {"subject", std::string(1024, 's')}};
    reply("GET", "/v1/me", 200, me);
    EXPECT_EQ(error_of(run(alice(), {PresenceOperation::Join{}})), std::nullopt);

    logged();
    me["issuer"] = std::string(2049, 'i');
    reply("GET", "/v1/me", 200, me);
    const ResourceId given = new_resource_id().value();
    auto refused = run(alice(), {PresenceOperation::Join{given}});
    EXPECT_EQ(error_of(refused), PresenceError::message(kPresenceIdentityInvalidText));
    // The given id comes back even though the join stopped before the POST that would have sent
    // it.
    EXPECT_EQ(
        std::get<PresenceReply::Joined>(std::get<PresenceReply>(refused).value).client_instance_id,
        given);
    EXPECT_EQ(logged(), (Log{"GET ~", "GET /v1/me"}));

    // A live lease in good form, but in bob's name, so only the comparison with the account read
    // just before can refuse it.
    reply("POST", "/presence", 201,
          lease_json(Lease{new_resource_id().value(), bob().id, unix_now() + 20}));
    EXPECT_EQ(error_of(run(alice(), {PresenceOperation::Join{}})),
              PresenceError::message(kPresenceLeaseOtherAccountText));

    // A failed POST still answers with the identifier it sent.
    reply("POST", "/presence", 500, {{"code", "internal"}});
    auto failed = run(alice(), {PresenceOperation::Join{}});
    const auto& joined = std::get<PresenceReply::Joined>(std::get<PresenceReply>(failed).value);
    EXPECT_TRUE(is_resource_id(joined.client_instance_id));
    EXPECT_EQ(joined.result.error(), PresenceError::service(ServiceError::http_status(500)));
}

TEST_F(PresenceService, RecordingReReadAndReleases) {
    const Lease lease = join(alice()).lease;
    const auto refresh = [&] {
        return error_of(run(alice(), {PresenceOperation::Refresh{lease, std::nullopt, false}}));
    };
    // Answers the next read of the recording with an altered copy, then refreshes. The link still
    // holds the recording as fetched at set-up, and that is what the copy is compared with.
    const auto reread_as = [&](std::function<void(nlohmann::json&)> change) {
        nlohmann::json recording = recording_json;
        change(recording);
        reply("GET", "", 200, recording);
        return refresh();
    };
    EXPECT_EQ(reread_as([](auto& r) { r["title"] = "Renamed"; }), std::nullopt);
    // These positions advance as a recording grows, so a change in them is accepted, whereas a
    // different first_offset means another source.
    EXPECT_EQ(reread_as([](auto& r) {
                  r["next_sequence"] = "9";
                  r["committed_ordinal"] = "8";
                  r["next_offset"] = "4000";
              }),
              std::nullopt);
    EXPECT_EQ(reread_as([](auto& r) { r["first_offset"] = "1"; }),
              PresenceError::message(kPresenceSourceChangedText));
    EXPECT_EQ(reread_as([](auto& r) { r["can_view"] = false; }),
              PresenceError::service(ServiceError::of(SK::AccessDenied)));

    const Presenter held = acquire(alice(), lease);
    const auto release_presenter = [&] {
        return error_of(run(alice(), {PresenceOperation::ReleasePresenter{held}}));
    };
    // A 200 is not enough: the body has to say that the release took place.
    reply("DELETE", "/presenter/" + held.fence_id, 200, {{"released", false}});
    EXPECT_EQ(release_presenter(), PresenceError::message(kPresenceReleaseUnacknowledgedText));
    // Nor does another success status do; 204 has no body to confirm the release and is reported
    // as a service error.
    reply("DELETE", "/presenter/" + held.fence_id, 204, "");
    EXPECT_EQ(release_presenter(), PresenceError::service(ServiceError::http_status(204)));
    grant(alice(), false);
    logged();
    // Releasing the presenter needs the present permission, which is checked on the recording just
    // read, so no DELETE is sent.
    EXPECT_EQ(release_presenter(), PresenceError::of(PresenceKind::PresentPermissionMissing));
    EXPECT_EQ(logged(), (Log{"GET ~"}));

    // The grant is still withdrawn here, yet the answer is about the lease: giving up a lease does
    // not depend on the permission to present.
    reply("DELETE", "/presence/" + lease.lease_id, 404, {{"code", "not_found"}});
    EXPECT_EQ(error_of(run(alice(), {PresenceOperation::ReleaseLease{lease}})),
              PresenceError::of(PresenceKind::LeaseEnded));
}

}  // namespace
}  // namespace morvel
