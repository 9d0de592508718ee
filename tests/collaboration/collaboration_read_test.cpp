// The collaboration reads against the test service: the real worker on its own thread, the
// real read state and the real read step of the pump. One service serves the whole suite;
// each test clears its faults and the request log.
#include "app/collaboration/collaboration_read_state.hpp"

#include <pthread.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/collaboration/collaboration_read_step.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel {
namespace {

using testing::CollaborationService;
using Kind = ServiceError::Kind;
using nlohmann::json;

// Each test gets its own AppState, while the service, the project ids and the seeded recordings
// are static and shared. Tests therefore copy a seeded JSON value before they change it, and alter
// the service's answers through faults, which SetUp clears.
class CollaborationRead : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        service_ = new CollaborationService();
        organization_ = service_->add_organization("Lab organization");
        for (const char* name : {"Bench", "Field"})
            projects_.push_back(
                service_->add_project({{"organization_id", organization_}, {"name", name}}));
        // Sorting by id gives the order in which the service pages, so projects_[1] is what
        // follows projects_[0]. It has to come before the recordings are seeded, because they all
        // go into projects_[0], the project that the recording tests ask for.
        std::sort(projects_.begin(), projects_.end());
        for (int i = 0; i < 3; ++i) {
            recordings_.push_back(
                service_->add_recording({{"project_id", projects_[0]},
                                         {"title", "Run " + std::to_string(i)},
                                         {"text", "boot\nready " + std::to_string(i) + "\n"},
                                         {"chunk_size", 6}}));
        }
        // The read accepts a page of recordings only in rising id order. Sorting the seeds the
        // same way lets a test build a valid page from indexes 0 and 1 and an invalid one by
        // swapping them.
        std::sort(recordings_.begin(), recordings_.end(),
                  [](const json& a, const json& b) { return a["id"] < b["id"]; });
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }

    void SetUp() override {
        service_->clear_faults();
        service_->clear_request_log();
    }
    void TearDown() override {
        // A test that stopped early may leave a read running. It is joined, not cancelled, before
        // the application state goes away, and only then can the name check tell a leaked worker
        // from one that was still ending.
        if (app.collaboration_reads.pending_read)
            app.collaboration_reads.pending_read->thread.join();
        const auto names = running_worker_names();
        EXPECT_EQ(std::count(names.begin(), names.end(), kCollaborationReadThreadName), 0);
    }

    CollaborationService& service() { return *service_; }

    // Gives the read state of this test's application, set up for the service on first use. Tests
    // go through this accessor and not through the member, so that a submitted read finds an
    // address and a credential.
    CollaborationReadState& reads() {
        CollaborationReadState& state = app.collaboration_reads;
        // The address alone decides whether to set up. A credential that the reads drop later is
        // therefore not put back here, which the identity test relies on when it expects a null
        // credential.
        if (!state.service_address) {
            state.service_address = validate_service_origin(service().address()).value();
            state.sign_in_credential = make_shared_access_token(service().static_token()).value();
        }
        return state;
    }

    // One read on the real worker, its reply taken as soon as the worker has ended.
    CollaborationReadReply read(CollaborationReadRequest request) {
        // This path leaves out the read step: the reply is handed to the test and not applied to
        // the state, so a test sees exactly what the worker sent.
        CollaborationReadState& state = reads();
        EXPECT_TRUE(submit_collaboration_read(state, std::move(request)).ok());
        // Joining first removes the race: once the worker has ended, its reply is either in the
        // channel or will never come, so one try_recv is enough.
        state.pending_read->thread.join();
        auto reply = state.pending_read->reply.try_recv();
        // The receiver belongs to the pending read, so the reply is taken out before the reset.
        // Without the reset, TearDown would join the same thread a second time.
        state.pending_read.reset();
        EXPECT_TRUE(reply.has_value());
        // A missing reply has already been recorded as a failure. The default value avoids reading
        // an empty optional and lets the caller's own type check run.
        return reply ? std::move(*reply) : CollaborationReadReply{};
    }

    // Runs the read step every few milliseconds until no read runs or is due.
    void pump_until_idle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // A test may set projects_reload while no read is pending. Looking at the pending read
        // alone would end the loop before the first pump had a chance to start the reload.
        while ((reads().pending_read || reads().projects_reload) &&
               std::chrono::steady_clock::now() < deadline) {
            pump_collaboration_reads(app);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(reads().pending_read.has_value());
    }

    // Lists the request targets in the order of the log, with their query strings, so that a test
    // can check both which requests were made and in what order.
    std::vector<std::string> targets() {
        std::vector<std::string> out;
        for (const json& entry : service().request_log())
            out.push_back(entry["target"]);
        return out;
    }

    // Puts a fixed answer in place of the service's own for one path, which lets a test send the
    // worker data that the real service would not produce.
    void reply_with(const std::string& path, int status, json body) {
        service().add_fault(
            {{"kind", "reply"}, {"path", path}, {"status", status}, {"body", std::move(body)}});
    }

    // The defaults describe a last page: nothing more to load and a null next_after. A test then
    // varies only the recordings themselves.
    static json recording_page(std::vector<json> recordings, bool has_more = false,
                               json next_after = nullptr) {
        return {{"recordings", std::move(recordings)},
                {"has_more", has_more},
                {"next_after", std::move(next_after)}};
    }

    Project bench() const { return {projects_[0], organization_, "Bench", false}; }
    static Recording recording(std::size_t index) {
        return decode_recording(recordings_[index].dump()).value();
    }

    AppState app;

    static CollaborationService* service_;
    static std::string organization_;
    static std::vector<std::string> projects_;
    static std::vector<json> recordings_;
};

