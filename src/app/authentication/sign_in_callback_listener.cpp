/*
 * Waits on a loopback port for the browser's return from the identity provider and takes the
 * authorization code from it. Connections are handled one at a time: the request head is read in
 * pieces and checked line by line, its query is decoded, and the parameters are judged against the
 * expected state and issuer. A favicon request lets the wait go on; every other result, good or
 * bad, ends it and goes to the caller. Cancellation and the deadline are looked at between polls,
 * so neither accepting nor reading may block.
 */
#include "app/authentication/sign_in_callback_listener.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/port_identity.hpp"
#include "support/sha256.hpp"
#include "support/text_rules.hpp"
#include "support/url.hpp"
#include "support/utf8.hpp"

namespace morvel {
namespace {

using Clock = std::chrono::steady_clock;
using platform::LoopbackConnection;

// Content-Length must equal the byte count of the text after the blank line: 55 here and 60 in the
// rejection below. Change it together with the wording, or the browser may cut the text short or
// wait for more.
constexpr std::string_view kAcceptedReply =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Cache-Control: no-store\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Content-Security-Policy: default-src 'none'\r\n"
    "Connection: close\r\n"
    "Content-Length: 55\r\n"
    "\r\n"
    "Sign-in received. Return to Morvel to check the result.";

constexpr std::string_view kRejectedReply =
    "HTTP/1.1 400 Bad Request\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Cache-Control: no-store\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Content-Security-Policy: default-src 'none'\r\n"
    "Connection: close\r\n"
    "Content-Length: 60\r\n"
    "\r\n"
    "Sign-in callback rejected. Return to Morvel and start again.";

constexpr std::string_view kHeadEnd = "\r\n\r\n";

enum class Route : std::uint8_t { Favicon, Callback };

// The request head of one connection, or the kind that ended the reading.
Result<std::string, SignInFailure> read_request_head(LoopbackConnection& connection,
                                                     const CancelFlag& cancel,
                                                     platform::MonotonicTime deadline) {
    // A connection gets its own time limit, but no more than what is left of the whole wait: if
    // one connection were allowed 5 seconds and 2 were left overall, it would end after 2.
    const auto connection_deadline = std::min(Clock::now() + kCallbackConnectionTime, deadline);
    std::string head;
    std::array<char, kCallbackReadBytes> piece;
    for (;;) {
        if (is_cancelled(cancel))
            return err(SignInFailure::Cancelled);
        if (Clock::now() >= connection_deadline)
            return err(SignInFailure::TimedOut);
        const auto received = connection.receive(piece.data(), piece.size());
        using State = LoopbackConnection::Received::State;
        if (received.state == State::NoData) {
            std::this_thread::sleep_for(kCallbackPollPeriod);
            continue;
        }
        if (received.state != State::Data)
            return err(SignInFailure::CallbackInvalid);
        head.append(piece.data(), received.size);
        // The size is tested before the end of the head, so an oversized request is refused even
        // when it is complete. The text can pass the limit by at most one piece before that
        // happens.
        if (head.size() > kCallbackHeadMaxBytes)
            return err(SignInFailure::CallbackInvalid);
        // The whole text is searched, not just the new piece, because the four end bytes may
        // arrive split over two reads.
        if (head.find(kHeadEnd) != std::string::npos)
            return head;
    }
}

std::string_view trim_ascii_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Gives at least one part, even for empty text, so taking lines.front() below is valid.
// Neighbouring separators yield an empty part: "a&&b" becomes "a", "" and "b".
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + separator.size());
    }
}

// The query points into the head's text, so the string passed to check_request_head must outlive
// this.
struct CheckedHead {
    Route route = Route::Callback;
    std::string_view query;  // after the first "?"; empty without one
};

