/*
 * Does the parts of an OpenID Connect code sign-in that need no network: reading the provider's
 * answers, building the authorization URL and the token request body, and judging the tokens.
 * Metadata that read_provider_metadata accepts feeds provider_endpoints_allowed and
 * requested_scopes; the token response and the key set meet in check_token_response, which has the
 * signature verified before it reads a claim. The readers return nothing for input they cannot
 * accept, while the checks return a SignInFailure. No state is kept between calls, so the caller
 * must carry the nonce and the verifier from one step to the next.
 */
#include "app/authentication/openid_connect.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <map>
#include <memory>

#include "app/authentication/identity_provider_http.hpp"
#include "app/authentication/identity_scopes.hpp"
#include "platform/port_identity.hpp"
#include "support/base64.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"
#include "support/strict_json.hpp"
#include "support/text_rules.hpp"
#include "support/url.hpp"
#include "support/utf8.hpp"

namespace morvel {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A parsed JSON text that must be one object; its members by key, refused when a key repeats.
class JsonObject {
  public:
    static std::optional<JsonObject> parse(std::string text) {
        JsonObject object;
        // Text and tree sit behind pointers so that their addresses stay the same when the object
        // is moved into the optional; the string_view keys in members_ own no characters.
        object.text_ = std::make_unique<std::string>(std::move(text));
        object.tree_ = std::make_unique<JsonTree>(JsonTree::parse(*object.text_));
        const JsonTree& tree = *object.tree_;
        // Anything after the first value refuses the whole text.
        if (tree.syntax_error() || !tree.has_root() || json_detail::trailing_characters(tree)) {
            return {};
        }
        if (!object.read(tree.root()))
            return {};
        return object;
    }

    std::optional<JsonValue> find(std::string_view key) const {
        const auto it = members_.find(key);
        if (it == members_.end())
            return std::nullopt;
        return it->second;
    }
    // A member that must be a string when present; false when it has another type.
    bool string(std::string_view key, std::optional<std::string>& out) const {
        // `out` is left alone when the key is missing, so a caller can tell missing (true, still
        // empty) from wrong type (false). JSON null is a wrong type.
        const auto value = find(key);
        if (!value)
            return true;
        if (value->kind() != JsonKind::String)
            return false;
        out = std::string(value->string());
        return true;
    }

  private:
    bool read(JsonValue root) {
        if (root.kind() != JsonKind::Object || !root.complete())
            return false;
        for (JsonValue member : root.children()) {
            // emplace fails on a key already held, so {"sub":"a","sub":"b"} is refused instead of
            // one value silently winning. Only the outer object's members are compared here.
            if (!members_.emplace(member.key(), member).second)
                return false;
        }
        return true;
    }

    std::unique_ptr<std::string> text_;
    std::unique_ptr<JsonTree> tree_;
    std::map<std::string_view, JsonValue> members_;
};

// Missing and wrong type both give nothing, for members whose absence is itself a refusal.
std::optional<std::string> required_string(const JsonObject& object, std::string_view key) {
    std::optional<std::string> out;
    if (!object.string(key, out))
        return std::nullopt;
    return out;
}

// Bytes with no control character, as UTF-8.
bool is_clean(std::string_view text) {
    return is_valid_utf8(text) && !has_control_character(text);
}

// Tested one character at a time, so "=" is accepted anywhere and not just at the end.
bool is_access_token_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=';
}

