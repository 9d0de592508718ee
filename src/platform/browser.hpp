// Opening an address in the operator's web browser. Only https: addresses are handed on, as
// the one argument of the desktop's opener (xdg-open), started as a child process without a
// shell; the opener runs on a thread of its own, which collects it and answers once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel::platform {

enum class OpenUrlError : std::uint8_t {
    NotHttps,            // the address is not an https: address, or holds a space or control
    OpenerUnavailable,   // the opener could not be started
    OpenerFailed,        // the opener ended with a failure
    ThreadUnavailable,   // the opener's thread could not be started
};

// The full sentence for the operator.
std::string open_url_error_text(OpenUrlError error);

// Whether `url` may be handed to the opener: "https:" (any letter case) followed by at least
// one character, valid UTF-8, no white space or control characters.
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
