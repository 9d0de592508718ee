// The shared service operations against the test service: what each one puts on the wire
// (from the service's request log) and which statuses each accepts.
#include "app/collaboration/service_endpoints.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "collaboration/service_fixture.hpp"

namespace morvel {
namespace {

using testing::CollaborationService;

// Runs the client's service calls against a live local service process and compares what they
// decode with data seeded beforehand. The fixture creates an organization, a project and a sealed
// recording, prepares one call object that the tests reuse, and then empties the request log.
// Where the seeded data cannot produce a wanted record or status, a test queues a one-shot canned
// reply just before the call that consumes it, so the order of those pairs matters. The first test
// also checks the log after each operation, while the path segment test at the end needs no
// service.
const std::string kJob = "0123456789abcdef0123456789abcdef";

// GoogleTest builds a new fixture object for each test, so each one gets its own service process,
// log and queued replies, and nothing carries over between tests.
class ServiceEndpoints : public ::testing::Test {
  protected:
    // A failed ASSERT in here makes GoogleTest skip the test body, which is why the tests use call
    // without checking it again.
    void SetUp() override {
        auto organization = service.add_organization();
        project = service.add_project({{"organization_id", organization}, {"name", "Bench"}});
        // The text is 14 bytes, so a chunk size of 4 cuts it into 4 + 4 + 4 + 2: "one\n", "two\n",
        // "thre" and "e\n", with ordinals 1 to 4. The chunk expectations in the tests follow from
        // this split, so changing the text or the size changes them too.
        recording_json = service.add_recording({{"project_id", project},
                                                {"title", "Boot log"},
                                                {"text", "one\ntwo\nthree\n"},
                                                {"chunk_size", 4},
                                                {"sealed", true}});
        recording = recording_json["id"].get<std::string>();
        auto address = validate_service_origin(service.address());
        ASSERT_TRUE(address.ok());
        auto token = make_shared_access_token(service.static_token()).value();
        auto prepared = prepare_service_call(address.value(), token, make_cancel_flag());
        ASSERT_TRUE(prepared.ok());
        call = std::move(prepared).value();
        // Must stay last, because expect_logged counts from an empty log and wants exactly one
        // entry.
        service.clear_request_log();
    }

    // The one request the service logged since the last call, checked and cleared.
    void expect_logged(const char* method, const std::string& target, bool json_body) {
        auto log = service.request_log();
        // Exactly one entry also rules out a silent second request, such as a retry. The log is
        // printed on failure to show what else was sent.
        ASSERT_EQ(log.size(), 1u) << log.dump();
        const auto& entry = log[0];
        EXPECT_EQ(entry["method"], method);
        EXPECT_EQ(entry["target"], target);
        EXPECT_EQ(entry["accept"], "application/json");
        if (json_body) {
            EXPECT_EQ(entry["content_type"], "application/json");
            EXPECT_GT(entry["body_length"].get<long>(), 0);
        } else {
            // The log holds null for a header that was not sent, which tells an absent
            // Content-Type from an empty one.
            EXPECT_TRUE(entry["content_type"].is_null()) << entry.dump();
            EXPECT_EQ(entry["body_length"], 0);
        }
        service.clear_request_log();
    }

    // The next request to `path` is answered with `status` and `body`.
    void answer(const std::string& path, int status, const nlohmann::json& body) {
        // With a count of 1 the fault covers a single request, so each canned reply needs its own
        // answer() before the call it is meant for.
        service.add_fault(
            {{"kind", "reply"}, {"path", path}, {"count", 1}, {"status", status}, {"body", body}});
    }

    // A complete download job for the seeded recording: 4 chunks and 14 bytes, matching the split
    // in SetUp. The counts and the expiry time are decimal strings in the JSON, and the first test
    // checks that "14" is decoded to the number 14.
    nlohmann::json job_body() const {
        return {
            {"id", kJob},          {"recording_id", recording},           {"through_ordinal", "4"},
            {"total_bytes", "14"}, {"sha256", std::string(64, 'a')},      {"complete", true},
            {"clean", true},       {"expires_unix_seconds", "1900000000"}};
    }