// RFC 6749 treats the token type's name case-insensitively.
bool is_bearer(std::string_view token_type) {
    return platform::equal_ignoring_ascii_case(token_type, "Bearer");
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Builds an OpenSSL key from the big-endian modulus and exponent, or returns null when either is
// empty or a step fails. read_json_web_key_set leaves both empty for numbers that do not decode,
// so such a key drops out here.
Pkey rsa_public_key(const JsonWebKey& key) {
    if (key.modulus.empty() || key.exponent.empty())
        return nullptr;
    BIGNUM* n = BN_bin2bn(key.modulus.data(), static_cast<int>(key.modulus.size()), nullptr);
    BIGNUM* e = BN_bin2bn(key.exponent.data(), static_cast<int>(key.exponent.size()), nullptr);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* out = nullptr;
    // The builder holds pointers to n and e until OSSL_PARAM_BLD_to_param copies them, so both
    // numbers must live past that call. The chain stops at the first failure.
    if (n && e && build && context && OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n) &&
        OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e) &&
        (params = OSSL_PARAM_BLD_to_param(build)) != nullptr &&
        EVP_PKEY_fromdata_init(context) == 1) {
        if (EVP_PKEY_fromdata(context, &out, EVP_PKEY_PUBLIC_KEY, params) != 1)
            out = nullptr;
    }
    // Reached on success and failure alike, since the OpenSSL free functions accept null. Only
    // `out` survives, owned by the returned Pkey.
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(n);
    BN_free(e);
    return Pkey(out);
}

bool rs256_signature_valid(EVP_PKEY* key, std::string_view signed_text,
                           std::span<const std::uint8_t> signature) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context)
        return false;
    // OpenSSL reports a mismatch as 0 and may report other errors as negative values, so only 1
    // counts as valid. With an RSA key and no further settings the padding is PKCS #1 v1.5, which
    // RS256 requires.
    const bool valid = EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                       EVP_DigestVerify(context, signature.data(), signature.size(),
                                        reinterpret_cast<const unsigned char*>(signed_text.data()),
                                        signed_text.size()) == 1;
    EVP_MD_CTX_free(context);
    return valid;
}

bool key_may_verify_rs256(const JsonWebKey& key, const std::optional<std::string>& kid) {
    if (key.kty != "RSA")
        return false;
    // `use` and `alg` restrict a key only when present: a key without them qualifies, one marked
    // "enc" or "RS512" does not.
    if (key.use && *key.use != "sig")
        return false;
    if (key.alg && *key.alg != "RS256")
        return false;
    // A token without a kid may be tried against each suitable key; a token with one rules out
    // keys that carry none.
    return !kid || key.kid == kid;
}

// A NumericDate in whole seconds.
std::optional<std::int64_t> seconds_claim(const JsonObject& claims, std::string_view key) {
    const auto value = claims.find(key);
    if (!value)
        return std::nullopt;
    if (value->kind() == JsonKind::Unsigned) {
        // Larger values would turn negative in the cast below.
        if (value->unsigned_value() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(value->unsigned_value());
    }
    if (value->kind() == JsonKind::Negative)
        return value->negative_value();
    // A value of another kind, such as the string "300", is treated like a missing one.
    return std::nullopt;
}

platform::WallTime wall_time_of(std::int64_t seconds) {
    // Clamped to what the clock's nanoseconds can hold (about ±292 years around 1970).
    constexpr std::int64_t kLimit = INT64_MAX / 1'000'000'000;
    // For example, 10,000,000,000 becomes 9,223,372,036: still far in the future, so comparisons
    // keep their meaning where the conversion would overflow.
    seconds = std::clamp(seconds, -kLimit, kLimit);
    return platform::WallTime(std::chrono::seconds(seconds));
}

// Accepts aud as the client id itself or as an array holding just that. For "app", ["app"] passes,
// while [] and ["app","other"] do not, even though the second names the client.
bool audience_is_only(const JsonObject& claims, std::string_view client_id) {
    const auto aud = claims.find("aud");
    if (!aud)
        return false;
    if (aud->kind() == JsonKind::String)
        return aud->string() == client_id;
    if (aud->kind() != JsonKind::Array)
        return false;
    std::size_t count = 0;
    bool equal = false;
    for (JsonValue element : aud->children()) {
        ++count;
        // Overwritten for each element, which is enough because the result counts only when there
        // is exactly one.
        equal = element.kind() == JsonKind::String && element.string() == client_id;
    }
    return count == 1 && equal;
}

bool at_hash_matches(std::string_view at_hash, std::string_view access_token) {
    const Sha256Digest digest = sha256(bytes_of(access_token));
    // at_hash covers the left half of the access token's SHA-256: 16 of 32 bytes, which make 22
    // characters without padding. A match ties the access token to the signed id token.
    return at_hash == encode_base64url(std::span(digest).first(digest.size() / 2));
}

bool amr_has_mfa(const JsonObject& claims) {
    const auto amr = claims.find("amr");
    // A missing or malformed amr means that no second factor was reported; it does not fail the
    // sign-in.
    if (!amr || amr->kind() != JsonKind::Array)
        return false;
    for (JsonValue element : amr->children()) {
        if (element.kind() == JsonKind::String && element.string() == "mfa")
            return true;
    }
    return false;
}

// The fallback to preferred_username applies only when name is missing: a name that is a number,
// blank or too long gives no display name at all. An unusable name does not refuse the account,
// and a usable one is returned untrimmed.
std::optional<std::string> display_name(const JsonObject& claims) {
    std::optional<std::string> candidate;
    const auto name = claims.find("name");
    if (name) {
        if (name->kind() == JsonKind::String)
            candidate = std::string(name->string());
    } else if (const auto username = claims.find("preferred_username");
               username && username->kind() == JsonKind::String) {
        candidate = std::string(username->string());
    }
    if (!candidate || candidate->size() > kMaxDisplayNameBytes || !is_clean(*candidate) ||
        trim_unicode_white_space(*candidate).empty()) {
        return std::nullopt;
    }
    return candidate;
}

}  // namespace

