// The sign-in's HTTP adapter and callback listener against the OpenID provider, its scripted
// browser, and the test service's canned replies standing in for a misbehaving provider.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <string>

#include "app/authentication/identity_provider_http.hpp"
#include "app/authentication/identity_settings.hpp"
#include "app/authentication/openid_connect.hpp"
#include "app/authentication/sign_in_callback_listener.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel {
namespace {

using morvel::testing::CollaborationService;
using morvel::testing::IdentityProvider;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Compared whole with the adapter's error, so the wording is part of what the test pins.
const std::string kOutsideOrigin = "OIDC endpoint outside configured issuer origin";

// Turns `left` into an absolute deadline at the moment of the call, so requests sharing one
// context also share its time. The client check is an EXPECT because ASSERT cannot be used in a
// function that returns a value.
IdentityProviderContext context_for(const Url& issuer, milliseconds left) {
    auto client = make_identity_provider_client();
    EXPECT_TRUE(client.ok());
    return {issuer, Clock::now() + left, make_cancel_flag(), std::move(client).value()};
}

// Hands the Result back unchecked, so a caller can assert a refusal as well as a success.
Result<IdentityProviderResponse, std::string> get(const IdentityProviderContext& context,
                                                  const std::string& uri) {
    return identity_provider_http(context, {"GET", uri, {{"Accept", "application/json"}}, {}});
}

// Replaces the port alone and keeps host and path, so a refusal can be put down to the port. `uri`
// must parse, since `value()` is taken without a check.
std::string with_port(const std::string& uri, std::uint16_t port) {
    Url url = parse_url(uri).value();
    url.port = port;
    return url.serialize();
}

// Gives each test a parsed issuer, a ready context and the provider's discovery document, from
// which the tests take their endpoints instead of spelling them out.
class SignInProvider : public ::testing::Test {
  protected:
    void SetUp() override {
        const IdentityProvider& provider = IdentityProvider::shared();
        auto issuer = parse_issuer_url(provider.issuer());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // members without checking them again.
        ASSERT_TRUE(issuer.ok());
        issuer_ = *issuer;
        // The 60 seconds start here and cover the discovery request below plus whatever the test
        // body later sends through `context_`.
        context_ = context_for(issuer_, milliseconds(60000));
        auto discovery = get(context_, provider.issuer() + "/.well-known/openid-configuration");
        ASSERT_TRUE(discovery.ok()) << discovery.error();
        ASSERT_EQ(discovery->status, 200);
        discovery_ = nlohmann::json::parse(discovery->body);
    }

    Url issuer_;
    IdentityProviderContext context_;
    nlohmann::json discovery_;
};

TEST_F(SignInProvider, DiscoveryAndKeySetStayOnTheIssuersOrigin) {
    EXPECT_EQ(discovery_.at("issuer"), IdentityProvider::shared().issuer());
    const std::string jwks_uri = discovery_.at("jwks_uri");
    // Checked before the fetch, so a key set address off the issuer's origin fails here and not as
    // a refused request.
    ASSERT_TRUE(is_allowed_endpoint(issuer_, parse_url(jwks_uri).value()));
    auto keys = get(context_, jwks_uri);
    ASSERT_TRUE(keys.ok()) << keys.error();
    EXPECT_EQ(keys->status, 200);
    EXPECT_FALSE(nlohmann::json::parse(keys->body).at("keys").empty());
    // HTTP header names are case-insensitive, so the lower-case and the capitalised spelling both
    // count.
    bool has_content_type = false;
    for (const auto& [name, value] : keys->headers)
        has_content_type = has_content_type || name == "content-type" || name == "Content-Type";
    EXPECT_TRUE(has_content_type);

    // The same key set named on another port or another loopback host is never fetched.
    for (const std::string& other :
         {with_port(jwks_uri, static_cast<std::uint16_t>(*issuer_.port + 1)),
          std::string(jwks_uri).replace(jwks_uri.find("127.0.0.1"), 9, "127.0.0.2")}) {
        // Each address differs from the real one in one part of the origin: with an issuer on port
        // 8080, the first names 8081 on the same host, the second keeps 8080 but names 127.0.0.2.
        // Port and host are thus tested separately.
        SCOPED_TRACE(other);
        auto refused = get(context_, other);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), kOutsideOrigin);
    }
}

