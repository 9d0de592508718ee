/*
 * Checks which identity provider requests may leave the program and how long each may take. The
 * first two tests call the origin rule and the timeout rule directly; the last two pass whole
 * requests to identity_provider_http with a recording client in place of the network. That client
 * shows whether a request was refused before sending, and with which URL and timeout it went out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/authentication/identity_provider_http.hpp"
#include "app/recording_http_client.hpp"

namespace morvel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

Url url(std::string_view text) {
    return parse_url(text).value();
}

TEST(IdentityProviderEndpoint, SameOriginOnly) {
    const struct {
        const char* issuer;
        const char* endpoint;
        bool allowed;
    } cases[] = {
        {"https://id.test/realms/m", "https://id.test/realms/m/protocol/token", true},
        {"https://id.test/realms/m", "https://id.test/other/path?x=1&y", true},
        {"https://id.test", "https://id.test:443/jwks", true},
        {"https://id.test:443", "https://id.test/jwks", true},
        {"https://ID.test", "https://id.TEST/jwks", true},
        {"https://id.test", "http://id.test:443/jwks", false},
        {"https://id.test", "http://id.test/jwks", false},
        {"https://id.test", "https://id.test:8443/jwks", false},
        {"https://id.test", "https://keys.id.test/jwks", false},
        {"https://id.test", "https://id.test/jwks#k", false},
        {"https://id.test", "https://user@id.test/jwks", false},
        {"https://id.test", "https://:pw@id.test/jwks", false},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/jwks", true},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8081/jwks", false},
        {"http://127.0.0.1:8080", "http://127.0.0.2:8080/jwks", false},
        {"http://127.0.0.1", "http://127.0.0.1:80/jwks", true},
        {"http://127.0.0.1:8080", "http://localhost:8080/jwks", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.issuer) + " " + c.endpoint);
        EXPECT_EQ(is_allowed_endpoint(url(c.issuer), url(c.endpoint)), c.allowed);
    }
}

// Both times are passed in, so the results are exact: 180000 ms left is cut to 10000, 9999 stays,
// and a deadline 5 ms past gives 0, not a negative timeout.
TEST(IdentityProviderTimeout, TheTimeLeftAtMostTenSeconds) {
    const auto now = Clock::now();
    const struct {
        milliseconds left;
        milliseconds timeout;
    } cases[] = {
        {milliseconds(3000), milliseconds(3000)},   {milliseconds(9999), milliseconds(9999)},
        {milliseconds(10000), milliseconds(10000)}, {milliseconds(180000), milliseconds(10000)},
        {milliseconds(0), milliseconds(0)},         {milliseconds(-5), milliseconds(0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(identity_request_timeout(now, now + c.left), c.timeout) << c.left.count();
    }
}

using RecordingClient = testing::RecordingHttpClient;

// Each refused row spoils one thing in a request that would otherwise go out. A body one byte over
// the bound gets the same text as a foreign origin; one exactly at the bound is sent and fails
// only afterwards.
TEST(IdentityProviderHttp, RefusalsBeforeSending) {
    const std::string origin = "OIDC endpoint outside configured issuer origin";
    const struct {
        const char* name;
        std::string uri;
        std::size_t body_bytes;
        bool cancelled;
        milliseconds left;
        std::string text;  // the refusal
        bool sent;
    } cases[] = {
        {"cancelled", "https://id.test/token", 0, true, milliseconds(5000),
         "Sign-in was cancelled.", false},
        {"deadline passed", "https://id.test/token", 0, false, milliseconds(-1),
         "Sign-in timed out. Start a new sign-in.", false},
        {"not a URL", "/token", 0, false, milliseconds(5000), "Invalid OIDC URL", false},
        {"other host", "https://other.test/token", 0, false, milliseconds(5000), origin, false},
        {"fragment", "https://id.test/token#x", 0, false, milliseconds(5000), origin, false},
        {"body over the bound", "https://id.test/token", kIdentityRequestBodyMaxBytes + 1, false,
         milliseconds(5000), origin, false},
        {"body at the bound", "https://id.test/token", kIdentityRequestBodyMaxBytes, false,
         milliseconds(5000), "OIDC HTTP request failed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_shared<RecordingClient>();
        // The deadline counts from here: -1 ms has already passed when the call is made, while
        // 5000 ms leaves the other rows time to reach the check they are about.
        IdentityProviderContext context{url("https://id.test/realms/m"), Clock::now() + c.left,
                                        make_cancel_flag(), client};
        if (c.cancelled)
            request_cancel(*context.cancel);
        auto response = identity_provider_http(
            context, {"POST",
                      c.uri,
                      {{"Content-Type", "application/x-www-form-urlencoded"}},
                      std::string(c.body_bytes, 'b')});
        ASSERT_FALSE(response.ok());
        EXPECT_EQ(response.error(), c.text);
        // Each row has its own client, so this counts that row's requests alone.
        EXPECT_EQ(client->sent.size(), c.sent ? 1u : 0u);
    }
}

TEST(IdentityProviderHttp, TheRequestGetsTheTimeLeftAtMostTenSeconds) {
    for (const auto& [left, expected] : {std::pair{milliseconds(3000), milliseconds(3000)},
                                         std::pair{milliseconds(60000), milliseconds(10000)}}) {
        auto client = std::make_shared<RecordingClient>();
        IdentityProviderContext context{url("https://id.test"), Clock::now() + left,
                                        make_cancel_flag(), client};
        (void)identity_provider_http(context, {"GET", "https://id.test:443/jwks", {}, {}});
        ASSERT_EQ(client->sent.size(), 1u);
        const platform::HttpRequest& sent = client->sent.front();
        // The URL goes out in its parsed form, which drops the default port 443.
        EXPECT_EQ(sent.url, "https://id.test/jwks");
        ASSERT_TRUE(sent.total_timeout);
        EXPECT_LE(*sent.total_timeout, expected);
        // Time passes between setting the deadline and sending, so the timeout may fall slightly
        // short: 2800 to 3000 ms is accepted for the first pair.
        EXPECT_GE(*sent.total_timeout, expected - milliseconds(200));
    }
}

}  // namespace
}  // namespace morvel
