// IdentitySettings: which OpenID Connect issuer and public client the browser sign-in uses,
// how long one attempt may take and on which loopback port it listens; the issuer address
// rule, the Google broker test, the account-linking address and the refusal of a server
// switch.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/authentication/sign_in_failure.hpp"
#include "platform/folders.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

namespace morvel {

inline constexpr std::uint16_t kSignInLoopbackPort = 18453;
inline constexpr std::chrono::seconds kSignInWait{180};
inline constexpr std::size_t kMaxIssuerBytes = 2048;
inline constexpr std::size_t kMaxClientIdBytes = 256;
inline constexpr const char* kGoogleBrokerIssuerVariable = "MORVEL_GOOGLE_BROKER_ISSUER";

struct IdentitySettings {
    std::string issuer;     // exactly as supplied
    std::string client_id;  // exactly as supplied
    // Filled when a service configuration is applied (see account_linking_address).
    std::optional<std::string> account_linking_address;
    std::chrono::seconds wait = kSignInWait;
    std::uint16_t loopback_port = kSignInLoopbackPort;

    friend bool operator==(const IdentitySettings&, const IdentitySettings&) = default;
};

// The issuer tested first, then the client id; any breach is SignInFailure::Configuration.
// `loopback_port` exists for tests that run callback listeners side by side; the program
// always uses the default.
Result<IdentitySettings, SignInFailure> build_identity_settings(
    std::string_view issuer, std::string_view client_id,
    std::uint16_t loopback_port = kSignInLoopbackPort);

// The issuer address rule: at most 2,048 bytes, valid UTF-8 without control characters, no
// surrounding white space (never trimmed here), an absolute URL with a host and without user
// name, password, query or fragment; https, or http when the text between "://" and the next
// "/" is "127.0.0.1" or "[::1]" (optionally with a port) and the parsed host is that address.
// A path is allowed.
Result<Url, SignInFailure> parse_issuer_url(std::string_view text);

// The public client id rule: 1 to 256 bytes, valid UTF-8 without control characters. Blanks
// are allowed; nothing is trimmed.
bool is_valid_public_client_id(std::string_view client_id);

// True when `issuer`, trimmed, is not empty and MORVEL_GOOGLE_BROKER_ISSUER is set, valid
// UTF-8 and equal to it (the variable's value is compared as it is, untrimmed).
bool is_google_broker_issuer(
    std::string_view issuer,
    const platform::EnvironmentLookup& environment = platform::read_environment_variable);

// The address that links a Google account, offered only when MORVEL_GOOGLE_BROKER_ISSUER is
// set, valid UTF-8 and equal to `issuer` exactly: the issuer without its trailing "/"
// characters, then "/account/account-security/linked-accounts".
std::optional<std::string> account_linking_address(
    std::string_view issuer,
    const platform::EnvironmentLookup& environment = platform::read_environment_variable);

// What decides the refusal of a switch of collaboration server.
struct ServerSwitchContext {
    // At least one of the service and identity variables was set at start.
    bool environment_overrides_active = false;
    bool has_identity_settings = false;
    bool sign_in_worker_recorded = false;
    bool sign_in_message_waiting = false;
};

// The text that refuses the switch; this build always refuses.
std::string_view check_server_switch_allowed(const ServerSwitchContext& context);

}  // namespace morvel
