#include "support/worker.hpp"

#include <algorithm>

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
