// The attempt's secrets, the authorization URL, the provider documents and the token checks,
// with ID tokens signed here by keys made for the test.
#include "app/authentication/openid_connect.hpp"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/sha256.hpp"

namespace morvel {
namespace {

using nlohmann::json;
using std::chrono::seconds;

// The issuer is matched as exact text: the row "iss other" only appends a slash and is refused, so
// nothing may normalize either side.
constexpr std::string_view kIssuer = "https://id.example.test/realms/main";
constexpr std::string_view kClientId = "morvel-desktop";
// The same text goes into the nonce claim and into the check, so a row breaks the match by
// changing or erasing the claim.
constexpr std::string_view kNonce =
    "5d3c0ffee5d3c0ffee5d3c0ffee5d3c0ffee5d3c0ffee5d3c0ffee5d3c0ffee00";
// A fixed clock keeps the bounds exact to the second. The tests repeat the number as now_s,
// because JSON claims need plain integers; change all the copies together.
const platform::WallTime kNow{seconds(1'900'000'000)};

// Returns a view, not a copy, so the text must outlive it. Passing a temporary such as
// header.dump() works only while the result is used up within the same full expression.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One RSA key in two forms: the pair that signs the tokens, and its public half in the shape the
// checks take from a provider.
struct TestKey {
    // Shared ownership with EVP_PKEY_free as the deleter: copies of a TestKey point to one OpenSSL
    // key, which is freed once with the last copy.
    std::shared_ptr<EVP_PKEY> pkey;
    JsonWebKey jwk;
};

// Reads one number of the key as big-endian bytes without leading zeros, the form a JSON Web Key
// carries. With bn null on entry OpenSSL allocates the BIGNUM, so it has to be freed here. The
// usual exponent 65537 comes out as the three bytes 1, 0, 1.
std::vector<std::uint8_t> bn_param(EVP_PKEY* pkey, const char* name) {
    BIGNUM* bn = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(pkey, name, &bn), 1);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return out;
}

// Makes a fresh 2048-bit pair and copies its modulus and exponent into the JWK. The key's alg is
// left alone, so the passing rows also show that a key need not name its algorithm.
TestKey make_key(std::optional<std::string> kid) {
    std::shared_ptr<EVP_PKEY> pkey(EVP_RSA_gen(2048), EVP_PKEY_free);
    JsonWebKey jwk;
    jwk.kid = std::move(kid);
    jwk.kty = "RSA";
    jwk.use = "sig";
    jwk.modulus = bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_N);
    jwk.exponent = bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_E);
    return {pkey, jwk};
}

// Signs with SHA-256 and OpenSSL's default RSA padding, PKCS#1 v1.5, which together are RS256.
// Failures are reported with EXPECT because ASSERT needs a function that returns void.
std::string rs256_sign(EVP_PKEY* key, std::string_view text) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::size_t size = 0;
    EXPECT_EQ(EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key), 1);
    // With a null buffer this call only reports the largest signature size; the second call writes
    // the signature and sets size to the bytes used, which is why the vector is resized
    // afterwards.
    EXPECT_EQ(EVP_DigestSign(context, nullptr, &size, bytes_of(text).data(), text.size()), 1);
    std::vector<std::uint8_t> signature(size);
    EXPECT_EQ(EVP_DigestSign(context, signature.data(), &size, bytes_of(text).data(), text.size()),
              1);
    EVP_MD_CTX_free(context);
    signature.resize(size);
    return encode_base64url(signature);
}

// Builds the compact form header.claims.signature. The signature covers the two encoded parts with
// the dot between them, not the raw JSON, so the text must be encoded before it is signed.
std::string sign_token(EVP_PKEY* key, const json& header, const json& claims) {
    const std::string signed_text =
        encode_base64url(bytes_of(header.dump())) + "." + encode_base64url(bytes_of(claims.dump()));
    return signed_text + "." + rs256_sign(key, signed_text);
}

// The at_hash claim for RS256 is the left half of the access token's SHA-256: 16 of the 32 bytes,
// in base64url.
std::string at_hash_of(std::string_view access_token) {
    const Sha256Digest digest = sha256(bytes_of(access_token));
    return encode_base64url(std::span(digest).first(16));
}