Result<std::string, SignInFailure> random_hex_token(const platform::RandomFill& random) {
    std::array<std::uint8_t, kSignInSecretBytes> bytes{};
    // An empty function counts as a failed one, so no token is made from the zeroed array.
    if (!random || !random(bytes))
        return err(SignInFailure::Randomness);
    std::string token = encode_hex_lower(bytes);
    std::fill(bytes.begin(), bytes.end(), 0);
    return token;
}

// Rewrites standard base64 into the URL alphabet and drops the padding: the bytes FB FF give
// "+/8=", then "-_8".
std::string encode_base64url(std::span<const std::uint8_t> bytes) {
    std::string text = encode_base64(bytes);
    for (char& c : text) {
        if (c == '+')
            c = '-';
        if (c == '/')
            c = '_';
    }
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

std::optional<std::vector<std::uint8_t>> decode_base64url(std::string_view text) {
    // A single character left over after groups of four carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string standard;
    standard.reserve(text.size() + 2);
    for (char c : text) {
        // These belong to the standard alphabet and its padding; without this test they would
        // reach decode_base64 unchanged and be taken as valid.
        if (c == '+' || c == '/' || c == '=')
            return std::nullopt;
        standard.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
    }
    // Puts the padding back: 22 characters get two "=", 43 get one.
    while (standard.size() % 4 != 0)
        standard.push_back('=');
    auto decoded = decode_base64(standard);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded).value();
}

// Only this hash goes into the authorization URL. The verifier itself follows in
// token_request_body, where the provider can hash it and compare.
std::string pkce_challenge_s256(std::string_view verifier) {
    const Sha256Digest digest = sha256(bytes_of(verifier));
    return encode_base64url(digest);
}

std::optional<ProviderMetadata> read_provider_metadata(std::string_view body,
                                                       std::string_view issuer) {
    const auto object = JsonObject::parse(std::string(body));
    if (!object)
        return std::nullopt;
    ProviderMetadata metadata;
    auto issuer_member = required_string(*object, "issuer");
    auto authorization = required_string(*object, "authorization_endpoint");
    auto jwks_uri = required_string(*object, "jwks_uri");
    // The issuer must match byte for byte, so a trailing slash on one side only is a mismatch.
    if (!issuer_member || *issuer_member != issuer || !authorization || !jwks_uri) {
        return std::nullopt;
    }
    // token_endpoint may be missing here; provider_endpoints_allowed refuses such metadata.
    if (!object->string("token_endpoint", metadata.token_endpoint))
        return std::nullopt;
    if (const auto scopes = object->find("scopes_supported")) {
        if (scopes->kind() != JsonKind::Array)
            return std::nullopt;
        // An empty list is kept apart from a missing one, though requested_scopes asks for
        // "openid" alone in both cases.
        metadata.scopes_supported.emplace();
        for (JsonValue scope : scopes->children()) {
            if (scope.kind() != JsonKind::String)
                return std::nullopt;
            metadata.scopes_supported->emplace_back(scope.string());
        }
    }
    metadata.issuer = std::move(*issuer_member);
    metadata.authorization_endpoint = std::move(*authorization);
    metadata.jwks_uri = std::move(*jwks_uri);
    return metadata;
}

