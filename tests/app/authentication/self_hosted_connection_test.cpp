/*
 * Runs the check of a self-hosted service address, issuer and client ID over a table of inputs.
 * The check trims the three strings in place and gives back either success or the text of the
 * first rule broken. Each row therefore states both the expected text and what the fields hold
 * afterwards, and the second shows how far the check had got when it stopped.
 */
#include "app/authentication/self_hosted_connection.hpp"

#include "app/preferences/preferences.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

ServerConnectionPreferences connection(std::string url, std::string issuer, std::string client) {
    ServerConnectionPreferences c;
    c.self_hosted_service_url = std::move(url);
    c.self_hosted_oidc_issuer = std::move(issuer);
    c.self_hosted_oidc_client_id = std::move(client);
    return c;
}

// The fields are taken in turn, control characters first and trimming next. With " u ", a control
// character in the issuer and " c ", the address is already "u" while the client ID keeps its
// blanks.
TEST(SelfHostedConnection, ChecksInTheirOrder) {
    // Given when just one of issuer and client ID is filled in; leaving both empty is accepted.
    const std::string kPair =
        "Self-hosted identity requires both an OIDC issuer and a public client ID.";
    const std::string kOrigin =
        "Use an HTTPS service origin, or an HTTP loopback origin for the local service.";
    const std::string kIdentity = "Review the identity issuer and public client configuration.";
    const struct {
        ServerConnectionPreferences in;
        std::string expected;  // empty: accepted
        // Holds for refused rows too: the trimming done before the refusal stays in the caller's
        // strings.
        ServerConnectionPreferences after;
    } cases[] = {
        {connection("", "", ""), "", connection("", "", "")},
        {connection("   ", "", ""), "", connection("", "", "")},
        {connection(" https://a.test/ ", " https://id.test ", " app "), "",
         connection("https://a.test/", "https://id.test", "app")},
        {connection("", " https://id.test ", ""), kPair, connection("", "https://id.test", "")},
        {connection("", "", "app"), kPair, connection("", "", "app")},
        {connection("https://a\x01", " x ", ""),
         "Self-hosted server URL cannot contain control characters.",
         connection("https://a\x01", " x ", "")},
        {connection(" u ", "i\xc2\x85", " c "),
         "Self-hosted identity issuer cannot contain control characters.",
         connection("u", "i\xc2\x85", " c ")},
        {connection(" u ", " i ", "a\tb"),
         "Self-hosted public client ID cannot contain control characters.",
         connection("u", "i", "a\tb")},
        // The origin rule, on the trimmed address, before the identity pair is looked at.
        {connection("http://files.test/", "", "app"), kOrigin,
         connection("http://files.test/", "", "app")},
        {connection(" http://localhost:8080/ ", "", ""), kOrigin,
         connection("http://localhost:8080/", "", "")},
        {connection("http://0x7f.1:8080/", "", ""), "", connection("http://0x7f.1:8080/", "", "")},
        {connection(" http://[::1]:8080/ ", "", ""), "", connection("http://[::1]:8080/", "", "")},
        // The identity settings, built from the trimmed pair.
        {connection("", "http://localhost:8080", "app"), kIdentity,
         connection("", "http://localhost:8080", "app")},
        {connection("", "https://id.test?x", "app"), kIdentity,
         connection("", "https://id.test?x", "app")},
        {connection("", "https://id.test", std::string(257, 'c')), kIdentity,
         connection("", "https://id.test", std::string(257, 'c'))},
        {connection("", " http://127.0.0.1:9000/realms ", " morvel desktop "), "",
         connection("", "http://127.0.0.1:9000/realms", "morvel desktop")},
    };
    for (const auto& c : cases) {
        // Works on a copy, because the call changes the strings it is given and the row is still
        // needed for the comparison.
        ServerConnectionPreferences record = c.in;
        record.mode = DeploymentMode::SelfHosted;
        record.skip_launch_sign_in = true;
        auto result = validate_self_hosted_connection(record.self_hosted_service_url,
                                                      record.self_hosted_oidc_issuer,
                                                      record.self_hosted_oidc_client_id);
        if (c.expected.empty()) {
            EXPECT_TRUE(result.ok()) << c.in.self_hosted_service_url;
        } else {
            // error() may be read only once the result is known to be a failure. A failed ASSERT
            // here ends the whole test, so the rows after it are not tried.
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.expected);
        }
        EXPECT_EQ(record.self_hosted_service_url, c.after.self_hosted_service_url);
        EXPECT_EQ(record.self_hosted_oidc_issuer, c.after.self_hosted_oidc_issuer);
        EXPECT_EQ(record.self_hosted_oidc_client_id, c.after.self_hosted_oidc_client_id);
        EXPECT_EQ(record.mode, DeploymentMode::SelfHosted);
        EXPECT_TRUE(record.skip_launch_sign_in);
    }
}

}  // namespace
}  // namespace morvel