// Holds two key pairs for the whole suite, so RSA generation runs twice in all and not again for
// each test. The tests share them and must change copies only.
class TokenChecks : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        key_ = new TestKey(make_key("key-1"));
        // The same kid as key_ on purpose: a token signed with this key still finds a key by its
        // id, and so has to fail on the signature itself.
        other_key_ = new TestKey(make_key("key-1"));
    }
    static void TearDownTestSuite() {
        delete key_;
        delete other_key_;
    }

    static TestKey* key_;
    static TestKey* other_key_;
};
TestKey* TokenChecks::key_ = nullptr;
TestKey* TokenChecks::other_key_ = nullptr;

// One attempt's inputs, changed by each row.
struct Inputs {
    // The kid matches the JWK of key_. Rows change the header before signing, so the signature
    // stays valid and only the changed member can cause the refusal.
    json header = {{"alg", "RS256"}, {"kid", "key-1"}, {"typ", "JWT"}};
    json claims;
    TokenResponse response;
    bool drop_id_token = false;
    std::function<std::string(std::string)> alter_token;  // applied to the signed token
    bool sign_with_other_key = false;
    // The moment of the check. The time of the callback is passed separately, so moving this
    // forward uses up lifetime.
    platform::WallTime now = kNow;

    Inputs() {
        // The token was issued 5 s ago and its exp is an hour away. No at_hash, azp or amr is set,
        // so the row "as issued" also shows that these claims may be absent.
        const std::int64_t now_s = 1'900'000'000;
        claims = {{"iss", kIssuer},
                  {"aud", kClientId},
                  {"sub", "alice"},
                  {"nonce", kNonce},
                  {"iat", now_s - 5},
                  {"exp", now_s + 3600},
                  {"email", "alice@example.test"},
                  {"email_verified", true},
                  {"name", "Alice Example"},
                  {"preferred_username", "alice"}};
        response.token_type = "Bearer";
        response.access_token = "at-0123456789abcdef";
        // 300 s is far shorter than the 3600 s up to exp, so in an unchanged attempt it is this
        // value that ends the session.
        response.expires_in = 300;
    }
};

using Row = std::pair<const char*, std::function<void(Inputs&)>>;

