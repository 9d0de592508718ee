/*
 * Checks the issuer address and the public client id before they become IdentitySettings, and
 * compares an issuer with the broker named in the environment. build_identity_settings stops at
 * the first rule broken and never repairs its input. The broker functions read the variable
 * through the lookup passed in and store nothing. A last function picks the text that refuses a
 * server switch.
 */
#include "app/authentication/identity_settings.hpp"

#include "platform/browser.hpp"
#include "support/text_rules.hpp"
#include "support/utf8.hpp"

namespace morvel {
namespace {

bool is_clean_text(std::string_view text) {
    return is_valid_utf8(text) && !has_control_character(text);
}

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> broker_issuer(const platform::EnvironmentLookup& environment) {
    std::optional<std::string> value = environment(kGoogleBrokerIssuerVariable);
    if (value && !is_valid_utf8(*value))
        return std::nullopt;
    return value;
}

}  // namespace

Result<Url, SignInFailure> parse_issuer_url(std::string_view text) {
    const auto refused = err(SignInFailure::Configuration);
    // The length is tested first, so the scans after it run over at most 2,048 bytes.
    if (text.size() > kMaxIssuerBytes || !is_clean_text(text) ||
        trim_unicode_white_space(text) != text) {
        return refused;
    }
    auto parsed = parse_url(text);
    if (!parsed)
        return refused;
    Url url = std::move(*parsed);
    if (url.host.empty() || !url.username.empty() || !url.password.empty() || url.query ||
        url.fragment) {
        return refused;
    }
    if (url.scheme == "https")
        return url;
    // Takes the original text as well as the parsed URL, because the spelling of the host counts
    // and not just the parsed result.
    if (url.scheme == "http" && platform::is_loopback_literal_address(text, url))
        return url;
    return refused;
}

bool is_valid_public_client_id(std::string_view client_id) {
    return !client_id.empty() && client_id.size() <= kMaxClientIdBytes && is_clean_text(client_id);
}

Result<IdentitySettings, SignInFailure> build_identity_settings(std::string_view issuer,
                                                                std::string_view client_id,
                                                                std::uint16_t loopback_port) {
    // The parsed URL serves only as a test. The settings keep the text as supplied, since
    // read_provider_metadata compares issuers as exact text.
    if (auto url = parse_issuer_url(issuer); !url)
        return err(url.error());
    if (!is_valid_public_client_id(client_id))
        return err(SignInFailure::Configuration);
    IdentitySettings settings;
    settings.issuer = std::string(issuer);
    settings.client_id = std::string(client_id);
    settings.loopback_port = loopback_port;
    return settings;
}

bool is_google_broker_issuer(std::string_view issuer,
                             const platform::EnvironmentLookup& environment) {
    const std::string_view trimmed = trim_unicode_white_space(issuer);
    // Without this, a blank issuer would equal a variable that is set but empty.
    if (trimmed.empty())
        return false;
    const std::optional<std::string> broker = broker_issuer(environment);
    return broker && *broker == trimmed;
}

std::optional<std::string> account_linking_address(std::string_view issuer,
                                                   const platform::EnvironmentLookup& environment) {
    const std::optional<std::string> broker = broker_issuer(environment);
    if (!broker || *broker != issuer)
        return std::nullopt;
    // Runs after the exact comparison and strips each trailing slash: "/realm//" becomes "/realm",
    // so the suffix brings the only slash between them.
    while (!issuer.empty() && issuer.back() == '/')
        issuer.remove_suffix(1);
    return std::string(issuer) + "/account/account-security/linked-accounts";
}

std::string_view check_server_switch_allowed(const ServerSwitchContext& context) {
    if (context.environment_overrides_active)
        return "Connection settings are managed by launch environment variables for this "
               "session.";
    // The sign-in text further down needs identity settings plus a recorded worker or a waiting
    // message; settings alone lead here.
    if (!context.has_identity_settings ||
        (!context.sign_in_worker_recorded && !context.sign_in_message_waiting)) {
        return "This build does not bundle a Morvel Trial Server endpoint.";
    }
    return "Cancel the current sign-in and wait for it to finish before switching servers.";
}

}  // namespace morvel
