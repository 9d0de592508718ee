/*
 * Checks the rules for identity settings: which issuer and client id texts are accepted, what the
 * built settings keep, when an issuer counts as the Google broker, and which text refuses a server
 * switch. Most tests walk a table of inputs and expected results. The broker test reads its
 * variable through a lookup backed by a map, so the real environment plays no part.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/authentication/identity_settings.hpp"

namespace morvel {
namespace {

// The lookup owns its map, so it stays usable after the caller's values are gone. A name that is
// not in the map gives nullopt, which keeps an unset variable apart from one set to an empty text.
platform::EnvironmentLookup environment_with(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    };
}

TEST(IssuerRule, Cases) {
    // The prefix is 16 bytes long, so the filler brings the text to exactly kMaxIssuerBytes; the
    // table then adds one byte to cross the bound.
    const std::string long_https = "https://id.test/" + std::string(kMaxIssuerBytes - 16, 'a');
    ASSERT_EQ(long_https.size(), kMaxIssuerBytes);
    const struct {
        std::string issuer;
        bool valid;
    } cases[] = {
        {"https://id.test", true},
        {"https://id.test/realms/morvel", true},
        {"https://id.test/realms/morvel/", true},
        {"https://id.test:8443/realms", true},
        {"https://id.test/realms?x=1", false},
        {"https://id.test/realms?", false},
        {"https://id.test/realms#top", false},
        {"https://user@id.test", false},
        {"https://user:pw@id.test", false},
        {"http://127.0.0.1", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.0.0.1:8080/realms/x", true},
        {"http://[::1]", true},
        {"http://[::1]:9000/realms", true},
        {"http://localhost:8080", false},
        {"http://id.test", false},
        {"http://127.0.0.2", false},
        // A number form that parses to 127.0.0.1 is not the literal text.
        {"http://0x7f.1:8080", false},
        {"http://2130706433", false},
        {"http://127.0.0.1\\evil.test/", false},
        {"http://127.0.0.1:80@evil.test/", false},
        {"ftp://id.test", false},
        {"https://", false},
        {"id.test", false},
        {"", false},
        {"https://id.test ", false},
        {" https://id.test", false},
        {"https://id.test\xc2\xa0", false},
        {"https://id.test/\t", false},
        {"https://id.test/a\x7f", false},
        {"https://id.test/a\xc2\x85", false},
        {"https://id.test/\xff", false},
        {long_https, true},
        {long_https + "a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.issuer);
        auto url = parse_issuer_url(c.issuer);
        EXPECT_EQ(url.ok(), c.valid);
        if (!url.ok()) {
            EXPECT_EQ(url.error(), SignInFailure::Configuration);
        }
    }
    // The parsed URL is normalised: the host becomes lower case and the default port goes.
    EXPECT_EQ(parse_issuer_url("https://ID.test:443/a").value().serialize(), "https://id.test/a");
}

// The bound counts bytes, not characters. Spaces are kept and allowed, also at the ends, but
// control characters are not, including the two-byte one U+009F, and neither is invalid UTF-8.
TEST(ClientIdRule, Cases) {
    const struct {
        std::string client_id;
        bool valid;
    } cases[] = {
        {"morvel-desktop", true},
        {std::string(256, 'c'), true},
        {std::string(257, 'c'), false},
        {"", false},
        {" morvel desktop ", true},
        {"a\tb", false},
        {"a\nb", false},
        {"a\xc2\x9f", false},
        {"\xc3\xa9t\xc3\xa9", true},
        {"a\xff", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client_id);
        EXPECT_EQ(is_valid_public_client_id(c.client_id), c.valid);
    }
    // 128 two-byte characters are 256 bytes; one more is over the bound.
    std::string wide;
    for (int i = 0; i < 128; ++i)
        wide += "\xc3\xa9";
    EXPECT_TRUE(is_valid_public_client_id(wide));
    EXPECT_FALSE(is_valid_public_client_id(wide + "\xc3\xa9"));
}

// Unlike the parsed URL, the stored texts stay as given, with the issuer's final slash and the
// client id's outer spaces. The port is 18453 unless a third argument replaces it.
TEST(IdentitySettingsBuild, KeepsTheTextsAndTheDefaults) {
    auto settings = build_identity_settings("https://id.test/realms/", " app ");
    ASSERT_TRUE(settings.ok());
    EXPECT_EQ(settings->issuer, "https://id.test/realms/");
    EXPECT_EQ(settings->client_id, " app ");
    EXPECT_FALSE(settings->account_linking_address);
    EXPECT_EQ(settings->wait, std::chrono::seconds(180));
    EXPECT_EQ(settings->loopback_port, 18453);
    EXPECT_EQ(build_identity_settings("http://127.0.0.1", "app", 40000)->loopback_port, 40000);

    // A bad issuer, a bad client id and both together give the same failure, so the error does not
    // tell which was wrong.
    for (const auto& [issuer, client] :
         {std::pair{"https://id.test ", "app"}, std::pair{"https://id.test", ""},
          std::pair{"http://localhost", "a\tb"}}) {
        auto refused = build_identity_settings(issuer, client);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), SignInFailure::Configuration);
    }
}

// The two results can differ because they compare differently. The broker test trims the issuer,
// but the linking address needs the issuer exactly as the variable has it. With a leading space in
// both, the trimmed issuer no longer matches, yet an address is given. The address drops all
// trailing slashes before the suffix: /g// becomes /g.
TEST(GoogleBroker, IssuerTestAndLinkingAddress) {
    const std::string suffix = "/account/account-security/linked-accounts";
    const struct {
        std::optional<std::string> variable;  // none: not set
        std::string issuer;
        bool broker;
        std::optional<std::string> linking;
    } cases[] = {
        {"https://id.test/realms/g", "https://id.test/realms/g", true,
         "https://id.test/realms/g" + suffix},
        {"https://id.test/g//", "https://id.test/g//", true, "https://id.test/g" + suffix},
        // A trailing slash on one side only: no address, no broker.
        {"https://id.test/g/", "https://id.test/g", false, std::nullopt},
        {"https://id.test/g", "https://id.test/g/", false, std::nullopt},
        // The issuer text is trimmed for the broker test, the variable never is.
        {"https://id.test/g", "  https://id.test/g ", true, std::nullopt},
        {" https://id.test/g", " https://id.test/g", false, " https://id.test/g" + suffix},
        {"HTTPS://id.test/g", "https://id.test/g", false, std::nullopt},
        {std::nullopt, "https://id.test/g", false, std::nullopt},
        {"", "   ", false, std::nullopt},
        {"https://id.test/\xff", "https://id.test/\xff", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.issuer + " | " + c.variable.value_or("(unset)"));
        std::map<std::string, std::string> values;
        // An unset variable is left out of the map, so the lookup gives nullopt for it.
        if (c.variable)
            values[kGoogleBrokerIssuerVariable] = *c.variable;
        const auto environment = environment_with(values);
        EXPECT_EQ(is_google_broker_issuer(c.issuer, environment), c.broker);
        EXPECT_EQ(account_linking_address(c.issuer, environment), c.linking);
    }
}

// The first flag decides alone. Without it, the cancel text needs the second flag together with
// the third or fourth; every other combination gets the no-bundle text, even {false, true, false,
// false}, where no sign-in has to be cancelled.
TEST(ServerSwitch, AlwaysRefusedWithTheFirstTextThatApplies) {
    const std::string managed =
        "Connection settings are managed by launch environment variables for this session.";
    const std::string no_bundle = "This build does not bundle a Morvel Trial Server endpoint.";
    const std::string cancel =
        "Cancel the current sign-in and wait for it to finish before switching servers.";
    const struct {
        ServerSwitchContext context;
        const std::string& text;
    } cases[] = {
        {{true, true, true, true}, managed},       {{true, false, false, false}, managed},
        {{false, false, false, false}, no_bundle}, {{false, false, true, true}, no_bundle},
        {{false, true, false, false}, no_bundle},  {{false, true, true, false}, cancel},
        {{false, true, false, true}, cancel},      {{false, true, true, true}, cancel},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_server_switch_allowed(c.context), c.text);
    }
}

}  // namespace
}  // namespace morvel