// Each row changes a fresh, valid attempt, and an empty failure means it must still be accepted.
// Rows come in pairs around a limit, such as iat 30 s ahead (taken) and 31 s ahead (refused), so a
// shift of one in a comparison shows up.
TEST_F(TokenChecks, EachRuleAtItsBoundAndJustPast) {
    const auto pass = std::optional<SignInFailure>();
    const auto unverified = std::optional(SignInFailure::IdentityUnverified);
    const auto unusable = std::optional(SignInFailure::UnusableSession);
    const std::int64_t now_s = 1'900'000'000;
    const struct {
        const char* name;
        std::function<void(Inputs&)> change;
        std::optional<SignInFailure> failure;
    } rows[] = {
        {"as issued", [](Inputs&) {}, pass},
        {"token type in lower case", [](Inputs& in) { in.response.token_type = "bearer"; }, pass},
        {"token type in upper case", [](Inputs& in) { in.response.token_type = "BEARER"; }, pass},
        {"token type other", [](Inputs& in) { in.response.token_type = "DPoP"; }, unusable},
        {"token type with a space", [](Inputs& in) { in.response.token_type = "Bearer "; },
         unusable},
        {"access token of 16384 bytes",
         [](Inputs& in) { in.response.access_token = std::string(16384, 'a'); }, pass},
        {"access token of 16385 bytes",
         [](Inputs& in) { in.response.access_token = std::string(16385, 'a'); }, unusable},
        {"access token empty", [](Inputs& in) { in.response.access_token.clear(); }, unusable},
        {"access token with every allowed sign",
         [](Inputs& in) { in.response.access_token = "aZ09-._~+/="; }, pass},
        {"access token with a space", [](Inputs& in) { in.response.access_token = "a b"; },
         unusable},
        {"access token with a quote", [](Inputs& in) { in.response.access_token = "a\"b"; },
         unusable},
        {"no ID token", [](Inputs& in) { in.drop_id_token = true; }, unverified},
        {"unusable beats missing ID token",
         [](Inputs& in) {
             // Two faults at once: a missing ID token alone gives IdentityUnverified, so getting
             // UnusableSession here fixes which failure is reported first.
             in.drop_id_token = true;
             in.response.token_type = "MAC";
         },
         unusable},
        {"signature altered",
         [](Inputs& in) {
             // A 2048-bit signature is 256 bytes, or 342 base64url characters, and the last one
             // carries just 2 bits of data. Swapping it for A or B therefore either changes those
             // bits or sets bits that must be zero; both have to be refused.
             in.alter_token = [](std::string t) {
                 t.back() = t.back() == 'A' ? 'B' : 'A';
                 return t;
             };
         },
         unverified},
        {"claims altered after signing",
         [](Inputs& in) {
             // Keeps the header with its dot and everything from the second dot on, and puts other
             // claims between them. The signature is genuine but belongs to the earlier text.
             in.alter_token = [](std::string t) {
                 const auto first = t.find('.');
                 const auto second = t.find('.', first + 1);
                 json other = {{"sub", "mallory"}};
                 return t.substr(0, first + 1) + encode_base64url(bytes_of(other.dump())) +
                        t.substr(second);
             };
         },
         unverified},
        {"signed by a key not in the set", [](Inputs& in) { in.sign_with_other_key = true; },
         unverified},
        {"kid not in the set", [](Inputs& in) { in.header["kid"] = "key-2"; }, unverified},
        {"no kid: every key is tried", [](Inputs& in) { in.header.erase("kid"); }, pass},
        {"critical header extension", [](Inputs& in) { in.header["crit"] = json::array({"x"}); },
         unverified},
        {"not three parts",
         [](Inputs& in) { in.alter_token = [](std::string t) { return t + ".x"; }; }, unverified},
        {"nonce other", [](Inputs& in) { in.claims["nonce"] = "0"; }, unverified},
        {"nonce missing", [](Inputs& in) { in.claims.erase("nonce"); }, unverified},
        {"iss other", [](Inputs& in) { in.claims["iss"] = std::string(kIssuer) + "/"; },
         unverified},
        {"aud as a list of one", [](Inputs& in) { in.claims["aud"] = json::array({kClientId}); },
         pass},
        {"aud of two with the client id",
         [](Inputs& in) {
             // Naming the client id is not enough: a list with a second audience is refused, while
             // the list of one above passes.
             in.claims["aud"] = json::array({kClientId, "other"});
         },
         unverified},
        {"aud of the client id twice",
         [](Inputs& in) {
             // The entries are counted, not the distinct values, so repeating the client id is
             // refused like any list of two.
             in.claims["aud"] = json::array({kClientId, kClientId});
         },
         unverified},
        {"aud other", [](Inputs& in) { in.claims["aud"] = "other"; }, unverified},
        {"aud missing", [](Inputs& in) { in.claims.erase("aud"); }, unverified},
        {"azp the client id", [](Inputs& in) { in.claims["azp"] = kClientId; }, pass},
        {"azp other", [](Inputs& in) { in.claims["azp"] = "other"; }, unverified},
        {"sub of 512 bytes", [](Inputs& in) { in.claims["sub"] = std::string(512, 's'); }, pass},
        {"sub of 513 bytes", [](Inputs& in) { in.claims["sub"] = std::string(513, 's'); },
         unverified},
        {"sub empty", [](Inputs& in) { in.claims["sub"] = ""; }, unverified},
        {"sub with U+0085", [](Inputs& in) { in.claims["sub"] = "a\u0085b"; }, unverified},
        {"sub with a tab", [](Inputs& in) { in.claims["sub"] = "a\tb"; }, unverified},
        {"sub missing", [](Inputs& in) { in.claims.erase("sub"); }, unverified},
        {"iat 30 s ahead", [&](Inputs& in) { in.claims["iat"] = now_s + 30; }, pass},
        {"iat 31 s ahead", [&](Inputs& in) { in.claims["iat"] = now_s + 31; }, unverified},
        {"iat one second before exp",
         [&](Inputs& in) {
             // 19 s ahead is within the 30 s allowed for iat, and exp is still to come, so this
             // row tests nothing but the order of the two claims.
             in.claims["iat"] = now_s + 19;
             in.claims["exp"] = now_s + 20;
         },
         pass},
        {"iat equal to exp",
         [&](Inputs& in) {
             // Both times would pass on their own; the equality alone fails, because iat must be
             // strictly before exp.
             in.claims["iat"] = now_s + 20;
             in.claims["exp"] = now_s + 20;
         },
         unverified},
        {"iat not a number", [](Inputs& in) { in.claims["iat"] = "1"; }, unverified},
        {"exp missing", [](Inputs& in) { in.claims.erase("exp"); }, unverified},
        {"at_hash of the access token",
         [](Inputs& in) { in.claims["at_hash"] = at_hash_of(in.response.access_token); }, pass},
        {"at_hash of another token", [](Inputs& in) { in.claims["at_hash"] = at_hash_of("x"); },
         unverified},
        {"expires_in missing", [](Inputs& in) { in.response.expires_in.reset(); }, unusable},
        {"expires_in 0", [](Inputs& in) { in.response.expires_in = 0; }, unusable},
        {"expires_in 1", [](Inputs& in) { in.response.expires_in = 1; }, pass},
        {"expires_in 86400", [](Inputs& in) { in.response.expires_in = 86400; }, pass},
        {"expires_in 86401", [](Inputs& in) { in.response.expires_in = 86401; }, unusable},
        {"exp a second ahead", [&](Inputs& in) { in.claims["exp"] = now_s + 1; }, pass},
        {"exp now", [&](Inputs& in) { in.claims["exp"] = now_s; }, unusable},
        {"lifetime from the callback already over",
         [](Inputs& in) { in.now = kNow + seconds(300); }, unusable},
        {"email of 254 bytes",
         [](Inputs& in) { in.claims["email"] = std::string(242, 'e') + "@example.org"; }, pass},
        {"email of 255 bytes",
         [](Inputs& in) { in.claims["email"] = std::string(243, 'e') + "@example.org"; },
         unverified},
        {"email empty", [](Inputs& in) { in.claims["email"] = ""; }, unverified},
        {"email unverified and too long",
         [](Inputs& in) {
             // 300 bytes is over the limit of 254, yet the sign-in passes: an address that is not
             // verified is left out of the account, so its length does not matter.
             in.claims["email"] = std::string(300, 'e');
             in.claims["email_verified"] = false;
         },
         pass},
        {"a claim given twice", [](Inputs& in) { in.claims["__twice"] = true; }, unverified},
    };
    // The order matters: change the inputs, write the claims as text, sign, then alter the signed
    // token. Inputs is built anew for each row, so no change carries over to the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Inputs in;
        row.change(in);
        std::string claims_text = in.claims.dump();
        // A json object cannot hold a name twice, so the text is put together by hand: substr(1)
        // drops the opening brace and a second sub goes in front. Both values are "alice", so the
        // repetition is at fault and not a conflict.
        if (in.claims.contains("__twice")) {
            claims_text = "{\"sub\":\"alice\"," + json(in.claims).dump().substr(1);
        }
        // Encoded here and not through sign_token, which takes a json object and could not carry
        // the repeated claim.
        const std::string signed_text = encode_base64url(bytes_of(in.header.dump())) + "." +
                                        encode_base64url(bytes_of(claims_text));
        std::string token =
            signed_text + "." +
            rs256_sign((in.sign_with_other_key ? other_key_ : key_)->pkey.get(), signed_text);
        // Runs after signing, so the signature does not cover what the row changes.
        if (in.alter_token)
            token = in.alter_token(token);
        // Inputs never sets id_token itself, so skipping this line leaves the response without
        // one.
        if (!in.drop_id_token)
            in.response.id_token = token;
        // The set holds only the public half of key_, which makes other_key_ unknown to the check
        // even though its kid is listed.
        const std::vector<JsonWebKey> keys = {key_->jwk};
        // kNow is the time of the callback and in.now the time of the check. With now at kNow +
        // 300 s and expires_in 300, no second is left and the session is unusable.
        const auto result =
            check_token_response({&in.response, keys, kIssuer, kClientId, kNonce, kNow, in.now, 7});
        if (row.failure) {
            // ASSERT leaves the whole test at the first row that goes wrong, before error() is
            // read from a result that succeeded.
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), *row.failure);
        } else {
            ASSERT_TRUE(result.ok()) << static_cast<int>(result.error());
        }
    }
}

