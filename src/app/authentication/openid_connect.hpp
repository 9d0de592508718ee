// The OpenID Connect pieces of the browser sign-in: the attempt's secrets, the PKCE challenge,
// the authorization URL, the provider's discovery document and key set, and the checks of the
// token response with its RS256-signed ID token. All are pure; the worker does the I/O.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/authentication/sign_in_event.hpp"
#include "app/authentication/sign_in_failure.hpp"
#include "platform/clock.hpp"
#include "platform/random.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

namespace morvel {

inline constexpr std::size_t kSignInSecretBytes = 32;
inline constexpr std::size_t kMaxAuthorizationUrlBytes = 8192;
inline constexpr std::size_t kMaxProviderKeys = 8;
inline constexpr std::size_t kMaxKeyIdBytes = 128;
inline constexpr std::size_t kMaxAccessTokenBytes = 16384;
inline constexpr std::size_t kMaxSubjectBytes = 512;
inline constexpr std::size_t kMaxEmailBytes = 254;
inline constexpr std::size_t kMaxDisplayNameBytes = 256;
inline constexpr std::chrono::seconds kIssuedAtAllowance{30};
inline constexpr std::int64_t kMaxTokenLifetimeSeconds = 86400;

// 32 bytes of the random source as 64 lower-case hex digits; Randomness when it fails.
Result<std::string, SignInFailure> random_hex_token(
    const platform::RandomFill& random = platform::fill_secure_random);

// S256: base64url without padding of the SHA-256 of the verifier's text.
std::string pkce_challenge_s256(std::string_view verifier);

// Base64url (RFC 4648 §5) without padding, strict: a character outside the alphabet, a length
// that leaves a lone character or unused bits that are not zero give nothing.
std::optional<std::vector<std::uint8_t>> decode_base64url(std::string_view text);
std::string encode_base64url(std::span<const std::uint8_t> bytes);

struct ProviderMetadata {
    std::string issuer;
    std::string authorization_endpoint;
    std::optional<std::string> token_endpoint;
    std::string jwks_uri;
    std::optional<std::vector<std::string>> scopes_supported;
};

// The discovery document: a JSON object with string members issuer (equal to `issuer`),
// authorization_endpoint and jwks_uri, an optional token_endpoint and an optional list of
// scope strings. Nothing when it breaks any of that or names a member twice.
std::optional<ProviderMetadata> read_provider_metadata(std::string_view body,
                                                       std::string_view issuer);

// "openid", then "email" and "profile" when the provider lists them.
std::string requested_scopes(const ProviderMetadata& metadata);

// The authorization and token endpoints both on the issuer's origin; a missing token endpoint
// fails too.
bool provider_endpoints_allowed(const Url& issuer, const ProviderMetadata& metadata);

// One key of the provider's key set; only RSA keys can verify a token.
struct JsonWebKey {
    std::optional<std::string> kid;
    std::string kty;
    std::optional<std::string> use;
    std::optional<std::string> alg;
    std::vector<std::uint8_t> modulus;   // n, big-endian
    std::vector<std::uint8_t> exponent;  // e, big-endian
};

// The key set: an object whose "keys" is an array of key objects (members of the wrong type
// make the set unreadable). Nothing when it cannot be read.
std::optional<std::vector<JsonWebKey>> read_json_web_key_set(std::string_view body);

// At most 8 keys; keys whose kid is longer than 128 bytes are dropped and one must remain.
// ProviderConfiguration otherwise.
Result<std::vector<JsonWebKey>, SignInFailure> usable_provider_keys(std::vector<JsonWebKey> keys);

struct AuthorizationRequest {
    std::string endpoint;
    std::string client_id;
    std::string redirect_uri;
    std::string scope;
    std::string state;
    std::string nonce;
    std::string code_challenge;
    bool google = false;  // adds prompt=select_account and kc_idp_hint=google
};

// The authorization-code URL with the S256 challenge; ProviderConfiguration past 8,192 bytes.
Result<std::string, SignInFailure> build_authorization_url(const AuthorizationRequest& request);

// The form body of the code exchange as a public client.
std::string token_request_body(std::string_view code, std::string_view redirect_uri,
                               std::string_view client_id, std::string_view verifier);

struct TokenResponse {
    std::string token_type;
    std::string access_token;
    std::optional<std::string> id_token;
    std::optional<std::int64_t> expires_in;
};

// A JSON object with string token_type and access_token and an optional string id_token;
// nothing otherwise (the exchange failed). expires_in is kept when it is an integer.
std::optional<TokenResponse> read_token_response(std::string_view body);

// The verified claims of an RS256 ID token, as a JSON object text. Only RS256 is accepted: a
// header naming any other algorithm fails before a key is looked at. A header kid picks the
// key of that kid; without one every RSA key is tried.
std::optional<std::string> verify_rs256_token(std::string_view token,
                                              std::span<const JsonWebKey> keys);

struct TokenCheck {
    const TokenResponse* response = nullptr;
    std::span<const JsonWebKey> keys;
    std::string_view issuer;
    std::string_view client_id;
    std::string_view nonce;
    platform::WallTime callback_time;  // taken after the browser's callback
    platform::WallTime now;
    std::uint64_t attempt_generation = 0;
};

// The checks of the token response and its ID token, in order; IdentityUnverified or
// UnusableSession on the first that fails.
Result<SignedInAccount, SignInFailure> check_token_response(const TokenCheck& check);

}  // namespace morvel
