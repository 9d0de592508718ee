// How a backlog of committed blocks leaves a running publication: the runs handed to the
// publish request worker, and whether the next run was read while one was being sent. The
// worker is held by the test until it acknowledges the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/collaboration/access_token_holder.hpp"
#include "app/collaboration/publication_fixture.hpp"
#include "app/collaboration/publishing/publication_controller.hpp"
#include "app/collaboration/publishing/publish_request.hpp"
#include "app/collaboration/service_transport.hpp"
#include "poll_until.hpp"

namespace morvel {
namespace {

using namespace std::chrono_literals;

struct Sent {
    std::vector<std::size_t> runs;
    std::vector<bool> next_read_while_sending;
    Position acknowledged;
};

// Drives the publication until all of its journal is acknowledged (or it stops starting
// uploads), acknowledging each run once its send and any read it started have settled.
Sent send_backlog(testing::LiveSharePublication& s) {
    std::atomic<bool> held{true};
    platform::OsSeam os;
    os.spawn = [&held](std::string name, std::function<void()>) {
        return spawn_worker(std::move(name), [&held] {
            while (held.load())
                std::this_thread::sleep_for(1ms);
        });
    };
    s.publish.service_address = validate_service_origin("http://127.0.0.1:9/").value();
    s.publish.session = PublishSession{make_shared_access_token("token").value(), nullptr};
    const auto frames_until = [&](auto done) {
        return testing::poll_until([&] {
            run_publication(s.p, s.publish, s.clock, os);
            return done();
        });
    };

    Sent sent;
    const std::uint64_t last = s.journal.blocks.back().sequence;
    while (s.p.acknowledged.blocks < last) {
        if (!frames_until([&] { return s.publish.worker.has_value() || s.p.status_text; }) ||
            s.p.status_text) {
            ADD_FAILURE() << "no upload started: " << s.p.status_text.value_or("");
            break;
        }
        const auto run = s.p.current_batch;
        sent.runs.push_back(run->size());
        EXPECT_TRUE(frames_until([&] { return !s.p.reader.busy; }));
        sent.next_read_while_sending.push_back(s.p.next_batch != nullptr);

        held = false;
        while (!s.publish.worker->thread.is_finished())
            std::this_thread::sleep_for(1ms);
        const RawBlock& b = run->back();
        testing::inject_answer(
            s.publish, s.p.target,
            Uploaded{UploadReceipt{s.p.next_ordinal + run->size() - 1, b.sequence, b.raw_offset,
                                   b.receive_time, static_cast<std::uint32_t>(b.data.size()),
                                   std::string(64, '0')}});
        held = true;
        run_publication(s.p, s.publish, s.clock, os);
        EXPECT_FALSE(s.p.status_text) << *s.p.status_text;
    }
    held = false;  // a worker left running by a failure must not outlive `held`
    if (s.publish.worker) {
        while (!s.publish.worker->thread.is_finished())
            std::this_thread::sleep_for(1ms);
    }
    sent.acknowledged = s.p.acknowledged;
    return sent;
}

TEST(PublicationRuns, ALiveShareSendsItsBacklogInRunsOf16ReadingTheNextDuringEachSend) {
    struct Case {
        const char* name;
        bool live;
        std::size_t blocks;
        std::vector<std::size_t> runs;
        std::vector<bool> next_read_while_sending;
    };
    const Case cases[] = {
        {"live share, 40 blocks", true, 40, {16, 16, 8}, {true, true, false}},
        {"live share, 16 blocks", true, 16, {16}, {false}},
        {"live share, 17 blocks", true, 17, {16, 1}, {true, false}},
        {"publication, 3 blocks", false, 3, {1, 1, 1}, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LiveSharePublication s(c.live, std::vector<std::size_t>(c.blocks, 10));
        const Sent sent = send_backlog(s);
        EXPECT_EQ(sent.runs, c.runs);
        EXPECT_EQ(sent.next_read_while_sending, c.next_read_while_sending);
        EXPECT_EQ(sent.acknowledged, (Position{c.blocks, 10 * c.blocks}));
    }
}

}  // namespace
}  // namespace morvel