CollaborationService* CollaborationRead::service_ = nullptr;
std::string CollaborationRead::organization_;
std::vector<std::string> CollaborationRead::projects_;
std::vector<json> CollaborationRead::recordings_;

// The account is asked for on every page read, but the server information only with the first
// page. A page read with a start id leaves it as NotLoaded instead of asking again.
TEST_F(CollaborationRead, ProjectsPageAsksForTheAccountFirst) {
    auto first = read(ProjectsPageRequest{});
    ASSERT_TRUE(std::holds_alternative<ProjectsLoaded>(first));
    const auto& loaded = std::get<ProjectsLoaded>(first);
    EXPECT_EQ(targets(), (std::vector<std::string>{"/v1/me", "/v1/server-info", "/v1/projects"}));
    EXPECT_EQ(loaded.server_info.kind, ServerInfoOutcome::Kind::Provided);
    EXPECT_EQ(loaded.principal.subject, service().static_principal().subject);
    ASSERT_TRUE(loaded.page.ok());
    EXPECT_EQ(loaded.page->projects.size(), 2u);

    // Without this the second check of the targets would also see the three requests of the first
    // read.
    service().clear_request_log();
    auto next = read(ProjectsPageRequest{projects_[0]});
    ASSERT_TRUE(std::holds_alternative<ProjectsLoaded>(next));
    const auto& paged = std::get<ProjectsLoaded>(next);
    EXPECT_EQ(targets(),
              (std::vector<std::string>{"/v1/me", "/v1/projects?after=" + projects_[0]}));
    EXPECT_EQ(paged.server_info.kind, ServerInfoOutcome::Kind::NotLoaded);
    EXPECT_EQ(paged.after, projects_[0]);
    ASSERT_TRUE(paged.page.ok());
    // Two projects exist and the page starts after the smaller id, so exactly one is left, the one
    // with the larger id.
    ASSERT_EQ(paged.page->projects.size(), 1u);
    EXPECT_EQ(paged.page->projects[0].id, projects_[1]);
}

