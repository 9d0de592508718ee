// Named worker threads.
//
// spawn_worker(name, body) runs body on a new thread named `name`, on a stack of the system's
// default size or of the size given. Every exception is caught
// at the thread's edge: the handle then reports "stopped unexpectedly" instead of taking the
// process down, and the caller shows its own text for that. A handle that is dropped while
// its thread runs lets the thread finish on its own.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "support/channel.hpp"
#include "support/result.hpp"

namespace morvel {

enum class WorkerState { Running, Finished, StoppedUnexpectedly };

// How a worker thread is started. A stack size of 0 leaves the system's default.
struct WorkerOptions {
    std::size_t stack_bytes = 0;
};

namespace detail {
// The body of a thread, owned by the thread once it runs.
struct ThreadBody {
    virtual ~ThreadBody() = default;
    virtual void run() = 0;
};

// Set by a started thread as the last thing it does, so that whoever holds it joins it without
// waiting for more than the thread's own exit.
struct ThreadEnd {
    bool ended = false;  // guarded by the released threads' lock
};

// A started system thread; it is joined or released once. A released thread is not left to the
// system: it is joined once it has ended, by the next thread that starts or at the latest when
// the process exits (join_released_workers), so that no thread still holds libraries' state
// (OpenSSL's, for one) while the process ends.
class WorkerThread {
  public:
    WorkerThread() = default;
    WorkerThread(WorkerThread&& o) noexcept
        : id_(o.id_), end_(std::move(o.end_)), joinable_(o.joinable_) {
        o.joinable_ = false;
    }
    WorkerThread& operator=(WorkerThread&& o) noexcept {
        if (this != &o) {
            detach();
            id_ = o.id_;
            end_ = std::move(o.end_);
            joinable_ = o.joinable_;
            o.joinable_ = false;
        }
        return *this;
    }
    ~WorkerThread() { detach(); }

    // Runs `body` on a new thread; the error is the system's text, and the body is then
    // dropped unrun.
    static Result<WorkerThread, std::string> start(std::unique_ptr<ThreadBody> body,
                                                   const WorkerOptions& options);
    bool joinable() const { return joinable_; }
    void join();
    // Lets the thread run on without a handle; it is joined once it has ended.
    void detach();

  private:
    unsigned long id_ = 0;  // the system's thread id
    std::shared_ptr<ThreadEnd> end_;
    bool joinable_ = false;
};

void register_worker(const std::string& name);
void unregister_worker(const std::string& name);
void name_current_thread(const std::string& name);
void wake_after_worker_end();

template <class R>
struct WorkerShared {
    using Value = std::conditional_t<std::is_void_v<R>, Unit, R>;
    std::atomic<WorkerState> state{WorkerState::Running};
    std::optional<Value> value;
};
}  // namespace detail

// Full names of the workers that are running now, for diagnostics.
std::vector<std::string> running_worker_names();

// Joins the threads whose handles were dropped while they ran, waiting up to `limit` for those
// still running; a thread that has not ended by then stays listed, to be joined later. Runs by
// itself when the process exits (once any thread was released); returns how many still run.
std::size_t join_released_workers(std::chrono::milliseconds limit);

// Called on a worker's own thread right after its body has ended (its answer, if any, is in
// place), so that a waiting event loop wakes and takes the answer at once; the end also counts
// as a request of the thread's kind (request_frame_wake, or request_steps_wake for a thread
// that asked for steps wakes). The window sets it once its event loop can be woken and clears
// it before that loop is gone; `wake` must be safe to call from any thread. Null clears it.
using WorkerEndWake = void (*)();
void set_worker_end_wake(WorkerEndWake wake);

// Asks the window for a frame on behalf of a worker that left it work (a running worker that
// queued data, not one that ended). Requests coalesce: the wake set above is called for the
// first request only, until the window takes the wake as its next frame starts, so a worker
// that queues many times between two frames wakes the window once. Safe from any thread.
void request_frame_wake();
// Asks the window to run its steps between frames (the transfers' steps) on behalf of a worker
// whose answers those steps take; the window shows what they changed in a frame of its own
// pace. Coalesces as request_frame_wake does. Safe from any thread.
void request_steps_wake();
// Called at the start of a worker's body whose answers the window's steps between frames take:
// what this thread puts into a channel, and its end, then ask for a steps wake rather than a
// frame. For the calling thread only, for the rest of its life.
void wake_steps_for_this_thread();

// The wakes asked for since the window last took them.
struct PendingWakes {
    bool frame = false;
    bool steps = false;
};
// Takes both kinds; the next request of each wakes the window again.
PendingWakes take_pending_wakes();
// Takes the steps wake alone (a frame wake stays for the frame loop): whether one was asked
// for since it was last taken.
bool take_steps_wake();
// Waits until a steps wake is pending, or for `limit`; whether one is. Leaves it to be taken.
bool wait_for_steps_wake(std::chrono::microseconds limit);
// Called by the window as a frame starts, before it takes the workers' data (the frame runs
// the steps too): takes both kinds, so that the next request wakes it again. Gives whether a
// request of either kind was pending.
bool take_frame_wake();

template <class R>
class WorkerHandle {
public:
    using Value = typename detail::WorkerShared<R>::Value;

