#include "support/worker.hpp"

#include "support/channel.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <type_traits>

#include <openssl/crypto.h>
#include <pthread.h>

namespace morvel {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::string> names;
    // Held while the wake runs, so that clearing it waits for a wake under way.
    std::mutex wake_mutex;
    WorkerEndWake wake = nullptr;
    // Told, under wake_mutex, whenever a wake is asked for (wait_for_steps_wake).
    std::condition_variable woken;
    // A frame wake was asked for and the window has not started that frame yet.
    std::atomic<bool> frame_wake_pending{false};
    // A steps wake was asked for and the window has not run its steps since.
    std::atomic<bool> steps_wake_pending{false};
    // The thread that set the wake: the window's own, which never needs waking.
    std::atomic<std::thread::id> window_thread{};
};

// Never destroyed: a released worker may still end, and unregister itself, after main has
// returned and static objects are gone.
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

// This thread's deliveries and end ask for steps wakes (wake_steps_for_this_thread).
thread_local bool wakes_steps = false;

// Sets `pending` and calls the window's wake when it was not set yet.
void request_wake(std::atomic<bool>& pending) {
    Registry& r = registry();
    if (pending.exchange(true, std::memory_order_acq_rel))
        return;
    std::lock_guard lock(r.wake_mutex);
    if (r.wake != nullptr)
        r.wake();
    r.woken.notify_all();
}

}  // namespace

namespace detail {

static_assert(std::is_same_v<pthread_t, unsigned long>);

namespace {

// Threads whose handles were released while they ran, joined once they have ended.
struct ReleasedThreads {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::pair<pthread_t, std::shared_ptr<ThreadEnd>>> threads;
};

// Never destroyed: threads may still end while the process exits.
ReleasedThreads& released() {
    static ReleasedThreads* const instance = new ReleasedThreads;
    return *instance;
}

// Joins the released threads that have ended; they have nothing left to do but exit.
void join_ended_released_threads() {
    ReleasedThreads& r = released();
    std::vector<pthread_t> ended;
    {
        std::lock_guard lock(r.mutex);
        auto keep = std::partition(r.threads.begin(), r.threads.end(),
                                   [](const auto& t) { return !t.second->ended; });
        for (auto it = keep; it != r.threads.end(); ++it)
            ended.push_back(it->first);
        r.threads.erase(keep, r.threads.end());
    }
    for (pthread_t id : ended)
        pthread_join(id, nullptr);
}

void join_released_at_exit() {
    join_released_workers(std::chrono::seconds(5));
}

struct StartedBody {
    std::unique_ptr<ThreadBody> body;
    std::shared_ptr<ThreadEnd> end;
};

void* run_thread_body(void* raw) {
    std::unique_ptr<StartedBody> started(static_cast<StartedBody*>(raw));
    // Earlier released threads that have ended are joined here, off the thread that starts
    // workers.
    join_ended_released_threads();
    started->body->run();
    started->body.reset();
    // OpenSSL keeps state for each thread that used it (through libcurl or directly); release it
    // now rather than in the thread's exit, which the process may not wait for.
    OPENSSL_thread_stop();
    ReleasedThreads& r = released();
    {
        std::lock_guard lock(r.mutex);
        started->end->ended = true;
    }
    r.ended.notify_all();
    return nullptr;
}

std::string system_text(int code) {
    return std::system_category().message(code);
}
}  // namespace

Result<WorkerThread, std::string> WorkerThread::start(std::unique_ptr<ThreadBody> body,
                                                      const WorkerOptions& options) {
    pthread_attr_t attributes;
    if (int code = pthread_attr_init(&attributes); code != 0)
        return err(system_text(code));
    int code = 0;
    if (options.stack_bytes != 0)
        code = pthread_attr_setstacksize(&attributes, options.stack_bytes);
    auto end = std::make_shared<ThreadEnd>();
    auto started = std::make_unique<StartedBody>(StartedBody{std::move(body), end});
    pthread_t id{};
    if (code == 0)
        code = pthread_create(&id, &attributes, run_thread_body, started.get());
    pthread_attr_destroy(&attributes);
    if (code != 0)
        return err(system_text(code));
    started.release();  // the thread owns it now
    WorkerThread thread;
    thread.id_ = id;
    thread.end_ = std::move(end);
    thread.joinable_ = true;
    return thread;
}

void WorkerThread::join() {
    if (!joinable_)
        return;
    joinable_ = false;
    pthread_join(id_, nullptr);
    end_.reset();
}

void WorkerThread::detach() {
    if (!joinable_)
        return;
    joinable_ = false;
    static std::once_flag at_exit;
    std::call_once(at_exit, [] {
        // Handlers at exit run last registered first, and OpenSSL registers its clean-up when
        // it starts. Started now, it is cleaned up only after the released threads are joined:
        // none of them may still use it (or release its state) while it is taken down. (With
        // no option asked, the call would return at once without starting anything.)
        OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
        std::atexit(join_released_at_exit);
    });
    ReleasedThreads& r = released();
    std::lock_guard lock(r.mutex);
    r.threads.emplace_back(id_, std::move(end_));
}

void register_worker(const std::string& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.names.push_back(name);
}
void unregister_worker(const std::string& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = std::find(r.names.begin(), r.names.end(), name);
    if (it != r.names.end()) r.names.erase(it);
}
// The system keeps only the first 15 bytes of a thread name; the registry keeps it whole.
void name_current_thread(const std::string& name) {
    std::string shortened = name.substr(0, 15);
    pthread_setname_np(pthread_self(), shortened.c_str());
}
void wake_after_worker_end() {
    Registry& r = registry();
    (wakes_steps ? r.steps_wake_pending : r.frame_wake_pending)
        .store(true, std::memory_order_release);
    std::lock_guard lock(r.wake_mutex);
    if (r.wake != nullptr)
        r.wake();
    r.woken.notify_all();
}
}  // namespace detail