// Only RS256 is taken: the header names the algorithm, and any other one fails before a key
// is used, whatever the signature.
TEST_F(TokenChecks, EveryAlgorithmButRs256IsRefused) {
    Inputs in;
    for (const char* alg : {"none", "HS256", "HS384", "HS512", "RS384", "RS512", "PS256", "ES256",
                            "EdDSA", "rs256", ""}) {
        SCOPED_TRACE(alg);
        // The list includes "rs256" and the empty text, so the name must match in case as well,
        // unlike token_type, where "bearer" and "BEARER" pass.
        in.header["alg"] = alg;
        const std::string token = sign_token(key_->pkey.get(), in.header, in.claims);
        // A token with this header but the RS256 signature of its text: only the name is wrong.
        EXPECT_FALSE(verify_rs256_token(token, std::vector{key_->jwk}));
    }
    // A header without alg is refused too; there is no default algorithm.
    in.header.erase("alg");
    EXPECT_FALSE(verify_rs256_token(sign_token(key_->pkey.get(), in.header, in.claims),
                                    std::vector{key_->jwk}));
    // A key announced for another use or algorithm verifies nothing.
    in.header["alg"] = "RS256";
    const std::string token = sign_token(key_->pkey.get(), in.header, in.claims);
    // The control for the loop below: the same token verifies with the unchanged key, so each
    // refusal there comes from the one field changed.
    EXPECT_TRUE(verify_rs256_token(token, std::vector{key_->jwk}));
    for (auto change : std::vector<std::function<void(JsonWebKey&)>>{
             [](JsonWebKey& k) { k.use = "enc"; }, [](JsonWebKey& k) { k.alg = "RS512"; },
             [](JsonWebKey& k) { k.kty = "EC"; }}) {
        // A copy for each change, because key_ is shared by the tests of the suite and the changes
        // must not add up.
        JsonWebKey key = key_->jwk;
        change(key);
        EXPECT_FALSE(verify_rs256_token(token, std::vector{key}));
    }
}

