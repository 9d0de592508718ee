// The catalogue's JSON-body presence operations and the live-invitation reply reader against
// the test service, answered by canned replies: what each sent, and which statuses it reads.
#include <gtest/gtest.h>

#include <string>

#include "app/collaboration/service_endpoints.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel {
namespace {

using testing::CollaborationService;

// Arbitrary ids in the 32-character form; canned replies mean that the service need not know them.
const std::string kRecording(32, '3');
const std::string kLease(32, '4');
const std::string kPrincipal(32, '5');

// The smallest reply the lease reader takes in these cases; its expiry is text, not a number.
nlohmann::json lease_body() {
    return {{"lease_id", kLease}, {"principal_id", kPrincipal}, {"expires_unix_seconds", "1700000030"}};
}

// A complete presenter record without an anchor. Later steps use it twice as bad input: unchanged
// for the lease reader, and with an altered anchor for its own reader.
nlohmann::json presenter_body() {
    return {{"principal_id", kPrincipal},        {"presence_lease_id", kLease},
            {"fence_id", std::string(32, '6')},  {"revision", "1"},
            {"expires_unix_seconds", "1700000030"}, {"anchor", nullptr},
            {"filters", {{"query", ""}, {"levels", {"Error"}}}}};
}

// Only the status varies; the ids need not match any request, because read_invitation_response is
// given the response alone.
nlohmann::json invitation_body(const char* status) {
    return {{"id", std::string(32, '7')}, {"organization_id", std::string(32, '1')},
            {"project_id", std::string(32, '2')}, {"recording_id", kRecording},
            {"recipient_id", kPrincipal}, {"sender_id", std::string(32, '8')},
            {"sender_name", "Ada"}, {"title", "Bench"}, {"status", status}};
}

// Runs on a service of its own, so no fault or log entry from another test can reach it. One call
// serves the whole sequence, and each reply is queued just before the request it is meant for.
TEST(PresenceEndpoints, JsonBodyOperationsSendTheirBodyAndReadTheirRecordOn200Or201) {
    CollaborationService service;
    auto token = make_shared_access_token(service.static_token()).value();
    auto call = prepare_service_call(validate_service_origin(service.address()).value(), token,
                                     make_cancel_flag())
                    .value();
    const ServicePath presence = {"v1", "recordings", kRecording, "presence"};
    const ServicePath renew = {"v1", "recordings", kRecording, "presence", kLease};
    const ServicePath presenter = {"v1", "recordings", kRecording, "presenter"};
    const nlohmann::json body = {{"client_instance_id", std::string(32, '9')}};
    // Measured on the compact dump, 57 bytes here, which the request must match exactly.
    const std::size_t body_length = body.dump().size();
    // Names no path, so it answers whichever request comes next. An unused reply would shift to a
    // later request, which is why each is followed at once by its send.
    const auto reply = [&](int status, const nlohmann::json& json) {
        service.add_fault({{"kind", "reply"}, {"count", 1}, {"status", status}, {"body", json}});
    };

    struct Case {
        ServiceMethod method;
        const ServicePath* path;
        const char* logged_method;
        std::string target;
        int status;
        // True selects the lease sender with the lease record, false the presenter pair.
        bool lease;
    };
    // Success is tried with 200 and 201 for both senders, so a reader that took only one of them
    // would fail a row.
    const Case cases[] = {
        {ServiceMethod::Post, &presence, "POST", "/v1/recordings/" + kRecording + "/presence", 201, true},
        {ServiceMethod::Put, &renew, "PUT", "/v1/recordings/" + kRecording + "/presence/" + kLease, 200, true},
        {ServiceMethod::Post, &presenter, "POST", "/v1/recordings/" + kRecording + "/presenter", 200, false},
        {ServiceMethod::Put, &presenter, "PUT", "/v1/recordings/" + kRecording + "/presenter", 201, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        service.clear_request_log();
        reply(c.status, c.lease ? lease_body() : presenter_body());
        if (c.lease) {
            auto lease = send_lease_request(call, c.method, *c.path, body);
            ASSERT_TRUE(lease.ok()) << format_service_error(lease.error());
            EXPECT_EQ(lease.value().lease_id, kLease);
        } else {
            auto read = send_presenter_request(call, c.method, *c.path, body);
            ASSERT_TRUE(read.ok()) << format_service_error(read.error());
            EXPECT_EQ(read.value().principal_id, kPrincipal);
        }
        const auto log = service.request_log();
        // Stops before the entry is read if the request was not sent or was sent twice.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0]["method"], c.logged_method);
        EXPECT_EQ(log[0]["target"], c.target);
        EXPECT_EQ(log[0]["accept"], "application/json");
        EXPECT_EQ(log[0]["content_type"], "application/json");
        EXPECT_EQ(log[0]["body_length"], body_length);
    }

    // The records' own rules still hold, and the methods are the form's two.
    service.clear_request_log();
    reply(200, presenter_body());
    // A presenter record has no `lease_id`, so a good status does not save it here.
    EXPECT_EQ(send_lease_request(call, ServiceMethod::Post, presence, body).error(),
              ServiceError::invalid("The collaboration service returned invalid JSON data."));
    auto with_extra = presenter_body();
    // The surplus `note` inside the anchor is enough for the whole reply to be refused.
    with_extra["anchor"] = {{"recording_id", kRecording}, {"stream_id", kLease},
                            {"epoch", "1"},              {"parser_version", "morvel-line-v1"},
                            {"record_sequence", "2"},    {"note", "x"}};
    reply(200, with_extra);
    EXPECT_EQ(send_presenter_request(call, ServiceMethod::Post, presenter, body).error(),
              ServiceError::invalid("The collaboration service returned invalid JSON data."));
    // No reply is queued, because an unsupported method is refused before sending; the count of 2
    // below covers only the two bad records.
    EXPECT_EQ(send_lease_request(call, ServiceMethod::Delete, renew, body).error(),
              ServiceError::invalid("Unsupported service operation."));
    EXPECT_EQ(service.request_log().size(), 2u);

    // An invitation answer reads a 201; the GET of one invitation does not.
    const ServicePath accept = {"v1", "me", "live-invitations", std::string(32, '7'), "accept"};
    for (bool created_is_success : {true, false}) {
        reply(201, invitation_body("accepted"));
        auto sent = send_bodyless_request(call, ServiceMethod::Post, accept);
        ASSERT_TRUE(sent.ok());
        // The caller decides whether 201 counts as success. The same response is read with true
        // and refused with false, and the refusal reports the status, not the body.
        auto invitation = read_invitation_response(call, *sent.value(), created_is_success);
        EXPECT_EQ(invitation.ok(), created_is_success);
        if (!created_is_success) {
            EXPECT_EQ(invitation.error(), ServiceError::http_status(201));
        }
    }
}

}  // namespace
}  // namespace morvel
