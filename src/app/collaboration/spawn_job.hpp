// Starts a worker through the seam with a job that can only be moved: the seam's body must be
// copyable, so the job moves in through one shared box and out into the body on the thread.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/os_seam.hpp"

namespace morvel {

template <class Job, class Body>
Result<WorkerHandle<void>, std::string> spawn_job(const platform::OsSeam& os, std::string name,
                                                  Job job, Body body) {
    auto box = std::make_shared<Job>(std::move(job));
    return os.spawn(std::move(name), [box, body] { body(std::move(*box)); });
}

// As spawn_job, for a worker of the transfers (a publication, a live share), whose answers the
// window takes in its steps between frames: the thread asks for steps wakes, not frames.
template <class Job, class Body>
Result<WorkerHandle<void>, std::string> spawn_transfer_job(const platform::OsSeam& os,
                                                           std::string name, Job job, Body body) {
    return spawn_job(os, std::move(name), std::move(job), [body](Job moved) {
        wake_steps_for_this_thread();
        body(std::move(moved));
    });
}

}  // namespace morvel
