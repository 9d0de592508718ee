#include "support/worker.hpp"

#include <algorithm>

#include <pthread.h>

namespace morvel {

namespace {
std::mutex registry_mutex;
// Held while the wake runs, so that clearing it waits for a wake under way.
std::mutex wake_mutex;
WorkerEndWake worker_end_wake = nullptr;
std::vector<std::string>& registry() {
    static std::vector<std::string> names;
    return names;
}
}  // namespace

namespace detail {
void register_worker(const std::string& name) {
    std::lock_guard lock(registry_mutex);
    registry().push_back(name);
}
void unregister_worker(const std::string& name) {
    std::lock_guard lock(registry_mutex);
    auto& names = registry();
    auto it = std::find(names.begin(), names.end(), name);
    if (it != names.end()) names.erase(it);
}
// The system keeps only the first 15 bytes of a thread name; the registry keeps it whole.
void name_current_thread(const std::string& name) {
    std::string shortened = name.substr(0, 15);
    pthread_setname_np(pthread_self(), shortened.c_str());
}
void wake_after_worker_end() {
    std::lock_guard lock(wake_mutex);
    if (worker_end_wake != nullptr)
        worker_end_wake();
}
}  // namespace detail

void set_worker_end_wake(WorkerEndWake wake) {
    std::lock_guard lock(wake_mutex);
    worker_end_wake = wake;
}

std::vector<std::string> running_worker_names() {
    std::lock_guard lock(registry_mutex);
    return registry();
}

}  // namespace morvel
