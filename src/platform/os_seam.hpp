// OsSeam: what code that tests must steer takes from the operating system, as one bundle:
// the clock, the random source, the file layer, the way worker threads are started and the
// certificates that HTTPS clients trust besides the system's store. The program passes the
// real ones (the defaults); a test builds one fake bundle.
#pragma once

#include <functional>
#include <string>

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

struct OsSeam {
    const Clock* clock = &system_clock();
    RandomFill random = fill_secure_random;
    FileLayer files;
    SpawnThread spawn = spawn_thread;
    // Extra trust anchors (PEM) for HTTPS clients; a test's own certificate authority. Empty
    // in the program, which trusts the system's store only.
    std::string extra_trust_anchors_pem;
};

}  // namespace morvel::platform
