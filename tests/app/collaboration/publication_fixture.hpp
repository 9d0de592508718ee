// A publication driven without a service: a live share over a real journal written in a
// temporary folder, registered and without a catalog, and the publish request worker's
// answers played by the test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/collaboration/publish_journal.hpp"
#include "app/collaboration/publishing/publication_controller.hpp"
#include "platform/clock.hpp"
#include "platform/temp_folder.hpp"

namespace morvel::testing {

// A finished publish request worker holding `answer`, as take_publish_answer finds it.
inline void inject_answer(PublishRequestState& state, const PublishTarget& target,
                          PublishAnswer answer) {
    auto [sender, receiver] = make_channel<PublishAnswer>(1);
    (void)sender.try_send(answer);
    auto thread = spawn_worker("test-publish", [] {});
    ASSERT_TRUE(thread);
    while (!thread.value().is_finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.worker = PublishRequestSlot{std::move(receiver), target, make_cancel_flag(),
                                      std::move(thread.value()), state.generation};
}

inline PublishTarget target_of(const JournalSnapshot& snap, std::uint64_t first_sequence = 1,
                               std::uint64_t first_offset = 0) {
    PublishTarget t;
    t.project = std::string(32, 'a');
    t.organization = std::string(32, 'b');
    t.project_name = "Bench";
    t.can_publish = true;
    t.recording = encode_hex_lower(snap.identity->recording);
    t.stream = encode_hex_lower(snap.identity->stream);
    t.title = "Rig";
    t.epoch = snap.identity->epoch;
    t.first_sequence = first_sequence;
    t.first_offset = first_offset;
    return t;
}

inline SharedJournalStatus status_of(const JournalSnapshot& snap) {
    auto status = make_journal_status();
    status->with_lock([&](JournalStatusFields& f) {
        f.identity = snap.identity;
        f.journal_path = snap.journal_path;
        f.proof = snap.proof;
        f.committed_position = snap.committed_position;
        f.finalized = snap.finalized;
        f.final_status = snap.final_status;
    });
    return status;
}

// A live share (or, with `live` clear, a publication without its catalog) over a journal of
// blocks of the given sizes, all committed, registered.
struct LiveSharePublication {
    TempFolder folder;
    WrittenJournal journal;
    PublicationControllerState p;
    PublishRequestState publish;
    platform::ManualClock clock;

    explicit LiveSharePublication(bool live = true, std::vector<std::size_t> sizes = {10, 20})
        : journal(write_journal(folder.path(), sizes, false)) {
        PublishTarget target = target_of(journal.snapshot);
        if (live) {
            target.recording = std::string(32, 'd');
            target.restricted = true;
        }
        auto started = start_publication_reader(1, target, status_of(journal.snapshot), {}, live);
        EXPECT_TRUE(started) << started.error();
        p = std::move(started.value());
        p.registered = true;
    }
    ~LiveSharePublication() {
        stop_journal_upload_reader(p.reader);
        if (p.reader.thread.valid())
            p.reader.thread.join();
    }
    void fail_with(ServiceError error) {
        inject_answer(publish, p.target, PublishFailed{error});
        run_publication(p, publish, clock);
    }
};

}  // namespace morvel::testing
