// The server of the browser's sign-in redirect "http://127.0.0.1:{port}/callback": a strict
// HTTP/1.1 server for one callback on the sign-in worker's thread, polled every 10 ms so that
// the cancel flag and the deadline are seen at once. The callback's query carries the
// authorization code: nothing of it is logged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/authentication/sign_in_failure.hpp"
#include "platform/clock.hpp"
#include "platform/loopback_listener.hpp"
#include "support/cancel_flag.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr std::size_t kCallbackHeadMaxBytes = 8192;
inline constexpr std::size_t kCallbackReadBytes = 1024;
inline constexpr std::size_t kAuthorizationCodeMaxBytes = 4096;
inline constexpr int kCallbackMaxConnections = 32;
inline constexpr std::chrono::milliseconds kCallbackPollPeriod{10};
inline constexpr std::chrono::seconds kCallbackConnectionTime{2};

// The listening socket for the callback on 127.0.0.1:`port`; CallbackPort when it cannot be
// had (another socket holds the port).
Result<platform::LoopbackListener, SignInFailure> open_sign_in_callback_listener(
    std::uint16_t port);

// Serves connections until one callback gives a verdict: the authorization code, or
// CallbackPort (accepting failed), CallbackInvalid, CallbackMismatch (state missing or
// different), ProviderDeclined, Cancelled or TimedOut (the attempt's deadline, or a connection
// without a complete request head for two seconds). A favicon request is answered with the
// rejected reply and the listener goes on, up to 32 connections in all. The caller closes the
// listener.
Result<std::string, SignInFailure> run_sign_in_callback_listener(
    platform::LoopbackListener& listener, std::uint16_t port, std::string_view expected_state,
    std::string_view issuer, const CancelFlag& cancel, platform::MonotonicTime deadline);

// Writes the accepted ("200 OK") or the rejected ("400 Bad Request") plain-text reply in one
// write and closes the connection.
void send_sign_in_callback_reply(platform::LoopbackConnection& connection, bool accepted);

}  // namespace morvel
