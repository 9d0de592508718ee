// A signed-in read state with one addressed remote view whose records are loaded through the
// remote view's record cache, and worker starts that a test can hold back or refuse.
#pragma once

#include <gtest/gtest.h>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/collaboration/access_token_holder.hpp"
#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/investigation/investigation_state.hpp"
#include "app/collaboration/remote_stream_fixture.hpp"
#include "app/collaboration/remote_view_cursor.hpp"
#include "app/collaboration/service_transport.hpp"
#include "domain/log/log_record.hpp"

namespace morvel::investigation_test {

inline constexpr std::uint64_t kViewId = 5;

// The viewed recording, with nothing committed yet.
inline Recording viewed_recording() {
    return remote_fixture::stream_of({}, false).recording;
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

// Workers started through `held` run once the test releases them; the fixture releases and
// waits for them at its end.
struct InvestigationFixture {
    InvestigationFixture() {
        read.service_address = validate_service_origin("https://collab.example.test").value();
        read.sign_in_credential = make_shared_access_token("token-a").value();
        read.request_generation = 7;
        read.open_remote_view = OpenRemoteView{kViewId, viewed_recording()};
    }
    ~InvestigationFixture() {
        held.release();
        if (state.filter_worker)
            static_cast<void>(state.filter_worker->thread.join());
        if (state.inspection_worker)
            static_cast<void>(state.inspection_worker->thread.join());
    }

    LoadedRemoteWindow window() const { return loaded_remote_window(cursor); }
    const RemoteRows& rows() const { return cursor.rows; }

    // Loads the recording's next chunk, holding `lines`, each ended by a line feed.
    void load(std::initializer_list<std::string_view> lines) {
        std::string text;
        for (std::string_view line : lines) {
            text += line;
            text += '\n';
        }
        pieces.push_back(std::move(text));
        const remote_fixture::Stream stream = remote_fixture::stream_of(pieces, false);
        ASSERT_TRUE(apply_remote_chunk(cursor, stream.receipts.back(), stream.chunks.back()).ok());
    }

    CollaborationReadState read;
    std::vector<std::string> pieces;  // the chunks loaded so far
    RemoteViewCursor cursor = open_remote_view_cursor(viewed_recording(), 1);
    InvestigationState state;
    HeldSpawn held;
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
