// OsSeam: what code that tests must steer takes from the operating system, as one bundle:
// the clock, the random source, the file layer, the way worker threads are started, the
// certificates that HTTPS clients trust besides the system's store, and the browser opener.
// The program passes the real ones (the defaults); a test builds one fake bundle.
#pragma once

#include <functional>
#include <string>

#include "platform/browser.hpp"
#include "platform/clock.hpp"
#include "platform/file_layer.hpp"
#include "platform/random.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel::platform {

// Starts a named worker thread running `body`; the error is the system's text.
using SpawnThread = std::function<Result<WorkerHandle<void>, std::string>(
    std::string name, std::function<void()> body)>;

// The real one: spawn_worker.
inline Result<WorkerHandle<void>, std::string> spawn_thread(std::string name,
                                                            std::function<void()> body) {
    return spawn_worker(std::move(name), std::move(body));
}

// Opens an address in the operator's browser; the real one is open_url_in_browser.
using OpenUrl =
    std::function<Result<AnswerWorker<OpenUrlAnswer>, OpenUrlError>(std::string_view url)>;

struct OsSeam {
    const Clock* clock = &system_clock();
    RandomFill random = fill_secure_random;
    FileLayer files;
    SpawnThread spawn = spawn_thread;
    // Extra trust anchors (PEM) for HTTPS clients; a test's own certificate authority. Empty
    // in the program, which trusts the system's store only.
    std::string extra_trust_anchors_pem;
    OpenUrl open_url = open_url_in_browser;
};

}  // namespace morvel::platform