std::string requested_scopes(const ProviderMetadata& metadata) {
    std::string scope = "openid";
    if (!metadata.scopes_supported)
        return scope;
    if (scopes_include_email(*metadata.scopes_supported))
        scope += " email";
    if (scopes_include_profile(*metadata.scopes_supported))
        scope += " profile";
    return scope;
}

bool provider_endpoints_allowed(const Url& issuer, const ProviderMetadata& metadata) {
    if (!metadata.token_endpoint)
        return false;
    // Covers the two endpoints of the code exchange; identity_provider_http applies the same
    // is_allowed_endpoint test to whichever address it is asked to fetch.
    for (const std::string* endpoint :
         {&metadata.authorization_endpoint, &*metadata.token_endpoint}) {
        const auto url = parse_url(*endpoint);
        if (!url || !is_allowed_endpoint(issuer, *url))
            return false;
    }
    return true;
}

// One malformed element refuses the whole set: a non-object, a repeated member, a missing kty, or
// one of the members read here that is not a string. Keys of other types are kept, since
// key_may_verify_rs256 passes over them.
std::optional<std::vector<JsonWebKey>> read_json_web_key_set(std::string_view body) {
    const auto object = JsonObject::parse(std::string(body));
    if (!object)
        return std::nullopt;
    const auto keys = object->find("keys");
    if (!keys || keys->kind() != JsonKind::Array)
        return std::nullopt;
    std::vector<JsonWebKey> out;
    for (JsonValue element : keys->children()) {
        if (element.kind() != JsonKind::Object)
            return std::nullopt;
        JsonWebKey key;
        std::map<std::string_view, JsonValue> members;
        for (JsonValue member : element.children()) {
            if (!members.emplace(member.key(), member).second)
                return std::nullopt;
        }
        const auto text = [&](std::string_view name, std::optional<std::string>& target) -> bool {
            const auto it = members.find(name);
            if (it == members.end())
                return true;
            if (it->second.kind() != JsonKind::String)
                return false;
            target = std::string(it->second.string());
            return true;
        };
        std::optional<std::string> kty, n, e;
        if (!text("kty", kty) || !kty || !text("kid", key.kid) || !text("use", key.use) ||
            !text("alg", key.alg) || !text("n", n) || !text("e", e)) {
            return std::nullopt;
        }
        key.kty = std::move(*kty);
        // An RSA key whose numbers do not decode stays in the set but verifies nothing.
        if (n && e) {
            auto modulus = decode_base64url(*n);
            auto exponent = decode_base64url(*e);
            // Stored as a pair, so a number that decodes is never left beside one that did not.
            if (modulus && exponent) {
                key.modulus = std::move(*modulus);
                key.exponent = std::move(*exponent);
            }
        }
        out.push_back(std::move(key));
    }
    return out;
}

Result<std::vector<JsonWebKey>, SignInFailure> usable_provider_keys(std::vector<JsonWebKey> keys) {
    // Counts the set before the filter, so too many keys refuse it even if dropping over-long ids
    // would bring it under the limit. Keys without an id stay.
    if (keys.size() > kMaxProviderKeys)
        return err(SignInFailure::ProviderConfiguration);
    std::erase_if(
        keys, [](const JsonWebKey& key) { return key.kid && key.kid->size() > kMaxKeyIdBytes; });
    if (keys.empty())
        return err(SignInFailure::ProviderConfiguration);
    return keys;
}

