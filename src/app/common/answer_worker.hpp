// A worker that answers once: a named thread and a channel with room for its one answer.
#pragma once

#include <string>
#include <utility>

#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

// The running thread and the receiving end of its answer slot. The GUI thread polls
// `answer`; a thread that ended without answering (an exception included) shows as a
// disconnected channel, since the only sender goes with it.
template <class T>
struct AnswerWorker {
    WorkerHandle<void> thread;
    Receiver<T> answer;
};

// Runs `body(Sender<T>)` on a thread named `name`. The error is the system's text when the
// thread could not be started; the body and its sender are then dropped unrun.
template <class T, class Body>
Result<AnswerWorker<T>, std::string> spawn_answer_worker(std::string name, Body body) {
    auto [sender, receiver] = make_channel<T>(1);
    auto thread = spawn_worker(std::move(name),
                               [body = std::move(body), sender = std::move(sender)]() mutable {
                                   body(std::move(sender));
                               });
    if (!thread) {
        return err(std::move(thread.error()));
    }
    return AnswerWorker<T>{std::move(*thread), std::move(receiver)};
}

}  // namespace morvel