TEST_F(TokenChecks, TheAccountTakesWhatTheTokenVouchesFor) {
    const std::int64_t now_s = 1'900'000'000;
    // Signs and checks one changed attempt, with the callback 10 s before now. On failure it
    // returns an empty account, so the test reports the error and goes on without taking a value
    // that is not there.
    const auto account_for = [&](const std::function<void(Inputs&)>& change) {
        Inputs in;
        change(in);
        in.response.id_token = sign_token(key_->pkey.get(), in.header, in.claims);
        const std::vector<JsonWebKey> keys = {key_->jwk};
        auto result = check_token_response(
            {&in.response, keys, kIssuer, kClientId, kNonce, kNow - seconds(10), in.now, 7});
        EXPECT_TRUE(result.ok());
        return result.ok() ? std::move(result).value() : SignedInAccount{};
    };

    const SignedInAccount plain = account_for([](Inputs&) {});
    EXPECT_EQ(plain.issuer, kIssuer);
    EXPECT_EQ(plain.subject, "alice");
    EXPECT_TRUE(plain.access_token == "at-0123456789abcdef");
    EXPECT_EQ(plain.email, "alice@example.test");
    EXPECT_EQ(plain.display_name, "Alice Example");
    // The claims have no amr, and that counts as no second factor.
    EXPECT_FALSE(plain.multi_factor);
    // The 7 handed to the check comes back unchanged, which ties the account to its attempt.
    EXPECT_EQ(plain.attempt_generation, 7u);
    // The lifetime counts from the callback, 10 s before now: 290 s are left, before exp.
    EXPECT_EQ(plain.expiry, kNow + seconds(290));

    // exp earlier than the lifetime decides.
    EXPECT_EQ(account_for([&](Inputs& in) { in.claims["exp"] = now_s + 60; }).expiry,
              kNow + seconds(60));

    // Every row here is an accepted sign-in: a poor email or name costs the account that field and
    // nothing more.
    const struct {
        const char* name;
        std::function<void(Inputs&)> change;
        std::optional<std::string> email;
        std::optional<std::string> display_name;
        bool multi_factor;
    } rows[] = {
        {"email unverified", [](Inputs& in) { in.claims["email_verified"] = false; }, std::nullopt,
         "Alice Example", false},
        {"email verified as a text", [](Inputs& in) { in.claims["email_verified"] = "true"; },
         std::nullopt, "Alice Example", false},
        {"tagged name only",
         [](Inputs& in) {
             // The tagged name#en is not used, so preferred_username fills in. That happens when
             // name is absent; a name that is blank, too long or holds a control character gives
             // no display name, although preferred_username is still there.
             in.claims.erase("name");
             in.claims["name#en"] = "Alice in English";
         },
         "alice@example.test", "alice", false},
        {"name kept as received", [](Inputs& in) { in.claims["name"] = "  Alice  "; },
         "alice@example.test", "  Alice  ", false},
        {"blank name", [](Inputs& in) { in.claims["name"] = " \u3000 "; }, "alice@example.test",
         std::nullopt, false},
        {"name of 256 bytes", [](Inputs& in) { in.claims["name"] = std::string(256, 'n'); },
         "alice@example.test", std::string(256, 'n'), false},
        {"name of 257 bytes", [](Inputs& in) { in.claims["name"] = std::string(257, 'n'); },
         "alice@example.test", std::nullopt, false},
        {"name with a control character", [](Inputs& in) { in.claims["name"] = "A\u009fB"; },
         "alice@example.test", std::nullopt, false},
        {"neither name",
         [](Inputs& in) {
             // With both names gone the display name is empty; the subject is not used in its
             // place.
             in.claims.erase("name");
             in.claims.erase("preferred_username");
         },
         "alice@example.test", std::nullopt, false},
        {"mfa among the methods",
         [](Inputs& in) {
             // The library reads this list as an array of two texts. It would become an object
             // only if each element were itself a pair starting with a text.
             in.claims["amr"] = {"pwd", "mfa"};
         },
         "alice@example.test", "Alice Example", true},
        {"mfa missing",
         [](Inputs& in) {
             // Two methods, one of them "otp", do not count as multi-factor; the entry "mfa"
             // itself is needed.
             in.claims["amr"] = {"pwd", "otp"};
         },
         "alice@example.test", "Alice Example", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const SignedInAccount account = account_for(row.change);
        EXPECT_EQ(account.email, row.email);
        EXPECT_EQ(account.display_name, row.display_name);
        EXPECT_EQ(account.multi_factor, row.multi_factor);
    }
}

TEST(ProviderKeys, SizeAndKeyIdBounds) {
    // Sets nothing but the kid, and the same one on each key. Eight keys with equal ids are all
    // kept, so repeated ids are no reason to drop a key.
    const auto keys = [](std::size_t count, std::size_t kid_bytes) {
        std::vector<JsonWebKey> out(count);
        for (std::size_t i = 0; i < count; ++i)
            out[i].kid = std::string(kid_bytes, 'k');
        return out;
    };
    EXPECT_EQ(usable_provider_keys(keys(8, 8))->size(), 8u);
    EXPECT_EQ(usable_provider_keys(keys(9, 8)).error(), SignInFailure::ProviderConfiguration);
    EXPECT_EQ(usable_provider_keys(keys(1, 128))->size(), 1u);
    // A key whose id is over 128 bytes is dropped, and a set with no key left fails just like an
    // empty one.
    EXPECT_EQ(usable_provider_keys(keys(1, 129)).error(), SignInFailure::ProviderConfiguration);
    EXPECT_EQ(usable_provider_keys({}).error(), SignInFailure::ProviderConfiguration);
    // Three keys go in and one comes out: both long ids are dropped without failing the set, and a
    // missing kid is allowed.
    auto mixed = keys(2, 129);
    mixed.push_back({});  // no kid at all
    const auto kept = usable_provider_keys(mixed);
    ASSERT_TRUE(kept.ok());
    ASSERT_EQ(kept->size(), 1u);
    EXPECT_FALSE(kept->front().kid);
}

TEST(ProviderKeys, KeySetDocument) {
    const auto set = read_json_web_key_set(
        R"({"keys":[{"kty":"RSA","kid":"a","use":"sig","n":"AQAB","e":"AQAB"},)"
        R"({"kty":"EC","crv":"P-256","x":"AA","y":"AA"}],"extra":1})");
    ASSERT_TRUE(set);
    // The EC key stays in the list although it has no modulus or exponent: reading keeps other key
    // types, and rs256 verification is what turns them down.
    ASSERT_EQ(set->size(), 2u);
    EXPECT_EQ((*set)[0].kid, "a");
    // "AQAB" is base64url for the bytes 1, 0, 1, the number 65537.
    EXPECT_EQ((*set)[0].modulus, (std::vector<std::uint8_t>{1, 0, 1}));
    EXPECT_EQ((*set)[1].kty, "EC");
    // Refused are a wrong type for the document, for keys or for an entry, a key without kty, a
    // kid that is a number, a repeated member and text after the end. One bad entry fails the
    // whole set.
    for (const char* bad :
         {"", "[]", R"({"keys":{}})", R"({"keys":[1]})", R"({"keys":[{"kid":"a"}]})",
          R"({"keys":[{"kty":"RSA","kid":5}]})", R"({"keys":[],"keys":[]})", R"({"keys":[]} x)"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(read_json_web_key_set(bad));
    }
}

TEST(ProviderDiscovery, DocumentEndpointsAndScopes) {
    const std::string issuer = "http://127.0.0.1:8080/realms/r";
    // The extra text goes in just before the closing brace, so it has to start with its own comma.
    const auto document = [&](const std::string& extra) {
        return R"({"issuer":")" + issuer +
               R"(","authorization_endpoint":"http://127.0.0.1:8080/auth",)"
               R"("jwks_uri":"http://127.0.0.1:8080/certs")" +
               extra + "}";
    };
    const auto with_token = document(R"(,"token_endpoint":"http://127.0.0.1:8080/token")");
    const auto metadata = read_provider_metadata(with_token, issuer);
    ASSERT_TRUE(metadata);
    // Without scopes_supported only the scope openid is requested.
    EXPECT_EQ(requested_scopes(*metadata), "openid");
    const Url issuer_url = parse_url(issuer).value();
    EXPECT_TRUE(provider_endpoints_allowed(issuer_url, *metadata));

    // The issuer in the document must equal the expected one exactly; a trailing slash is enough
    // to refuse it.
    EXPECT_FALSE(read_provider_metadata(with_token, issuer + "/"));
    // The document already has an issuer, so this makes it appear twice.
    EXPECT_FALSE(read_provider_metadata(document(R"(,"issuer":"x")"), issuer));
    EXPECT_FALSE(read_provider_metadata(document(R"(,"scopes_supported":"email")"), issuer));

    // The result has a fixed order, whatever the order in the document: openid always, then email
    // and profile if listed. Others, such as address, are left out.
    const struct {
        const char* scopes;
        const char* requested;
    } scope_rows[] = {
        {R"([])", "openid"},
        {R"(["openid","address"])", "openid"},
        {R"(["profile","openid","email"])", "openid email profile"},
        {R"(["profile"])", "openid profile"},
    };
    for (const auto& row : scope_rows) {
        SCOPED_TRACE(row.scopes);
        const auto read = read_provider_metadata(
            document(std::string(R"(,"scopes_supported":)") + row.scopes), issuer);
        ASSERT_TRUE(read);
        EXPECT_EQ(requested_scopes(*read), row.requested);
    }

    const struct {
        const char* authorization;
        std::optional<std::string> token;
        bool allowed;
    } endpoint_rows[] = {
        {"http://127.0.0.1:8080/auth?x=1", "http://127.0.0.1:8080/token", true},
        {"http://127.0.0.1:8080/auth", std::nullopt, false},
        {"http://127.0.0.1:8080/auth", "http://127.0.0.1:8081/token", false},
        {"http://127.0.0.1:8080/auth", "https://127.0.0.1:8080/token", false},
        {"http://127.0.0.1:8080/auth", "http://127.0.0.2:8080/token", false},
        {"http://localhost:8080/auth", "http://127.0.0.1:8080/token", false},
        {"http://127.0.0.1:8080/auth#f", "http://127.0.0.1:8080/token", false},
        {"not a url", "http://127.0.0.1:8080/token", false},
    };
    for (const auto& row : endpoint_rows) {
        SCOPED_TRACE(row.authorization);
        // Starts from the metadata accepted above, so the two endpoints set here are all that
        // differs.
        ProviderMetadata m = *metadata;
        m.authorization_endpoint = row.authorization;
        m.token_endpoint = row.token;
        EXPECT_EQ(provider_endpoints_allowed(issuer_url, m), row.allowed);
    }
}

TEST(SignInSecrets, RandomHexTokenAndChallenge) {
    const auto token =
        random_hex_token([](std::span<std::uint8_t> out) -> Result<void, platform::SystemError> {
            // Byte i is i * 8 + 1: the first three are 1, 9 and 17, written 01, 09 and 11, and the
            // last is 31 * 8 + 1 = 249, written f9. The leading 01 shows that a small byte keeps
            // its zero.
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] = static_cast<std::uint8_t>(i * 8 + 1);
            return {};
        });
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(*token, "0109111921293139414951596169717981899199a1a9b1b9c1c9d1d9e1e9f1f9");
    // When the source fails there must be an error, not a token made from bytes that were never
    // filled.
    const auto failing =
        random_hex_token([](std::span<std::uint8_t>) -> Result<void, platform::SystemError> {
            return err(platform::SystemError{});
        });
    EXPECT_EQ(failing.error(), SignInFailure::Randomness);
    // Uses the default source, whose output cannot be predicted, so only the shape is checked: 32
    // bytes as 64 lower-case hex digits.
    const auto real = random_hex_token();
    ASSERT_TRUE(real.ok());
    EXPECT_EQ(real->size(), 64u);
    EXPECT_EQ(real->find_first_not_of("0123456789abcdef"), std::string::npos);

    // RFC 7636's own example.
    EXPECT_EQ(pkce_challenge_s256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    // The signs - and _ stand for 62 and 63, and 8 for 60. Their 18 bits give fb and ff, with two
    // zero bits left over.
    EXPECT_EQ(decode_base64url("-_8"), (std::vector<std::uint8_t>{0xfb, 0xff}));
    // One character holds less than a byte, + is from the other base64 alphabet, and padding is
    // not taken. "AR" leaves the bits 0001 over where "AQ" leaves zeros; refusing it keeps a
    // single spelling for each value.
    for (const char* bad : {"a", "+_8", "AQ==", "AR"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decode_base64url(bad));
    }
}

TEST(AuthorizationUrl, ParametersAndLengthBound) {
    AuthorizationRequest request{"http://127.0.0.1:9/auth",
                                 "client one",
                                 "http://127.0.0.1:18453/callback",
                                 "openid email",
                                 std::string(64, 's'),
                                 std::string(64, 'n'),
                                 "challenge"};
    auto url = build_authorization_url(request);
    ASSERT_TRUE(url.ok());
    // The whole URL is compared, so the order of the parameters is fixed too. Values are
    // form-encoded: a space becomes +, and : and / become %3A and %2F.
    EXPECT_EQ(*url,
              "http://127.0.0.1:9/auth?response_type=code&client_id=client+one&redirect_uri="
              "http%3A%2F%2F127.0.0.1%3A18453%2Fcallback&scope=openid+email&state=" +
                  std::string(64, 's') + "&nonce=" + std::string(64, 'n') +
                  "&code_challenge=challenge&code_challenge_method=S256");
    request.google = true;
    // This endpoint already has a query, so the parameters must be joined with & and its own realm
    // kept in front.
    request.endpoint = "http://127.0.0.1:9/auth?realm=a";
    url = build_authorization_url(request);
    ASSERT_TRUE(url.ok());
    // rfind with position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(url->rfind("http://127.0.0.1:9/auth?realm=a&response_type=code&", 0), 0u);
    EXPECT_NE(url->find("&prompt=select_account&kc_idp_hint=google"), std::string::npos);

    // Grow the client id until the URL is exactly 8,192 bytes, then one more.
    request.google = false;
    request.endpoint = "http://127.0.0.1:9/auth";
    // The length with the 10-character client id. The new id gets 8192 - base characters more than
    // that, and since c needs no escaping each one adds exactly one byte.
    const std::size_t base = build_authorization_url(request)->size();
    // "client one" is written as "client+one": the same length.
    request.client_id = std::string(8192 - base + request.client_id.size(), 'c');
    url = build_authorization_url(request);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->size(), 8192u);
    request.client_id += 'c';
    EXPECT_EQ(build_authorization_url(request).error(), SignInFailure::ProviderConfiguration);
}

