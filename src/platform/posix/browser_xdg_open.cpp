/*
 * Opens an address by running an opener program on a worker thread, so the caller never waits for
 * that program. A refused address or a missing thread is returned directly; what happens
 * afterwards arrives as the worker's single answer. The worker starts the child, empties its
 * output, waits for its end, reaps it and judges the exit.
 */
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/browser.hpp"
#include "platform/child_process.hpp"

namespace morvel::platform {

namespace {

inline constexpr char kOpenUrlWorkerName[] = "morvel-open-url";

// Reads and drops what the opener prints, so it never blocks on a full pipe.
void drain(int fd) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        // Either end of file, which comes once no process holds the write end any more, or a read
        // error.
        return;
    }
}

}  // namespace

std::string open_url_error_text(OpenUrlError error) {
    switch (error) {
    case OpenUrlError::NotHttps:
        return "Only https addresses can be opened in the browser.";
    case OpenUrlError::OpenerUnavailable:
        return "The browser could not be started. Install xdg-utils to open addresses.";
    case OpenUrlError::OpenerFailed:
        return "The browser could not open the address.";
    case OpenUrlError::ThreadUnavailable:
        return "The browser could not be started because no thread was available.";
    }
    return "The browser could not open the address.";
}

// The address is one argument of an exec without a shell, so characters such as & need no quoting.
std::vector<std::string> url_opener_arguments(std::string_view url) {
    return {std::string(url)};
}

Result<AnswerWorker<OpenUrlAnswer>, OpenUrlError> open_url_with(const std::string& opener,
                                                                std::string_view url) {
    if (!is_openable_url(url))
        return err(OpenUrlError::NotHttps);
    // The worker owns copies of the opener and the address, since the caller's view may be gone
    // before the thread runs.
    auto worker = spawn_answer_worker<OpenUrlAnswer>(
        kOpenUrlWorkerName,
        [opener, arguments = url_opener_arguments(url)](Sender<OpenUrlAnswer> answer) {
            auto child = spawn_child_process(opener, arguments);
            if (!child) {
                static_cast<void>(answer.try_send(err(OpenUrlError::OpenerUnavailable)));
                return;
            }
            drain(child->output_fd);
            ::close(child->output_fd);
            // This wait leaves the child unreaped, so the next call can still collect its exit
            // status.
            static_cast<void>(wait_for_child_end(child->pid));
            const auto exit = reap_child_process(child->pid);
            // After a signal, code holds the signal's number, so only an unsignalled exit with
            // code 0 counts as opened.
            if (!exit || exit->signalled || exit->code != 0) {
                static_cast<void>(answer.try_send(err(OpenUrlError::OpenerFailed)));
                return;
            }
            static_cast<void>(answer.try_send(OpenUrlAnswer{}));
        });
    if (!worker)
        return err(OpenUrlError::ThreadUnavailable);
    return std::move(*worker);
}

Result<AnswerWorker<OpenUrlAnswer>, OpenUrlError> open_url_in_browser(std::string_view url) {
    return open_url_with("xdg-open", url);
}

}  // namespace morvel::platform
