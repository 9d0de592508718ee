// Waiting in a test for what another thread or process brings about: `poll_until` calls
// `step` (which may do one step of the work and says whether the condition holds) until it
// holds or `limit` of real time has passed, pausing between calls. The limit only stops a
// test that would otherwise hang; keep it generous, for a busy machine.
#pragma once

#include <chrono>
#include <thread>

namespace morvel::testing {

template <class Step>
bool poll_until(Step step, std::chrono::milliseconds limit = std::chrono::seconds(30),
                std::chrono::milliseconds pause = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (step())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace morvel::testing