// The whole browser round: the listener takes the provider's redirect from the scripted
// browser, and the code it returns is exchanged through the adapter.
TEST_F(SignInProvider, TheListenerServesTheBrowsersRedirect) {
    const IdentityProvider& provider = IdentityProvider::shared();
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::optional<SignInFailure> failure;  // none: signed in
        // The first three characters expected in the browser's output.
        const char* status;
    } cases[] = {
        {"plain", {}, std::nullopt, "200"},
        {"favicon first", {"--favicon-first"}, std::nullopt, "200"},
        {"declined", {"--decline"}, SignInFailure::ProviderDeclined, "400"},
        {"tampered state", {"--tamper-state"}, SignInFailure::CallbackMismatch, "400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened before the authorization URL is built, because the redirect URI must carry the
        // port the listener reports.
        auto listener = open_sign_in_callback_listener(0);
        ASSERT_TRUE(listener.ok());
        const std::uint16_t port = listener->port();
        // The same value goes into the authorization URL and to the listener, so a callback with a
        // different state ends as CallbackMismatch.
        const std::string state(64, 'e');
        // PKCE allows verifiers of 43 to 128 characters. The authorization URL carries just the
        // S256 challenge; the verifier itself is first sent in the token exchange.
        const std::string verifier(64, '7');
        const std::string redirect = "http://127.0.0.1:" + std::to_string(port) + "/callback";
        const std::string authorization_url =
            discovery_.at("authorization_endpoint").get<std::string>() + "?" +
            form_urlencode({{"response_type", "code"},
                            {"client_id", provider.public_client_id()},
                            {"redirect_uri", redirect},
                            {"scope", "openid"},
                            {"state", state},
                            {"code_challenge", pkce_challenge_s256(verifier)},
                            {"code_challenge_method", "S256"}});
        CancelFlag cancel{false};
        // The listener needs its own thread because the browser runs on this one and its redirect
        // has to be answered meanwhile. The lambda captures by reference, which holds because
        // `served` is declared last and its destructor waits for the task.
        auto served = std::async(std::launch::async, [&] {
            return run_sign_in_callback_listener(*listener, port, state, provider.issuer(), cancel,
                                                 Clock::now() + std::chrono::seconds(60));
        });
        const auto outcome = provider.run_browser(authorization_url, "alice", c.options);
        auto code = served.get();
        EXPECT_EQ(outcome.output.substr(0, 3), c.status) << outcome.output;
        // A failed sign-in yields no code, so these cases stop before the exchange.
        if (c.failure) {
            ASSERT_FALSE(code.ok());
            EXPECT_EQ(code.error(), *c.failure);
            continue;
        }
        ASSERT_TRUE(code.ok()) << static_cast<int>(code.error());
        // The redirect URI must equal the one in the authorization request, and the verifier must
        // hash to the challenge sent there.
        auto tokens = identity_provider_http(
            context_, {"POST",
                       discovery_.at("token_endpoint"),
                       {{"Content-Type", "application/x-www-form-urlencoded"},
                        {"Accept", "application/json"}},
                       form_urlencode({{"grant_type", "authorization_code"},
                                       {"code", *code},
                                       {"redirect_uri", redirect},
                                       {"client_id", provider.public_client_id()},
                                       {"code_verifier", verifier}})});
        ASSERT_TRUE(tokens.ok()) << tokens.error();
        EXPECT_EQ(tokens->status, 200);
        EXPECT_TRUE(nlohmann::json::parse(tokens->body).contains("id_token"));
    }
}