// The head's checks in their order; nothing means the request is refused.
std::optional<CheckedHead> check_request_head(std::string_view head, std::uint16_t port) {
    const bool ascii = std::all_of(head.begin(), head.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // The first blank line must also be the last four bytes, so a body or a second request sent
    // along is refused. read_request_head returns only text that holds a blank line, which keeps
    // the subtraction from wrapping.
    if (!ascii || head.find(kHeadEnd) != head.size() - kHeadEnd.size())
        return std::nullopt;
    head.remove_suffix(kHeadEnd.size());
    const std::vector<std::string_view> lines = split(head, "\r\n");

    const std::vector<std::string_view> request_line = split(lines.front(), " ");
    if (request_line.size() != 3 || request_line[0] != "GET" || request_line[2] != "HTTP/1.1")
        return std::nullopt;
    const std::string_view target = request_line[1];
    if (!target.starts_with('/') || target.starts_with("//"))
        return std::nullopt;

    int hosts = 0;
    std::string_view host;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t colon = lines[i].find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = lines[i].substr(0, colon);
        const std::string_view value = trim_ascii_blanks(lines[i].substr(colon + 1));
        if (platform::equal_ignoring_ascii_case(name, "host")) {
            ++hosts;
            host = value;
        } else if (platform::equal_ignoring_ascii_case(name, "origin") ||
                   platform::equal_ignoring_ascii_case(name, "transfer-encoding")) {
            return std::nullopt;
        } else if (platform::equal_ignoring_ascii_case(name, "content-length") && value != "0") {
            // Together with the Transfer-Encoding refusal this keeps out requests that announce a
            // body. The comparison is textual, so "00" is refused as well.
            return std::nullopt;
        }
    }
    const std::string origin = "127.0.0.1:" + std::to_string(port);
    if (hosts != 1 || host != origin)
        return std::nullopt;

    const std::size_t question = target.find('?');
    // Cut from the raw target, with nothing decoded or normalized, so "/callback/" and
    // "/%63allback" are both refused.
    const std::string_view path = target.substr(0, question);
    if (path != "/callback" && path != "/favicon.ico")
        return std::nullopt;
    const auto url = parse_url("http://" + origin + std::string(target));
    if (!url || url->fragment)
        return std::nullopt;
    if (path == "/favicon.ico") {
        if (url->query)
            return std::nullopt;
        return CheckedHead{Route::Favicon, {}};
    }
    return CheckedHead{Route::Callback, question == std::string_view::npos
                                            ? std::string_view()
                                            : target.substr(question + 1)};
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Form-urlencoded decoding: "+" is a space, "%XX" a byte; a "%" without two hex digits stays.
std::string form_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            // "%2B" gives 2 * 16 + 11 = 43, a plus sign. It goes straight to the output, so it is
            // not turned into a space.
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The parameters a callback may carry, each at most once.
struct CallbackParameters {
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> iss;
    std::optional<std::string> error;
    std::optional<std::string> error_description;
    std::optional<std::string> error_uri;
    std::optional<std::string> session_state;
};

std::optional<CallbackParameters> parse_callback_query(std::string_view query) {
    CallbackParameters p;
    const std::pair<std::string_view, std::optional<std::string> CallbackParameters::*> keys[] = {
        {"code", &CallbackParameters::code},
        {"state", &CallbackParameters::state},
        {"iss", &CallbackParameters::iss},
        {"error", &CallbackParameters::error},
        {"error_description", &CallbackParameters::error_description},
        {"error_uri", &CallbackParameters::error_uri},
        {"session_state", &CallbackParameters::session_state},
    };
    for (const std::string_view pair : split(query, "&")) {
        if (pair.empty())
            continue;
        const std::size_t equals = pair.find('=');
        // Decoding follows the splitting, so an encoded "&" or "=" stays inside its value. The key
        // is decoded too: "st%61te" is state, and giving both spellings counts as a duplicate.
        const std::string key = form_decode(pair.substr(0, equals));
        const std::string value =
            equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1));
        const auto known = std::find_if(std::begin(keys), std::end(keys),
                                        [&](const auto& k) { return k.first == key; });
        // An unknown key refuses the entire query, as does a repeated one. A key without "="
        // counts as given, with an empty value.
        if (known == std::end(keys) || (p.*(known->second)).has_value())
            return std::nullopt;
        p.*(known->second) = value;
    }
    return p;
}

Sha256Digest digest_of(std::string_view text) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Must run on the decoded code: percent escapes can produce any byte, including control characters
// and broken UTF-8 that the raw query did not show.
bool is_usable_code(std::string_view code) {
    return !code.empty() && code.size() <= kAuthorizationCodeMaxBytes && is_valid_utf8(code) &&
           !has_control_character(code);
}

