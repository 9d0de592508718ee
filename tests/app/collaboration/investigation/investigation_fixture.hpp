// A signed-in read state with one addressed remote view, its loaded window, and worker
// starts that a test can hold back or refuse.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "app/collaboration/access_token_holder.hpp"
#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/investigation/investigation_state.hpp"
#include "app/collaboration/service_transport.hpp"
#include "domain/log/log_record.hpp"

namespace morvel::investigation_test {

inline constexpr std::uint64_t kViewId = 5;

inline Recording viewed_recording() {
    Recording r;
    r.id = "33333333333333333333333333333333";
    r.organization_id = "0123456789abcdef0123456789abcdef";
    r.project_id = "11111111111111111111111111111111";
    r.stream_id = "44444444444444444444444444444444";
    r.first_sequence = 1;
    r.next_sequence = 1;
    r.title = "Bench run";
    r.state = "open";
    r.can_view = true;
    return r;
}

inline SharedLogRecord make_record(std::uint64_t id, LogLevel level, std::string raw,
                                   std::string message = {}) {
    if (message.empty())
        message = raw;
    return std::make_shared<const LogRecord>(id, "12:00:00.000", level, std::nullopt, message,
                                             std::move(raw));
}

// Worker starts that wait for the test's release before running their body, or that fail.
class HeldSpawn {
  public:
    platform::SpawnThread spawn() {
        return [this](std::string name, std::function<void()> body) {
            ++started;
            return platform::spawn_thread(std::move(name), [gate = gate_, body = std::move(body)] {
                gate.wait();
                body();
            });
        };
    }
    void release() {
        if (!released_) {
            released_ = true;
            open_.set_value();
        }
    }
    int started = 0;

  private:
    bool released_ = false;
    std::promise<void> open_;
    std::shared_future<void> gate_ = open_.get_future().share();
};

inline platform::SpawnThread failing_spawn() {
    return [](std::string, std::function<void()>) -> Result<WorkerHandle<void>, std::string> {
        return err(std::string("Resource temporarily unavailable"));
    };
}

struct InvestigationFixture {
    InvestigationFixture() {
        read.service_address = validate_service_origin("https://collab.example.test").value();
        read.access_token = make_shared_access_token("token-a").value();
        read.request_generation = 7;
        read.open_remote_view = OpenRemoteView{kViewId, viewed_recording()};
    }

    LoadedRemoteWindow window() const {
        return LoadedRemoteWindow{&rows, ordinal, evicted, std::nullopt, std::nullopt};
    }
    // Appends a record as a new upload would.
    void load(LogLevel level, std::string raw) {
        rows.push_back(make_record(next_id++, level, std::move(raw)));
        ++ordinal;
    }

    CollaborationReadState read;
    std::deque<SharedLogRecord> rows;
    std::uint64_t ordinal = 0;
    std::uint64_t evicted = 0;
    std::uint64_t next_id = 0;
    InvestigationState state;
};

// Waits for the worker in `slot`, empties the slot and gives the worker's answer, if it sent
// one.
template <class Slot>
auto take_answer(std::optional<Slot>& slot) {
    auto worker = std::move(*slot);
    slot.reset();
    static_cast<void>(worker.thread.join());
    return worker.answer.try_recv();
}

}  // namespace morvel::investigation_test