    WorkerHandle() = default;
    WorkerHandle(detail::WorkerThread t, std::shared_ptr<detail::WorkerShared<R>> s, std::string name)
        : thread_(std::move(t)), shared_(std::move(s)), name_(std::move(name)) {}
    WorkerHandle(WorkerHandle&&) noexcept = default;
    WorkerHandle& operator=(WorkerHandle&& o) noexcept {
        if (this != &o) {
            release();
            thread_ = std::move(o.thread_);
            shared_ = std::move(o.shared_);
            name_ = std::move(o.name_);
        }
        return *this;
    }
    ~WorkerHandle() { release(); }

    bool valid() const { return shared_ != nullptr; }
    const std::string& name() const { return name_; }
    WorkerState state() const {
        return shared_ ? shared_->state.load(std::memory_order_acquire) : WorkerState::Finished;
    }
    bool is_finished() const { return state() != WorkerState::Running; }

    // Waits for the thread. Gives its value, or nothing when it stopped unexpectedly.
    std::optional<Value> join() {
        if (!shared_) return std::nullopt;
        if (thread_.joinable()) thread_.join();
        auto out = std::move(shared_->value);
        shared_.reset();
        return out;
    }

    // Lets the thread run on without a handle.
    void release() {
        if (thread_.joinable()) thread_.detach();
        shared_.reset();
    }

private:
    detail::WorkerThread thread_;
    std::shared_ptr<detail::WorkerShared<R>> shared_;
    std::string name_;
};

// Starts `body` on a thread named `name`. The error is the system's text when the thread
// could not be started.
template <class F, class R = std::invoke_result_t<F>>
Result<WorkerHandle<R>, std::string> spawn_worker(std::string name, F body,
                                                  const WorkerOptions& options = {}) {
    struct Body final : detail::ThreadBody {
        Body(std::shared_ptr<detail::WorkerShared<R>> s, std::string n, F f)
            : shared(std::move(s)), name(std::move(n)), body(std::move(f)) {}
        void run() override {
            try {
                detail::name_current_thread(name);
                detail::register_worker(name);
                if constexpr (std::is_void_v<R>) {
                    body();
                    shared->value.emplace();
                } else {
                    shared->value.emplace(body());
                }
                detail::unregister_worker(name);
                shared->state.store(WorkerState::Finished, std::memory_order_release);
            } catch (...) {
                detail::unregister_worker(name);
                shared->state.store(WorkerState::StoppedUnexpectedly, std::memory_order_release);
            }
            detail::wake_after_worker_end();
        }
        std::shared_ptr<detail::WorkerShared<R>> shared;
        std::string name;
        F body;
    };
    auto shared = std::make_shared<detail::WorkerShared<R>>();
    auto thread = detail::WorkerThread::start(std::make_unique<Body>(shared, name, std::move(body)),
                                              options);
    if (!thread)
        return err(std::move(thread).error());
    return WorkerHandle<R>(std::move(thread).value(), std::move(shared), std::move(name));
}

// A worker that answers once: a named thread and a channel with room for its one answer.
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
