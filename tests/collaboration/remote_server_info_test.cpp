// Server information against the test service: what each reply becomes, and the limit checks.
#include "app/collaboration/server_info.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "collaboration/remote_call.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel {
namespace {

using testing::CollaborationService;
using Outcome = ServerInfoOutcome::Kind;

// Builds a valid reply and lays the given changes over its limits, so a case names only what
// differs. The byte and organization limits are decimal strings, while the recipient limit is a
// number.
nlohmann::json server_info(nlohmann::json limits_change) {
    nlohmann::json info = {{"deployment_mode", "trial"},
                           {"limits",
                            {{"recording_max_bytes", "1073741824"},
                             {"organization_max_bytes", "107374182400"},
                             {"organization_max_recordings", "100"},
                             {"organization_max_live_shares", "5"},
                             {"live_share_max_recipients", 10}}}};
    // An empty pair of braces arrives as null, not as an empty object, and update() throws on
    // null.
    if (!limits_change.is_null())
        info["limits"].update(limits_change);
    return info;
}

TEST(RemoteServerInfo, LimitsAndReplies) {
    CollaborationService service;
    const ServiceCall call = testing::remote_call(service);

    struct LimitCase {
        nlohmann::json change;
        Outcome outcome;
    };
    // Recipients are accepted from 1 to 50 inclusive, so 0 and 51 are refused. The two
    // organization counts may be null but not "0", and neither byte limit may be "0". A refused
    // limit makes the server unsupported, not the fetch an error.
    const LimitCase limits[] = {
        {nlohmann::json::object(), Outcome::Provided},
        {{{"live_share_max_recipients", 50}}, Outcome::Provided},
        {{{"live_share_max_recipients", 1}}, Outcome::Provided},
        {{{"live_share_max_recipients", 51}}, Outcome::Unsupported},
        {{{"live_share_max_recipients", 0}}, Outcome::Unsupported},
        {{{"organization_max_recordings", nullptr}, {"organization_max_live_shares", nullptr}},
         Outcome::Provided},
        {{{"organization_max_recordings", "0"}}, Outcome::Unsupported},
        {{{"organization_max_live_shares", "0"}}, Outcome::Unsupported},
        {{{"recording_max_bytes", "0"}}, Outcome::Unsupported},
        {{{"organization_max_bytes", "0"}}, Outcome::Unsupported},
    };
    for (const LimitCase& c : limits) {
        // The limits are checked alike in both modes, so each case runs twice with the same
        // expected outcome.
        for (const char* mode : {"trial", "self_hosted"}) {
            SCOPED_TRACE(c.change.dump() + " " + mode);
            nlohmann::json info = server_info(c.change);
            info["deployment_mode"] = mode;
            // If the service refused the new information, the fetch would test what the previous
            // round left.
            ASSERT_EQ(service.control("PUT", "server-info", info).status, 200);
            auto outcome = fetch_server_info(call);
            ASSERT_TRUE(outcome.ok());
            EXPECT_EQ(outcome.value().kind, c.outcome);
            // The information is present only when provided, which also guards the access through
            // the optional below.
            EXPECT_EQ(outcome.value().info.has_value(), c.outcome == Outcome::Provided);
            if (c.outcome == Outcome::Provided) {
                EXPECT_EQ(outcome.value().info->limits.live_share_max_recipients,
                          info["limits"]["live_share_max_recipients"].get<std::uint64_t>());
            }
        }
    }

    struct ReplyCase {
        const char* what;
        nlohmann::json fault;
        std::optional<Outcome> outcome;  // none: the error below
        // Read only when no outcome is given; the other cases leave this default unused.
        ServiceError::Kind error = ServiceError::Kind::WorkerStopped;
    };
    // Of these replies, only 401 leaves as an error. A 404 means the server does not offer the
    // information, and the others count as not loaded.
    const ReplyCase replies[] = {
        {"404", {{"kind", "reply"}, {"status", 404}, {"body", "{}"}}, Outcome::Unsupported},
        {"403", {{"kind", "reply"}, {"status", 403}, {"body", "{}"}}, Outcome::NotLoaded},
        {"500", {{"kind", "reply"}, {"status", 500}, {"body", "{}"}}, Outcome::NotLoaded},
        {"409", {{"kind", "reply"}, {"status", 409}, {"body", "{}"}}, Outcome::NotLoaded},
        {"429", {{"kind", "failure"}, {"code", "quota_exceeded"}}, Outcome::NotLoaded},
        {"200 not ServerInfo",
         {{"kind", "reply"}, {"status", 200}, {"body", "{\"limits\":1}"}},
         Outcome::NotLoaded},
        {"wrong media type",
         {{"kind", "content_type"}, {"content_type", "text/plain"}},
         Outcome::NotLoaded},
        {"dropped", {{"kind", "drop"}}, Outcome::NotLoaded},
        {"401",
         {{"kind", "reply"}, {"status", 401}, {"body", "{}"}},
         std::nullopt,
         ServiceError::Kind::SignInRequired},
    };
    // The last limit case left a refused limit in the service. Valid information is put back so
    // that each result below comes from its fault.
    ASSERT_EQ(service.control("PUT", "server-info", server_info({})).status, 200);
    for (const ReplyCase& c : replies) {
        SCOPED_TRACE(c.what);
        nlohmann::json fault = c.fault;
        fault["path"] = "/v1/server-info";
        fault["count"] = 1;
        service.add_fault(fault);
        auto outcome = fetch_server_info(call);
        if (c.outcome) {
            ASSERT_TRUE(outcome.ok()) << format_service_error(outcome.error());
            // Compares the whole outcome, so it also fails if information came along with the
            // kind.
            EXPECT_EQ(outcome.value(), (ServerInfoOutcome{*c.outcome, std::nullopt}));
        } else {
            ASSERT_FALSE(outcome.ok());
            EXPECT_EQ(outcome.error().kind, c.error);
        }
        // Removes a fault that was not used up, so the next reply is governed by its own case
        // alone.
        service.clear_faults();
    }

    // A raised cancel flag leaves as the error itself, before anything is sent.
    auto cancel = make_cancel_flag();
    // The call is prepared before the flag is raised, so the cancellation is met by the fetch and
    // not by the helper's checks.
    const ServiceCall cancelled = testing::remote_call(service, cancel);
    request_cancel(*cancel);
    auto outcome = fetch_server_info(cancelled);
    ASSERT_FALSE(outcome.ok());
    // Cancellation must stay distinct from the not-loaded outcome that a dropped connection gives.
    EXPECT_EQ(outcome.error().kind, ServiceError::Kind::Cancelled);
}

}  // namespace
}  // namespace morvel