void set_worker_end_wake(WorkerEndWake wake) {
    Registry& r = registry();
    std::lock_guard lock(r.wake_mutex);
    r.wake = wake;
    r.window_thread.store(wake != nullptr ? std::this_thread::get_id() : std::thread::id{},
                          std::memory_order_release);
}

void detail::wake_frame_for_delivery() {
    if (registry().window_thread.load(std::memory_order_acquire) == std::this_thread::get_id())
        return;
    if (wakes_steps)
        request_steps_wake();
    else
        request_frame_wake();
}

void request_frame_wake() {
    request_wake(registry().frame_wake_pending);
}

void request_steps_wake() {
    request_wake(registry().steps_wake_pending);
}

void wake_steps_for_this_thread() {
    wakes_steps = true;
}

PendingWakes take_pending_wakes() {
    Registry& r = registry();
    PendingWakes wakes;
    wakes.frame = r.frame_wake_pending.exchange(false, std::memory_order_acq_rel);
    wakes.steps = r.steps_wake_pending.exchange(false, std::memory_order_acq_rel);
    return wakes;
}

bool take_steps_wake() {
    return registry().steps_wake_pending.exchange(false, std::memory_order_acq_rel);
}

bool wait_for_steps_wake(std::chrono::microseconds limit) {
    Registry& r = registry();
    std::unique_lock lock(r.wake_mutex);
    return r.woken.wait_for(lock, limit, [&r] {
        return r.steps_wake_pending.load(std::memory_order_acquire);
    });
}

bool take_frame_wake() {
    const PendingWakes wakes = take_pending_wakes();
    return wakes.frame || wakes.steps;
}

std::size_t join_released_workers(std::chrono::milliseconds limit) {
    detail::ReleasedThreads& r = detail::released();
    std::size_t left = 0;
    {
        std::unique_lock lock(r.mutex);
        r.ended.wait_for(lock, limit, [&] {
            return std::all_of(r.threads.begin(), r.threads.end(),
                               [](const auto& t) { return t.second->ended; });
        });
        left = static_cast<std::size_t>(std::count_if(
            r.threads.begin(), r.threads.end(), [](const auto& t) { return !t.second->ended; }));
    }
    // The ones still running stay listed: a later call, or the next thread that starts, joins
    // them once they end.
    detail::join_ended_released_threads();
    return left;
}

std::vector<std::string> running_worker_names() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.names;
}

}  // namespace morvel
