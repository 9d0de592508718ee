// Opening an address in the operator's web browser. Only https: addresses, and http: addresses
// on a loopback literal (a local sign-in provider), are handed on, as the one argument of the
// desktop's opener (xdg-open), started as a child process without a shell; the opener runs on
// a thread of its own, which collects it and answers once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "support/url.hpp"
#include "support/worker.hpp"

namespace morvel::platform {

enum class OpenUrlError : std::uint8_t {
    NotHttps,           // neither https: nor http: on a loopback literal, or a space or control
    OpenerUnavailable,  // the opener could not be started
    OpenerFailed,       // the opener ended with a failure
    ThreadUnavailable,  // the opener's thread could not be started
};

// The full sentence for the operator.
std::string open_url_error_text(OpenUrlError error);

// True exactly for "127.0.0.1" and "[::1]", each alone or followed by ":" and a port. Host
// names ("localhost") and every other address are not loopback here.
bool is_loopback_host(std::string_view host_and_port);

// An address written with a loopback literal: the text between the first "://" and the next
// "/" passes is_loopback_host and the parsed host is that very address. `url` is `text`
// parsed.
bool is_loopback_literal_address(std::string_view text, const Url& url);

// Whether `url` may be handed to the opener: valid UTF-8 without white space or control
// characters, and either "https:" (any letter case) followed by at least one character, or an
// http: URL without user name or password on a loopback literal.
bool is_openable_url(std::string_view url);

// The opener's argument vector after its own name: the address alone.
std::vector<std::string> url_opener_arguments(std::string_view url);

using OpenUrlAnswer = Result<void, OpenUrlError>;

// Starts the opener for `url` with `opener` (a program name without a slash is looked up in
// PATH). Refused at once when the address may not be opened.
Result<AnswerWorker<OpenUrlAnswer>, OpenUrlError> open_url_with(const std::string& opener,
                                                                std::string_view url);

// The desktop's opener: xdg-open.
Result<AnswerWorker<OpenUrlAnswer>, OpenUrlError> open_url_in_browser(std::string_view url);

}  // namespace morvel::platform
