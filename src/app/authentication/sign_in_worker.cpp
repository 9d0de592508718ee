/*
 * Runs one sign-in attempt from start to end on the calling thread and reports through the
 * request's channel. The order is fixed: the listener gives the port for the redirect address,
 * discovery gives the endpoints and keys, the authorization URL goes out, and the callback's code
 * is then exchanged for tokens that are checked. The first failing step ends the attempt with its
 * failure. One deadline and one cancel flag span all the steps.
 */
#include "app/authentication/sign_in_worker.hpp"

#include <openssl/crypto.h>

#include "app/authentication/identity_provider_http.hpp"
#include "app/authentication/identity_settings.hpp"
#include "app/authentication/openid_connect.hpp"
#include "app/authentication/sign_in_callback_listener.hpp"

namespace morvel {
namespace {

// The attempt's secrets, wiped when the attempt ends, by a wipe that the compiler may not
// leave out as a store nothing reads.
struct Secret {
    std::string text;
    ~Secret() { OPENSSL_cleanse(text.data(), text.size()); }
};

// Keeps references to the request and the OS seam, so both must outlive it. The deadline is set
// once at construction: with the default wait of 180 seconds, time spent on discovery is no longer
// there for the user in the browser.
class Attempt {
  public:
    Attempt(SignInRequest& request, const platform::OsSeam& os)
        : request_(request), os_(os), deadline_(os.clock->monotonic_now() + request.wait) {}

    Result<SignedInAccount, SignInFailure> run();

  private:
    // Cancellation is looked at first, so an attempt that is both cancelled and late ends as
    // Cancelled. Reaching the deadline exactly already counts as timed out.
    std::optional<SignInFailure> checkpoint() const {
        if (is_cancelled(*request_.cancel))
            return SignInFailure::Cancelled;
        if (os_.clock->monotonic_now() >= deadline_)
            return SignInFailure::TimedOut;
        return std::nullopt;
    }

    Result<IdentityProviderResponse, std::string> get(const IdentityProviderContext& context,
                                                      const std::string& uri) const {
        return identity_provider_http(context, {"GET", uri, {{"Accept", "application/json"}}, {}});
    }

    SignInRequest& request_;
    const platform::OsSeam& os_;
    platform::MonotonicTime deadline_;
};

Result<SignedInAccount, SignInFailure> Attempt::run() {
    if (const auto stop = checkpoint())
        return err(*stop);

    // Opened before the provider is contacted, so a port that is taken ends the attempt without
    // any network traffic.
    auto listener = open_sign_in_callback_listener(request_.loopback_port);
    if (!listener)
        return err(listener.error());
    const std::uint16_t port = listener->port();

    const auto issuer = parse_issuer_url(request_.issuer);
    if (!issuer)
        return err(SignInFailure::Configuration);

    auto client = make_identity_provider_client(os_);
    if (!client)
        return err(SignInFailure::ProviderUnavailable);
    const IdentityProviderContext context{*issuer, deadline_, request_.cancel,
                                          std::move(client).value()};

    // Discovery and the key set; whatever goes wrong is one failure kind.
    std::string base = request_.issuer;
    // Avoids a double slash in the discovery address: an issuer ending in "/t/" gives
    // "/t/.well-known/openid-configuration". The later checks still get the issuer as configured.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    const auto discovery = get(context, base + "/.well-known/openid-configuration");
    if (!discovery || discovery->status != 200)
        return err(SignInFailure::ProviderConfiguration);
    const auto metadata = read_provider_metadata(discovery->body, request_.issuer);
    if (!metadata)
        return err(SignInFailure::ProviderConfiguration);
    const auto key_set = get(context, metadata->jwks_uri);
    if (!key_set || key_set->status != 200)
        return err(SignInFailure::ProviderConfiguration);
    auto keys_read = read_json_web_key_set(key_set->body);
    if (!keys_read)
        return err(SignInFailure::ProviderConfiguration);
    const auto keys = usable_provider_keys(std::move(*keys_read));
    if (!keys)
        return err(keys.error());
    // Must pass before the browser is sent to the authorization endpoint and the code to the token
    // endpoint.
    if (!provider_endpoints_allowed(*issuer, *metadata)) {
        return err(SignInFailure::ProviderConfiguration);
    }

    // The same string goes into the authorization URL and the token request, since OAuth requires
    // the two to be identical.
    const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(port) + "/callback";
    if (!parse_url(redirect_uri))
        return err(SignInFailure::CallbackPort);

    // Each ties a later step to this attempt: the state is compared in the callback, the nonce
    // goes to the token check, and the verifier is sent with the code while the URL carries only
    // its S256 challenge.
    Secret state, nonce, verifier;
    for (Secret* secret : {&state, &nonce, &verifier}) {
        auto token = random_hex_token(os_.random);
        if (!token)
            return err(token.error());
        secret->text = std::move(token).value();
    }
    const auto url =
        build_authorization_url({metadata->authorization_endpoint, request_.client_id, redirect_uri,
                                 requested_scopes(*metadata), state.text, nonce.text,
                                 pkce_challenge_s256(verifier.text), request_.google});
    if (!url)
        return err(url.error());

    if (const auto stop = checkpoint())
        return err(*stop);
    // Without a receiver for the URL no callback can be expected, so the attempt ends here instead
    // of waiting for the deadline.
    if (request_.result.try_send(SignInEvent{SignInAuthorizationUrl{*url}}) != SendStatus::Sent) {
        return err(SignInFailure::Cancelled);
    }

    const auto code = run_sign_in_callback_listener(*listener, port, state.text, request_.issuer,
                                                    *request_.cancel, deadline_);
    // Closed before the result is looked at, so the port is free on success and failure alike and
    // is not held during the exchange.
    listener->close();
    if (!code)
        return err(code.error());

    if (const auto stop = checkpoint())
        return err(*stop);
    // Wall time, unlike the monotonic deadline, because the token check gets it together with the
    // time after the exchange.
    const platform::WallTime callback_time = os_.clock->wall_now();
    const auto exchanged = identity_provider_http(
        context,
        {"POST",
         *metadata->token_endpoint,
         {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}},
         token_request_body(*code, redirect_uri, request_.client_id, verifier.text)});
    if (!exchanged || exchanged->status != 200)
        return err(SignInFailure::CodeExchange);
    const auto response = read_token_response(exchanged->body);
    if (!response)
        return err(SignInFailure::CodeExchange);

    if (const auto stop = checkpoint())
        return err(*stop);
    auto account =
        check_token_response({&*response, *keys, request_.issuer, request_.client_id, nonce.text,
                              callback_time, os_.clock->wall_now(), request_.attempt_generation});
    if (!account)
        return account;
    // A cancel or the deadline during the token check still wins: the verified account is dropped
    // and no Completed message is sent.
    if (const auto stop = checkpoint())
        return err(*stop);
    return account;
}

}  // namespace

void run_oidc_sign_in(SignInRequest request, const platform::OsSeam& os) {
    // The attempt's secrets are local to run(), so they are wiped before the last message is sent.
    auto account = Attempt(request, os).run();
    SignInEvent last = account ? SignInEvent{SignInCompleted{std::move(account).value()}}
                               : SignInEvent{SignInFailed{account.error()}};
    // A receiver that is gone has given the attempt up: nothing is left to tell.
    request.result.try_send(last);
}

}  // namespace morvel