// Separates failures that end the whole read from those that a loaded reply can carry. The account
// and the server information are asked before the projects, so a fatal answer to either must also
// keep the projects request from being sent.
TEST_F(CollaborationRead, AccountServerInfoAndProjectFailures) {
    // Builds an otherwise complete account reply in which only the lengths of the issuer and the
    // subject vary, so that the cases can sit exactly on and just past the limits.
    const auto me = [](std::size_t issuer_chars, std::size_t subject_chars) {
        return json{{"principal_id", "66666666666666666666666666666666"},
                    {"issuer", std::string(issuer_chars, 'i')},
                    {"subject", std::string(subject_chars, 's')}};
    };
    // A case sets either failed or server_info. The loop dereferences server_info whenever failed
    // is empty, so a new row that leaves out both would read an empty optional.
    struct Case {
        const char* name;
        json fault;
        std::optional<ServiceError> failed;                  // ReadFailed with this error
        std::optional<ServerInfoOutcome::Kind> server_info;  // else ProjectsLoaded with this
        std::optional<ServiceError> page_error;
        bool projects_asked;
    };
    // A 404 for the server information only marks it as unsupported, while a 401 ends the read. A
    // 500 for the projects is kept as the page's error inside ProjectsLoaded, beside the account
    // that did load. An issuer of 2048 and a subject of 1024 characters pass together; one
    // character more in either is refused.
    const Case cases[] = {
        {"server info 404",
         {{"kind", "reply"},
          {"path", "/v1/server-info"},
          {"status", 404},
          {"body", {{"code", "not_found"}}}},
         std::nullopt,
         ServerInfoOutcome::Kind::Unsupported,
         std::nullopt,
         true},
        {"server info 401",
         {{"kind", "reply"},
          {"path", "/v1/server-info"},
          {"status", 401},
          {"body", {{"code", "unauthorized"}}}},
         ServiceError::of(Kind::SignInRequired),
         std::nullopt,
         std::nullopt,
         false},
        {"projects 500",
         {{"kind", "reply"},
          {"path", "/v1/projects"},
          {"status", 500},
          {"body", {{"code", "internal"}}}},
         std::nullopt,
         ServerInfoOutcome::Kind::Provided,
         ServiceError::http_status(500),
         true},
        {"subject of 1025",
         {{"kind", "reply"}, {"path", "/v1/me"}, {"status", 200}, {"body", me(30, 1025)}},
         kInvalidPrincipal,
         std::nullopt,
         std::nullopt,
         false},
        {"issuer of 2049",
         {{"kind", "reply"}, {"path", "/v1/me"}, {"status", 200}, {"body", me(2049, 30)}},
         kInvalidPrincipal,
         std::nullopt,
         std::nullopt,
         false},
        {"issuer of 2048, subject of 1024",
         {{"kind", "reply"}, {"path", "/v1/me"}, {"status", 200}, {"body", me(2048, 1024)}},
         std::nullopt,
         ServerInfoOutcome::Kind::Provided,
         std::nullopt,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fault left from the row before could fail the next row for the wrong reason, and an
        // old log would spoil the count of projects requests.
        service().clear_faults();
        service().clear_request_log();
        service().add_fault(c.fault);
        auto reply = read(ProjectsPageRequest{});
        const auto asked = targets();
        // The count compares whole targets, so it finds the first page request, which has no query
        // string.
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "/v1/projects"), c.projects_asked ? 1 : 0);
        if (c.failed) {
            ASSERT_TRUE(std::holds_alternative<ReadFailed>(reply));
            EXPECT_EQ(std::get<ReadFailed>(reply).error, *c.failed);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<ProjectsLoaded>(reply));
        const auto& loaded = std::get<ProjectsLoaded>(reply);
        EXPECT_EQ(loaded.server_info.kind, *c.server_info);
        if (c.page_error) {
            EXPECT_EQ(loaded.page.error(), *c.page_error);
        } else {
            EXPECT_TRUE(loaded.page.ok());
        }
    }
}