    CollaborationService service;
    std::string project;
    nlohmann::json recording_json;
    std::string recording;
    ServiceCall call;
};

TEST_F(ServiceEndpoints, EachOperationSendsItsRequestAndDecodesItsRecord) {
    auto fetched = fetch_recording(call, recording);
    ASSERT_TRUE(fetched.ok()) << format_service_error(fetched.error());
    EXPECT_EQ(fetched.value().id, recording);
    expect_logged("GET", "/v1/recordings/" + recording, false);

    auto principal = fetch_principal(call);
    ASSERT_TRUE(principal.ok()) << format_service_error(principal.error());
    EXPECT_EQ(principal.value().subject, service.static_principal().subject);
    expect_logged("GET", "/v1/me", false);

    // The remote view's pairs, in the caller's order.
    auto page = fetch_chunk_page(call, recording,
                                 {{"after", "2"}, {"wait_ms", "1000"}, {"include_bytes", "true"}});
    // Chunks after ordinal 2 are 3 and 4, hence two of them.
    ASSERT_TRUE(page.ok()) << format_service_error(page.error());
    ASSERT_EQ(page.value().chunks.size(), 2u);
    EXPECT_TRUE(page.value().bytes.has_value());
    expect_logged("GET",
                  "/v1/recordings/" + recording + "/chunks?after=2&wait_ms=1000&include_bytes=true",
                  false);

    // The path is given as segments, and the logged target shows them joined with slashes. Chunk 3
    // covers bytes 8 to 11 of the text, which is "thre".
    auto chunk = fetch_chunk(call, {"v1", "recordings", recording, "chunks", "3"});
    ASSERT_TRUE(chunk.ok()) << format_service_error(chunk.error());
    EXPECT_EQ(std::string(chunk.value().bytes.begin(), chunk.value().bytes.end()), "thre");
    expect_logged("GET", "/v1/recordings/" + recording + "/chunks/3", false);

    answer("/v1/downloads/*", 200, job_body());
    auto job = fetch_download_job(call, kJob);
    ASSERT_TRUE(job.ok()) << format_service_error(job.error());
    EXPECT_EQ(job.value().total_bytes, 14u);
    expect_logged("GET", "/v1/downloads/" + kJob, false);

    // An administration page has no query at all without a cursor.
    const std::string organization(32, 'c');
    const ServicePath members = {"v1", "organizations", organization, "members"};
    answer("/v1/organizations/*", 200, {{"has_more", false}});
    auto first = fetch_administration_page(call, members, std::nullopt);
    ASSERT_TRUE(first.ok()) << format_service_error(first.error());
    expect_logged("GET", "/v1/organizations/" + organization + "/members", false);
    answer("/v1/organizations/*", 200, {{"has_more", false}});
    // The same page with a cursor: the value must appear as the after parameter, and it is the
    // only one.
    ASSERT_TRUE(fetch_administration_page(call, members, std::string(32, 'd')).ok());
    expect_logged("GET",
                  "/v1/organizations/" + organization + "/members?after=" + std::string(32, 'd'),
                  false);

    // Body-less: no body and no Content-Type at all.
    answer("/v1/recordings/*/downloads", 201, job_body());
    auto requested = request_download_job(call, recording);
    ASSERT_TRUE(requested.ok()) << format_service_error(requested.error());
    EXPECT_EQ(requested.value().id, kJob);
    expect_logged("POST", "/v1/recordings/" + recording + "/downloads", false);
}

TEST_F(ServiceEndpoints, CreatedIsSuccessOnlyWhereTheOperationSaysSo) {
    const auto created = ServiceError::http_status(201);

    // A 201 to a GET is never decoded, however good its body.
    answer("/v1/recordings/" + recording, 201, recording_json);
    auto fetched = fetch_recording(call, recording);
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error(), created);

    answer("/v1/downloads/*", 201, job_body());
    auto job = fetch_download_job(call, kJob);
    ASSERT_FALSE(job.ok());
    EXPECT_EQ(job.error(), created);

    // The first test had this operation accept a 201; here a 200 with the same body must do as
    // well.
    answer("/v1/recordings/*/downloads", 200, job_body());
    EXPECT_TRUE(request_download_job(call, recording).ok());

    // The recording reader decodes a 201 when its caller created the recording.
    answer("/v1/recordings/" + recording + "/finalize", 201, recording_json);
    // Sending and reading are separate steps here, so one kind of reply can be read under both
    // settings of the last argument. Body and status are the same both times; with true the 201 is
    // decoded, with false it comes back as an HTTP status error.
    auto reply = send_bodyless_request(call, ServiceMethod::Post,
                                       {"v1", "recordings", recording, "finalize"});
    ASSERT_TRUE(reply.ok());
    EXPECT_TRUE(read_recording_response(call, *reply.value(), true).ok());
    answer("/v1/recordings/" + recording + "/finalize", 201, recording_json);
    reply = send_bodyless_request(call, ServiceMethod::Post,
                                  {"v1", "recordings", recording, "finalize"});
    ASSERT_TRUE(reply.ok());
    auto refused = read_recording_response(call, *reply.value(), false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), created);

    // A team request's organization is read on 200 and 201 alike.
    const nlohmann::json organization = {
        {"id", std::string(32, 'e')}, {"name", "Lab"}, {"can_manage", true}};
    // The message on the inner assertion names the status, since both rounds fail on the same
    // line.
    for (const int status : {200, 201}) {
        answer("/v1/me/invitations/*", status, organization);
        reply = send_bodyless_request(call, ServiceMethod::Post,
                                      {"v1", "me", "invitations", std::string(32, 'f'), "accept"});
        ASSERT_TRUE(reply.ok());
        auto read = read_organization_response(call, *reply.value());
        ASSERT_TRUE(read.ok()) << status;
        EXPECT_EQ(read.value().name, "Lab");
    }
}

TEST(GrantTargetPathSegments, EachScopeNamesItsCollection) {
    // Each id repeats a different digit, so a path built from the wrong one cannot match. The
    // project and recording scopes are given their parents' ids too, yet only the innermost id may
    // show up in the segments.
    const std::string organization(32, '1'), project(32, '2'), recording(32, '3');
    struct Case {
        AdministrationScope scope;
        // These are views into the three id strings above, which therefore have to outlive the
        // table.
        std::array<std::string_view, 4> segments;
    } cases[] = {
        {AdministrationScope::organization(organization),
         {"v1", "organizations", organization, "members"}},
        {AdministrationScope::project(organization, project),
         {"v1", "projects", project, "grants"}},
        {AdministrationScope::recording(organization, project, recording),
         {"v1", "recordings", recording, "grants"}},
        {AdministrationScope::recording_presenters(organization, project, recording),
         {"v1", "recordings", recording, "presenter-grants"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(grant_target_path_segments(c.scope), c.segments);
    }
}

}  // namespace
}  // namespace morvel