// The test service plays the issuer, so requests to it pass the origin check and the outcome
// depends on the reply alone.
TEST(SignInCannedProvider, RedirectsAndResponseBounds) {
    CollaborationService service;
    const Url issuer = parse_url(service.address()).value();
    const std::string token = service.address() + "token";
    const std::size_t bound = kIdentityResponseBodyMaxBytes;
    // Sizes sit on either side of the limit: exactly `bound` bytes is accepted, `bound + 1`
    // refused. Chunked and close-delimited replies announce no total length, unlike the declared
    // ones. The redirect points back to the issuer's own address, so it is refused for being a
    // redirect, not for its target.
    const struct {
        const char* name;
        nlohmann::json fault;
        std::optional<std::size_t> body_bytes;  // none: refused with `text`
        std::string text;
    } cases[] = {
        {"redirect",
         {{"kind", "reply"}, {"status", 302}, {"headers", {{"Location", service.address()}}}},
         std::nullopt,
         "OIDC redirects are refused"},
        {"declared, at the bound",
         {{"kind", "reply"}, {"status", 200}, {"body", std::string(bound, 'x')}},
         bound,
         ""},
        {"declared, one byte over",
         {{"kind", "reply"}, {"status", 200}, {"body", std::string(bound + 1, 'x')}},
         std::nullopt,
         "OIDC response exceeds limit"},
        {"chunked, at the bound",
         {{"kind", "oversize"}, {"size", bound}, {"framing", "chunked"}},
         bound,
         ""},
        {"chunked, one byte over",
         {{"kind", "oversize"}, {"size", bound + 1}, {"framing", "chunked"}},
         std::nullopt,
         "OIDC response exceeds limit"},
        {"until close, one byte over",
         {{"kind", "oversize"}, {"size", bound + 1}, {"framing", "close"}},
         std::nullopt,
         "OIDC response exceeds limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's fault, so each request meets just its own.
        service.clear_faults();
        // Copied because the table is const and the path still has to be added.
        nlohmann::json fault = c.fault;
        fault["path"] = "/token";
        service.add_fault(fault);
        auto response = identity_provider_http(
            context_for(issuer, milliseconds(30000)),
            {"POST", token, {{"Content-Type", "application/x-www-form-urlencoded"}}, "a=b"});
        if (c.body_bytes) {
            ASSERT_TRUE(response.ok()) << response.error();
            // An exact size also shows that a body at the limit arrives uncut.
            EXPECT_EQ(response->body.size(), *c.body_bytes);
        } else {
            ASSERT_FALSE(response.ok());
            EXPECT_EQ(response.error(), c.text);
        }
    }
}

// A provider that stalls, with 3 s left of the attempt: the request ends after those 3 s
// (not after the client's 10 s waits).
TEST(SignInCannedProvider, AStallEndsWithTheDeadline) {
    CollaborationService service;
    const Url issuer = parse_url(service.address()).value();
    // The differing texts tell whether the wait ended before the headers or while the body was
    // being read.
    const struct {
        const char* name;
        nlohmann::json fault;
        std::string text;
    } cases[] = {
        {"before the headers", {{"kind", "pass"}, {"hold", true}}, "OIDC HTTP request failed"},
        {"inside the body", {{"kind", "stall"}, {"stall_ms", 120000}}, "OIDC response read failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.clear_faults();
        service.add_fault(c.fault);
        // Built anew for each case, or the second would start with the first one's spent deadline.
        // The deadline is set slightly before `start` is taken, so `took` can fall a little short
        // of 3 s; the check below allows 300 ms for that.
        const auto context = context_for(issuer, milliseconds(3000));
        const auto start = Clock::now();
        auto response = get(context, service.address() + "keys");
        const auto took = Clock::now() - start;
        ASSERT_FALSE(response.ok());
        EXPECT_EQ(response.error(), c.text);
        // Ended by the wait, not by the reply, which comes only after two minutes.
        EXPECT_GE(took, milliseconds(2700));
    }
}

}  // namespace
}  // namespace morvel