Result<std::string, SignInFailure> build_authorization_url(const AuthorizationRequest& request) {
    std::vector<std::pair<std::string, std::string>> query = {
        {"response_type", "code"},
        {"client_id", request.client_id},
        {"redirect_uri", request.redirect_uri},
        {"scope", request.scope},
        {"state", request.state},
        {"nonce", request.nonce},
        {"code_challenge", request.code_challenge},
        {"code_challenge_method", "S256"},
    };
    if (request.google) {
        query.emplace_back("prompt", "select_account");
        query.emplace_back("kc_idp_hint", "google");
    }
    // The endpoint may carry a query of its own; ours follows it.
    const bool has_query = request.endpoint.find('?') != std::string::npos;
    std::string url = request.endpoint;
    // "/auth" gets "?", "/auth?a=1" gets "&", and "/auth?" gets nothing. A fragment would swallow
    // the added query, which is one reason the endpoint must have passed is_allowed_endpoint.
    if (!has_query) {
        url += '?';
    } else if (url.back() != '?' && url.back() != '&') {
        url += '&';
    }
    url += form_urlencode(query);
    // Measured after encoding, which can turn one byte into three characters.
    if (url.size() > kMaxAuthorizationUrlBytes)
        return err(SignInFailure::ProviderConfiguration);
    return url;
}

std::string token_request_body(std::string_view code, std::string_view redirect_uri,
                               std::string_view client_id, std::string_view verifier) {
    // redirect_uri must repeat the one from the authorization request. No client secret is sent;
    // code_verifier links this request to the earlier challenge.
    return form_urlencode({{"grant_type", "authorization_code"},
                           {"code", std::string(code)},
                           {"redirect_uri", std::string(redirect_uri)},
                           {"client_id", std::string(client_id)},
                           {"code_verifier", std::string(verifier)}});
}

std::optional<TokenResponse> read_token_response(std::string_view body) {
    const auto object = JsonObject::parse(std::string(body));
    if (!object)
        return std::nullopt;
    TokenResponse response;
    auto token_type = required_string(*object, "token_type");
    auto access_token = required_string(*object, "access_token");
    // A missing id_token is accepted here and refused by check_token_response as
    // IdentityUnverified.
    if (!token_type || !access_token || !object->string("id_token", response.id_token)) {
        return std::nullopt;
    }
    // An expires_in that is no integer counts as missing: the checks refuse the session.
    response.expires_in = seconds_claim(*object, "expires_in");
    response.token_type = std::move(*token_type);
    response.access_token = std::move(*access_token);
    return response;
}

std::optional<std::string> verify_rs256_token(std::string_view token,
                                              std::span<const JsonWebKey> keys) {
    // Exactly two dots are required. For "aa.bbb.cc", `first` is 2 and `second` is 6: the signed
    // text is "aa.bbb", and the payload starts at 3 with length 3.
    const std::size_t first = token.find('.');
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::size_t second = token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const auto header_bytes = decode_base64url(token.substr(0, first));
    if (!header_bytes)
        return std::nullopt;
    const auto header = JsonObject::parse(std::string(header_bytes->begin(), header_bytes->end()));
    if (!header)
        return std::nullopt;
    const auto alg = required_string(*header, "alg");
    // The algorithm is fixed, so a token naming "none" or an HMAC method cannot choose how its
    // signature is tested.
    if (!alg || *alg != "RS256")
        return std::nullopt;
    std::optional<std::string> kid;
    if (!header->string("kid", kid))
        return std::nullopt;
    // Extensions this reader does not know must not be ignored.
    if (header->find("crit"))
        return std::nullopt;

    const auto signature = decode_base64url(token.substr(second + 1));
    if (!signature)
        return std::nullopt;
    // The signature covers the encoded header and payload with the dot between them, so the text
    // is used as received, not decoded.
    const std::string_view signed_text = token.substr(0, second);
    bool verified = false;
    // Goes on after a key that fails, because several may fit when the token has no kid or when
    // keys share one.
    for (const JsonWebKey& key : keys) {
        if (!key_may_verify_rs256(key, kid))
            continue;
        const Pkey pkey = rsa_public_key(key);
        if (pkey && rs256_signature_valid(pkey.get(), signed_text, *signature)) {
            verified = true;
            break;
        }
    }
    if (!verified)
        return std::nullopt;
    // Decoded only after one of the given keys has verified the text, so a caller never receives
    // unsigned claims.
    const auto payload = decode_base64url(token.substr(first + 1, second - first - 1));
    if (!payload)
        return std::nullopt;
    return std::string(payload->begin(), payload->end());
}