// The verdict on one callback's parameters: the code, or the kind.
Result<std::string, SignInFailure> callback_verdict(const CallbackParameters& p,
                                                    std::string_view expected_state,
                                                    std::string_view issuer) {
    // Digests of both texts: the comparison takes no time that depends on where they differ.
    if (!p.state || digest_of(*p.state) != digest_of(expected_state))
        return err(SignInFailure::CallbackMismatch);
    // An absent iss is accepted, but a given one must match. The state was settled first, so an
    // error reported by the provider counts only in a callback that belongs to this attempt.
    if (p.iss && *p.iss != issuer)
        return err(SignInFailure::CallbackInvalid);
    // Presence decides, not content: error alone means the provider declined, neither one is a
    // malformed callback, and both together are refused below.
    if (!p.code)
        return err(p.error ? SignInFailure::ProviderDeclined : SignInFailure::CallbackInvalid);
    if (p.error || !is_usable_code(*p.code))
        return err(SignInFailure::CallbackInvalid);
    return *p.code;
}

struct ConnectionOutcome {
    bool favicon = false;  // served; the listener goes on
    Result<std::string, SignInFailure> verdict = err(SignInFailure::CallbackInvalid);
};

ConnectionOutcome serve_connection(LoopbackConnection& connection, std::uint16_t port,
                                   std::string_view expected_state, std::string_view issuer,
                                   const CancelFlag& cancel, platform::MonotonicTime deadline) {
    ConnectionOutcome outcome;
    auto head = read_request_head(connection, cancel, deadline);
    if (!head) {
        outcome.verdict = err(head.error());
    } else if (const auto checked = check_request_head(*head, port); !checked) {
        outcome.verdict = err(SignInFailure::CallbackInvalid);
    } else if (checked->route == Route::Favicon) {
        outcome.favicon = true;
    } else if (const auto parameters = parse_callback_query(checked->query); !parameters) {
        outcome.verdict = err(SignInFailure::CallbackInvalid);
    } else {
        outcome.verdict = callback_verdict(*parameters, expected_state, issuer);
    }
    // A reply goes out on every path, cancellation and time-out included. A favicon request gets
    // the rejection text, since the accepting one is kept for a usable code.
    send_sign_in_callback_reply(connection, outcome.verdict.ok() && !outcome.favicon);
    return outcome;
}

}  // namespace

Result<platform::LoopbackListener, SignInFailure> open_sign_in_callback_listener(
    std::uint16_t port) {
    auto listener = platform::LoopbackListener::open(port);
    if (!listener)
        return err(SignInFailure::CallbackPort);
    return std::move(listener).value();
}

Result<std::string, SignInFailure> run_sign_in_callback_listener(
    platform::LoopbackListener& listener, std::uint16_t port, std::string_view expected_state,
    std::string_view issuer, const CancelFlag& cancel, platform::MonotonicTime deadline) {
    // Favicon requests use up the count too, so a browser that keeps asking for the icon cannot
    // hold the listener beyond kCallbackMaxConnections.
    for (int connections = 0;;) {
        if (connections == kCallbackMaxConnections)
            return err(SignInFailure::CallbackInvalid);
        ++connections;
        std::optional<LoopbackConnection> connection;
        while (!connection) {
            if (is_cancelled(cancel))
                return err(SignInFailure::Cancelled);
            if (Clock::now() >= deadline)
                return err(SignInFailure::TimedOut);
            auto accepted = listener.try_accept();
            if (!accepted)
                return err(SignInFailure::CallbackPort);
            // Having nobody waiting is not a failure: the optional is then empty, and the loop
            // looks again after the sleep.
            connection = std::move(*accepted);
            if (!connection)
                std::this_thread::sleep_for(kCallbackPollPeriod);
        }
        if (!connection->peer_is_loopback())
            return err(SignInFailure::CallbackInvalid);  // closed without a reply
        // read_request_head counts on receive returning at once; a blocking socket would hold the
        // thread past a cancel or the deadline until data came.
        if (!connection->set_non_blocking()) {
            send_sign_in_callback_reply(*connection, false);
            return err(SignInFailure::CallbackInvalid);
        }
        ConnectionOutcome outcome =
            serve_connection(*connection, port, expected_state, issuer, cancel, deadline);
        if (!outcome.favicon)
            return std::move(outcome.verdict);
    }
}

void send_sign_in_callback_reply(platform::LoopbackConnection& connection, bool accepted) {
    connection.send_once(accepted ? kAcceptedReply : kRejectedReply);
    // Both replies announce "Connection: close", so a connection carries one request and cannot be
    // used after this call.
    connection.close();
}

}  // namespace morvel
