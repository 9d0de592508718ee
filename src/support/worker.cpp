#include "support/worker.hpp"

#include <algorithm>
#include <system_error>
#include <type_traits>

#include <pthread.h>

namespace morvel {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::string> names;
    // Held while the wake runs, so that clearing it waits for a wake under way.
    std::mutex wake_mutex;
    WorkerEndWake wake = nullptr;
    // A frame wake was asked for and the window has not started that frame yet.
    std::atomic<bool> frame_wake_pending{false};
};

// Never destroyed: a released worker may still end, and unregister itself, after main has
// returned and static objects are gone.
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

}  // namespace

namespace detail {

static_assert(std::is_same_v<pthread_t, unsigned long>);

namespace {
void* run_thread_body(void* raw) {
    std::unique_ptr<ThreadBody> body(static_cast<ThreadBody*>(raw));
    body->run();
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
    pthread_t id{};
    if (code == 0)
        code = pthread_create(&id, &attributes, run_thread_body, body.get());
    pthread_attr_destroy(&attributes);
    if (code != 0)
        return err(system_text(code));
    body.release();  // the thread owns it now
    WorkerThread thread;
    thread.id_ = id;
    thread.joinable_ = true;
    return thread;
}

void WorkerThread::join() {
    if (!joinable_)
        return;
    joinable_ = false;
    pthread_join(id_, nullptr);
}

void WorkerThread::detach() {
    if (!joinable_)
        return;
    joinable_ = false;
    pthread_detach(id_);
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
    std::lock_guard lock(r.wake_mutex);
    if (r.wake != nullptr)
        r.wake();
}
}  // namespace detail

void set_worker_end_wake(WorkerEndWake wake) {
    Registry& r = registry();
    std::lock_guard lock(r.wake_mutex);
    r.wake = wake;
}

void request_frame_wake() {
    Registry& r = registry();
    if (r.frame_wake_pending.exchange(true, std::memory_order_acq_rel))
        return;
    std::lock_guard lock(r.wake_mutex);
    if (r.wake != nullptr)
        r.wake();
}

void take_frame_wake() {
    registry().frame_wake_pending.store(false, std::memory_order_release);
}

std::vector<std::string> running_worker_names() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.names;
}

}  // namespace morvel