// The worker does not take a well-formed page on trust: it checks the number of entries, their
// order and the project each one names. The first read shows that the real page passes, so the
// failures below come from the altered bodies.
TEST_F(CollaborationRead, RecordingsPagesAreCheckedAgainstTheProject) {
    auto real = read(ProjectRecordingsRequest{bench(), std::nullopt});
    ASSERT_TRUE(std::holds_alternative<RecordingsLoaded>(real));
    EXPECT_EQ(std::get<RecordingsLoaded>(real).page.recordings.size(), 3u);
    EXPECT_EQ(std::get<RecordingsLoaded>(real).project, bench());

    const std::string path = "/v1/projects/" + projects_[0] + "/recordings";
    std::vector<json> seventeen;
    // Characters 30 and 31 of the id become the counter in two digits, so 7 gives 07 and 16 gives
    // 16. The ids are distinct and rising and the project is the right one, which leaves the
    // number of entries as the only thing to refuse.
    for (int i = 0; i < 17; ++i) {
        json r = recordings_[0];
        std::string id = "a0000000000000000000000000000000";
        id.replace(30, 2, (i < 10 ? "0" : "") + std::to_string(i));
        r["id"] = id;
        seventeen.push_back(r);
    }
    // This copy keeps the larger id, so a page with recordings_[0] before it is in order and only
    // the project is wrong.
    json foreign = recordings_[1];
    foreign["project_id"] = projects_[1];
    struct Case {
        const char* name;
        json body;
        ServiceError expected;
    };
    const Case cases[] = {
        {"seventeen", recording_page(seventeen), kInvalidRecordingPage},
        {"out of order", recording_page({recordings_[1], recordings_[0]}), kRecordingOutsidePage},
        {"other project", recording_page({recordings_[0], foreign}), kRecordingOutsidePage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service().clear_faults();
        reply_with(path, 200, c.body);
        auto reply = read(ProjectRecordingsRequest{bench(), std::nullopt});
        ASSERT_TRUE(std::holds_alternative<ReadFailed>(reply));
        EXPECT_EQ(std::get<ReadFailed>(reply).error, c.expected);
    }
}

// A recording that the user chose earlier may have changed on the service since. The worker
// fetches it again and compares it with the chosen one before it reads any text.
TEST_F(CollaborationRead, OpeningARecordingChecksItsSourceBeforeItsAccess) {
    const Recording chosen = recording(0);
    // The generation in the request comes back in the cursor, 41 here, so a reply can be matched
    // to the view that asked for it. The seeded text has two lines and gives two rows.
    auto opened = read(OpenRemoteRecordingRequest{chosen, 41});
    ASSERT_TRUE(std::holds_alternative<RemotePageRead>(opened));
    const auto& page = std::get<RemotePageRead>(opened);
    EXPECT_FALSE(page.error.has_value());
    EXPECT_EQ(page.cursor.generation, 41u);
    EXPECT_EQ(page.cursor.rows.size(), 2u);

    const std::string path = "/v1/recordings/" + chosen.id;
    // This body breaks both rules at once, with another epoch and no right to view. Were access
    // checked first, it would give AccessDenied, just as the body named hidden does, so the pair
    // of cases proves the order.
    json moved = recordings_[0];
    moved["epoch"] = "7";
    moved["can_view"] = false;
    json hidden = recordings_[0];
    hidden["can_view"] = false;
    const std::pair<json, ServiceError> cases[] = {
        {moved, kRemoteSourceChanged},
        {hidden, ServiceError::of(Kind::AccessDenied)},
    };
    for (const auto& [body, expected] : cases) {
        service().clear_faults();
        reply_with(path, 200, body);
        auto reply = read(OpenRemoteRecordingRequest{chosen, 42});
        ASSERT_TRUE(std::holds_alternative<ReadFailed>(reply));
        EXPECT_EQ(std::get<ReadFailed>(reply).error, expected);
    }
}

// Wraps the spawn hook of the read state, so that the checks run inside the worker's own thread
// just before its real body. The read itself must still succeed through the wrapper.
TEST_F(CollaborationRead, ReadRunsOnItsNamedThreadWithItsStack) {
    struct Seen {
        std::size_t asked = 0;
        std::size_t stack = 0;
        std::string system_name;
        bool registered = false;
    };
    // The record is shared with the closure on the worker thread. It needs no lock, because read()
    // joins that thread before the test looks at the values.
    auto seen = std::make_shared<Seen>();
    reads().spawn = [seen](std::string name, std::function<void()> body,
                           const WorkerOptions& options) {
        seen->asked = options.stack_bytes;
        return spawn_collaboration_read_thread(
            std::move(name),
            [seen, body = std::move(body)] {
                // The thread is asked for the stack it really has, not the one requested. If the
                // query fails, the size stays 0 and the comparison below fails.
                pthread_attr_t attributes;
                if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
                    pthread_attr_getstacksize(&attributes, &seen->stack);
                    pthread_attr_destroy(&attributes);
                }
                // A Linux thread name holds at most 15 characters and a terminating zero, hence 16
                // bytes. The expected name, morvel-collabor, fills all 15, so the name constant is
                // looked up in the worker registry instead.
                char system_name[16] = {};
                pthread_getname_np(pthread_self(), system_name, sizeof system_name);
                seen->system_name = system_name;
                const auto names = running_worker_names();
                seen->registered = std::find(names.begin(), names.end(),
                                             kCollaborationReadThreadName) != names.end();
                body();
            },
            options);
    };
    auto reply = read(ProjectsPageRequest{});
    EXPECT_TRUE(std::holds_alternative<ProjectsLoaded>(reply));
    // The shift gives 2 MiB, that is 2097152 bytes.
    EXPECT_EQ(seen->asked, std::size_t{2} << 20);
    // The system may run a thread on a larger stack that it kept from an ended one.
    EXPECT_GE(seen->stack, std::size_t{2} << 20);
    EXPECT_EQ(seen->system_name, "morvel-collabor");
    EXPECT_TRUE(seen->registered);
}