Result<SignedInAccount, SignInFailure> check_token_response(const TokenCheck& check) {
    // The first breach decides the failure: the access token's form gives UnusableSession, the id
    // token and its claims IdentityUnverified, the lifetime UnusableSession again.
    // `check.response` must not be null, as it is dereferenced untested.
    constexpr auto unverified = SignInFailure::IdentityUnverified;
    constexpr auto unusable = SignInFailure::UnusableSession;
    const TokenResponse& response = *check.response;
    if (!is_bearer(response.token_type))
        return err(unusable);
    const std::string& access_token = response.access_token;
    // all_of is true for an empty text, so emptiness needs its own test.
    if (access_token.empty() || access_token.size() > kMaxAccessTokenBytes ||
        !std::all_of(access_token.begin(), access_token.end(), is_access_token_character)) {
        return err(unusable);
    }
    if (!response.id_token)
        return err(unverified);

    const auto payload = verify_rs256_token(*response.id_token, check.keys);
    if (!payload)
        return err(unverified);
    const auto claims = JsonObject::parse(*payload);
    if (!claims)
        return err(unverified);
    std::optional<std::string> nonce, iss, azp, sub, at_hash;
    // These claims may be missing at this point, but one of another type refuses the token.
    if (!claims->string("nonce", nonce) || !claims->string("iss", iss) ||
        !claims->string("azp", azp) || !claims->string("sub", sub) ||
        !claims->string("at_hash", at_hash)) {
        return err(unverified);
    }
    // Ties the id token to this attempt: a token issued for another one carries a different nonce.
    if (!nonce || *nonce != check.nonce)
        return err(unverified);

    const auto iat = seconds_claim(*claims, "iat");
    const auto exp = seconds_claim(*claims, "exp");
    // azp and at_hash are tested only when present; the other claims are required. iat may lie
    // ahead of now by up to kIssuedAtAllowance, for clocks that differ. exp is compared only with
    // iat here and takes part in the test against now through `expiry` below.
    if (!iss || *iss != check.issuer || !audience_is_only(*claims, check.client_id) ||
        (azp && *azp != check.client_id) || !sub || sub->empty() ||
        sub->size() > kMaxSubjectBytes || !is_clean(*sub) || !iat || !exp ||
        wall_time_of(*iat) > check.now + kIssuedAtAllowance || *iat >= *exp ||
        (at_hash && !at_hash_matches(*at_hash, access_token))) {
        return err(unverified);
    }

    // Keeps zero, negative and overlong lifetimes out of the sum below.
    if (!response.expires_in || *response.expires_in < 1 ||
        *response.expires_in > kMaxTokenLifetimeSeconds) {
        return err(unusable);
    }
    // The earlier end wins. With callback_time at 1,000 s, expires_in 300 and exp 1,200, the
    // expiry is 1,200 and not 1,300. Time passed since callback_time counts against the lifetime.
    const platform::WallTime expiry = std::min(
        check.callback_time + std::chrono::seconds(*response.expires_in), wall_time_of(*exp));
    // A session that ends at this very moment is already over.
    if (check.now >= expiry)
        return err(unusable);

    SignedInAccount account;
    const auto verified = claims->find("email_verified");
    // The email is read only when email_verified is the JSON value true; the string "true" leaves
    // the account without one. After that, a malformed email refuses the sign-in, while a missing
    // one does not.
    if (verified && verified->kind() == JsonKind::Boolean && verified->boolean()) {
        std::optional<std::string> email;
        if (!claims->string("email", email))
            return err(unverified);
        if (email) {
            if (email->empty() || email->size() > kMaxEmailBytes || !is_clean(*email)) {
                return err(unverified);
            }
            account.email = std::move(email);
        }
    }
    account.display_name = display_name(*claims);
    account.multi_factor = amr_has_mfa(*claims);
    account.issuer = std::move(*iss);
    account.subject = std::move(*sub);
    account.access_token = access_token;
    account.expiry = expiry;
    account.attempt_generation = check.attempt_generation;
    return account;
}

}  // namespace morvel