// Members the reader has no use for are no obstacle, and id_token and expires_in may be missing.
// Whether such a response is good enough is left to check_token_response, which refuses both
// cases.
TEST(TokenResponse, Reading) {
    const auto read = read_token_response(
        R"({"access_token":"a","token_type":"Bearer","id_token":"x.y.z","expires_in":300,)"
        R"("refresh_token":"r","scope":"openid"})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->expires_in, 300);
    EXPECT_EQ(read->id_token, "x.y.z");
    const auto minimal = read_token_response(R"({"access_token":"a","token_type":"Bearer"})");
    ASSERT_TRUE(minimal);
    EXPECT_FALSE(minimal->expires_in);
    EXPECT_FALSE(minimal->id_token);
    // A lifetime that is not a whole number reads as absent and does not fail the document. The
    // later check then reports it as UnusableSession, as in the row "expires_in missing".
    for (const char* odd : {R"("300")", "1.5", "null", "[300]"}) {
        SCOPED_TRACE(odd);
        const auto read_odd = read_token_response(
            std::string(R"({"access_token":"a","token_type":"Bearer","expires_in":)") + odd + "}");
        ASSERT_TRUE(read_odd);
        EXPECT_FALSE(read_odd->expires_in);
    }
    // access_token and token_type are required, an access token must be a text, and no member may
    // appear twice, since it would be unclear which value counts.
    for (const char* bad :
         {R"({"token_type":"Bearer"})", R"({"access_token":"a"})",
          R"({"access_token":1,"token_type":"Bearer"})",

          R"({"access_token":"a","access_token":"b","token_type":"Bearer"})", "[]"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(read_token_response(bad));
    }
}

}  // namespace
}  // namespace morvel