// Builds the channels and the worker by hand instead of submitting a read, because the test has to
// drop the reply receiver while it keeps the request sender.
TEST_F(CollaborationRead, WorkerEndsQuietlyWhenItsReceiverIsGone) {
    // The first read is held until the receiver is gone.
    const long held = service().held_request_count();
    // A pass fault leaves the answer to the real service, but the hold keeps it back until the
    // test releases it. This makes the worker wait inside its first request.
    service().add_fault({{"kind", "pass"}, {"path", "/v1/me"}, {"hold", true}});
    auto [request_sender, request_receiver] = make_channel<CollaborationReadRequest>(1);
    auto [reply_sender, reply_receiver] = make_channel<CollaborationReadReply>(1);
    // The start data holds channel ends that are moved into the worker. The shared pointer lets
    // the lambda be copied, while the data is moved out once, when the thread runs.
    auto start = std::make_shared<CollaborationReadWorkerStart>(CollaborationReadWorkerStart{
        std::move(request_receiver), std::move(reply_sender),
        validate_service_origin(service().address()).value(),
        make_shared_access_token(service().static_token()).value(), make_cancel_flag()});
    auto worker = spawn_worker(kCollaborationReadThreadName,
                               [start] { run_collaboration_read_worker(std::move(*start)); });
    ASSERT_TRUE(worker.ok());
    ASSERT_EQ(request_sender.try_send(CollaborationReadRequest{ProjectsPageRequest{}}),
              SendStatus::Sent);
    // The service is shared by the suite, so the wait is for one more than the count taken before,
    // not for a fixed number.
    EXPECT_TRUE(service().wait_for_held_requests(held + 1)) << "the read never came";
    // The receiver must go before the request is released. In the other order the worker could
    // deliver its reply and then wait on the open request channel, and the join below would not
    // return.
    reply_receiver.reset();
    service().release_held_requests();
    // The request channel stays open: only the lost receiver can end the worker.
    EXPECT_TRUE(worker->join().has_value());
    // The account, the server information and the projects were all asked for, so the worker
    // finished its read and met the lost receiver only when it sent the reply.
    EXPECT_EQ(targets().size(), 3u);
}

// With the open view parked and a recordings read running, closing the view leaves that read
// running and its reply is applied.
TEST_F(CollaborationRead, ClosingAParkedViewKeepsTheRecordingsRead) {
    // No command opened this view, so the test sets by hand the number that a command would have
    // set. It is the same 5 that the request carries and that the close names later.
    reads().remote_view_generation = 5;
    reads().addressed_remote_view = 5;
    ASSERT_TRUE(
        submit_collaboration_read(reads(), OpenRemoteRecordingRequest{recording(1), 5}).ok());
    // Pumping to the end applies the first page and leaves the cursor parked, so the view is open
    // although no read is running for it.
    pump_until_idle();
    ASSERT_TRUE(reads().open_remote_view.has_value());
    ASSERT_TRUE(reads().parked_cursor.has_value());

    // The delay keeps the worker busy in the recordings request while the view is being closed.
    service().add_fault({{"kind", "pass"},
                         {"path", "/v1/projects/" + projects_[0] + "/recordings"},
                         {"delay_ms", 300}});
    ASSERT_TRUE(request_project_recordings_page(reads(), bench()).ok());
    close_remote_view_reads(reads(), 5);
    EXPECT_FALSE(reads().open_remote_view.has_value());
    // The pending read now belongs to the recordings, not to the view. Closing the view must
    // neither remove it nor set its cancel flag.
    EXPECT_FALSE(is_cancelled(*reads().pending_read->cancel));
    pump_until_idle();
    EXPECT_EQ(reads().loaded_recordings.size(), 3u);
    EXPECT_FALSE(reads().last_error.has_value());
}

// The account that the service reports is compared with the identity already known. The first
// reload matches and loads the projects, so the empty list at the end shows that the mismatch
// removed them.
TEST_F(CollaborationRead, AnotherIdentityOnTheServiceEndsTheReads) {
    const auto& principal = service().static_principal();
    reads().identity = AccountIdentityPair{principal.issuer, principal.subject};
    reads().projects_reload = true;
    pump_until_idle();
    EXPECT_EQ(reads().loaded_projects.size(), 2u);
    EXPECT_FALSE(reads().last_error.has_value());

    // The subject stays the same and the issuer differs, so a comparison of the subject alone
    // would accept this account.
    reply_with("/v1/me", 200,
               {{"principal_id", "77777777777777777777777777777777"},
                {"issuer", "https://elsewhere.morvel.test"},
                {"subject", principal.subject}});
    reads().projects_reload = true;
    pump_until_idle();
    // The mismatch does more than report an error: the projects, the principal and the credential
    // all go, so nothing loaded for the earlier account stays and no further read can use its
    // credential.
    EXPECT_EQ(reads().last_error, kAccountIdentityMismatch);
    EXPECT_TRUE(reads().loaded_projects.empty());
    EXPECT_FALSE(reads().principal.has_value());
    EXPECT_EQ(reads().sign_in_credential, nullptr);
}

}  // namespace
}  // namespace morvel
