// A monitor's capture published frame by frame through the collaboration pump against the test
// service: the start (from the share dialog, or waiting for the journal's boundary), the run
// while the device keeps writing, the end of the capture and the sealed recording whose final
// SHA-256 covers the published bytes, with the catalog entry Complete.
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/collaboration/publishing/publication_controller.hpp"
#include "app/local_publication/publication_catalog.hpp"
#include "app/local_publication/upload_catalog.hpp"
#include "app/session/monitors/capture_start.hpp"
#include "app/session/monitors/monitor_guards.hpp"
#include "app/session/monitors/monitor_pump.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/shell/collaboration/collaboration_pump.hpp"
#include "app/shell/collaboration/publication_steps.hpp"
#include "app/shell/collaboration/sign_in_step.hpp"
#include "collaboration/signed_in_app.hpp"
#include "domain/journal/journal_writer.hpp"
#include "platform/folders.hpp"
#include "platform/serial_port_pty.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"

namespace morvel {
namespace {

using namespace std::chrono_literals;
using testing::CollaborationService;
using testing::pump_frames_until;
using testing::SignedInApp;

class PublicationFrames : public testing::PublishingServiceSuite {
  protected:
    SignedInApp signed_in() const { return SignedInApp(*service, {publishing_project()}); }
    ShareRequest request_for(const JournalStatus& status, std::uint64_t monitor) const {
        const JournalIdentity identity = *snapshot_journal_status(status).identity;
        return ShareRequest{encode_hex_lower(identity.recording),
                            encode_hex_lower(identity.stream),
                            monitor,
                            identity.epoch,
                            project,
                            organization,
                            "Rig",
                            false,
                            false};
    }

    // The publication is sealed, its final checkpoint stored and every thread joined; its final
    // SHA-256 and byte count are those of `published`, and the catalog entry reads Complete.
    static void expect_sealed(SignedInApp& s, const std::vector<std::uint8_t>& published) {
        AppState& app = s.app;
        ASSERT_TRUE(pump_frames_until(app, [&] {
            return !app.publication || app.publication->status_text ||
                   (app.publication->sealed && app.publication->catalog->paused &&
                    !has_pending_background_work(app));
        })) << "the publication did not seal";
        ASSERT_TRUE(app.publication);
        const PublicationControllerState& p = *app.publication;
        ASSERT_FALSE(p.status_text) << *p.status_text;
        ASSERT_TRUE(p.final_manifest);
        EXPECT_EQ(p.final_manifest->sha256, encode_hex_lower(sha256(published)));
        EXPECT_EQ(p.final_manifest->total_bytes, published.size());

        auto catalog = open_publication_catalog(s.local_data);
        ASSERT_TRUE(catalog);
        auto entries = list_publication_intents(catalog.value());
        ASSERT_TRUE(entries);
        ASSERT_EQ(entries.value().size(), 1u);
        const CatalogEntry& entry = entries.value().front();
        EXPECT_EQ(entry.state, SavedUploadState::Complete);
        EXPECT_EQ(entry.manifest, p.final_manifest);
        EXPECT_EQ(entry.acknowledged, p.acknowledged);
        EXPECT_EQ(entry.account, s.account);
    }
};

std::vector<std::uint8_t> block_bytes(std::size_t i, std::size_t size) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t k = 0; k < size; ++k)
        data[k] = static_cast<std::uint8_t>(i * 13 + k * 5);
    return data;
}

// Stands between the publication's catalog worker and the window: while held, the worker's
// answers (each a checkpoint already stored) wait here, so the window sees its catalog request
// in flight for as long as the test needs, however the machine schedules either thread.
class CatalogAnswerHold {
  public:
    explicit CatalogAnswerHold(CatalogClient& client) : from_worker_(std::move(client.answers)) {
        auto channel = make_channel<CatalogAnswer>(8);
        client.answers = std::move(channel.second);
        relay_ = std::thread([this, to_window = std::move(channel.first)]() mutable {
            CatalogAnswer answer;
            for (;;) {
                const RecvStatus got = from_worker_.recv_for(20ms, answer);
                if (got == RecvStatus::Disconnected)
                    return;
                std::unique_lock lock(mutex_);
                if (got == RecvStatus::Received) {
                    ++arrived_;
                    changed_.notify_all();
                    changed_.wait(lock, [&] { return !held_ || stopping_; });
                    if (stopping_)
                        return;
                    lock.unlock();
                    if (to_window.send(std::move(answer)) != SendStatus::Sent)
                        return;
                } else if (stopping_) {
                    return;
                }
            }
        });
    }
    ~CatalogAnswerHold() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        relay_.join();
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
        arrived_at_hold_ = arrived_;
    }
    // An answer has reached the hold since hold(): the worker has stored its checkpoint.
    bool wait_for_held_answer() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return arrived_ > arrived_at_hold_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }

  private:
    Receiver<CatalogAnswer> from_worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool stopping_ = false;
    std::size_t arrived_ = 0;
    std::size_t arrived_at_hold_ = 0;
    std::thread relay_;
};

// "From now": the start waits for the journal to pin its boundary and leaves the earlier blocks
// out. While a second connection holds the catalog's write lock, an acknowledgement waits
// unapplied until the catalog has stored it.
TEST_F(PublicationFrames, FromNowStartsAtThePinnedBoundaryAndCheckpointsBeforeApplying) {
    SignedInApp s = signed_in();
    AppState& app = s.app;
    auto status = make_journal_status();
    auto writer =
        create_raw_journal(platform::captures_folder_of(s.local_data), kJournalMaxQuota, status);
    ASSERT_TRUE(writer);
    const std::vector<std::size_t> sizes = {300, 4096, 17, 1000, 1, 2500};
    std::size_t written = 0;
    const auto write_next = [&] {
        ASSERT_TRUE(append_raw_block(writer.value(), block_bytes(written, sizes[written]),
                                     1'700'000'000'000'000 + written));
        ++written;
    };
    write_next();
    write_next();
    MonitorSession& monitor = app.monitor_set.monitors.emplace_back();
    monitor.id = 1;
    monitor.connected = true;
    monitor.journal_status = status;

    // The publish dialog's waiting start; the journal pins the boundary after it.
    const std::uint64_t marker = next_sharing_request_id(*status).value();
    app.pending_share_start = PendingShareStart{request_for(*status, 1), status, marker, false};
    pump_collaboration_client(app);
    EXPECT_FALSE(app.publication);
    status->with_lock(
        [](JournalStatusFields& f) { f.sharing_request->final_position = f.committed_position; });
    ASSERT_TRUE(pump_frames_until(app, [&] { return app.publication.has_value(); }))
        << app.collaboration_view.account_message.value_or("");
    PublicationControllerState& p = *app.publication;
    EXPECT_EQ(p.first, (Position{2, 4396}));
    write_next();

    // Registered, with the saved proof advanced over the new block: while the catalog's answer
    // is held, the block's acknowledgement waits for its checkpoint and the cursor stays, for
    // frames after the checkpoint was stored.
    ASSERT_TRUE(pump_frames_until(app, [&] {
        return p.registered && !p.catalog->request_in_flight &&
               p.catalog->current->proof.position.blocks == 3;
    })) << p.status_text.value_or("");
    ASSERT_EQ(p.acknowledged, p.first);
    CatalogAnswerHold answers(*p.catalog->worker);
    answers.hold();
    ASSERT_TRUE(pump_frames_until(app, [&] {
        return p.status_text || (p.waiting_answer && p.catalog->request_in_flight);
    })) << "no checkpoint was asked for";
    ASSERT_FALSE(p.status_text) << *p.status_text;
    ASSERT_TRUE(answers.wait_for_held_answer());
    int frames = 0;
    ASSERT_TRUE(pump_frames_until(app, [&] { return ++frames == 3; }));
    EXPECT_TRUE(p.catalog->request_in_flight);
    EXPECT_EQ(p.acknowledged, p.first);
    answers.release();
    ASSERT_TRUE(pump_frames_until(app, [&] { return p.acknowledged.blocks == 3; }))
        << p.status_text.value_or("");
    EXPECT_FALSE(p.status_text);
    EXPECT_EQ(p.catalog->current->acknowledged, p.acknowledged);
    ASSERT_TRUE(p.catalog->current->receipt);
    EXPECT_EQ(p.catalog->current->receipt->sequence, 3u);

    // The device keeps writing while the publication runs, then the capture ends.
    ASSERT_TRUE(pump_frames_until(app, [&] {
        if (written < sizes.size() && p.acknowledged.blocks + 1 >= written)
            write_next();
        else if (written == sizes.size() && !snapshot_journal_status(*status).finalized) {
            EXPECT_TRUE(finish_raw_journal(writer.value(), true));
        }
        return p.sealed || p.status_text;
    })) << "the capture was not published";
    std::vector<std::uint8_t> published;
    for (std::size_t i = 2; i < sizes.size(); ++i) {
        const auto bytes = block_bytes(i, sizes[i]);
        published.insert(published.end(), bytes.begin(), bytes.end());
    }
    expect_sealed(s, published);
}

// The share dialog's "Entire retained raw journal" on a monitor that captures a pseudo-terminal:
// the device writes while the publication runs, the operator disconnects, and every byte the
// device wrote is in the sealed recording.
TEST_F(PublicationFrames, APseudoTerminalCaptureIsPublishedWhileTheDeviceWritesThenSealed) {
    testing::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    termios raw{};
    ASSERT_EQ(::tcgetattr(pty.slave_fd(), &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(pty.slave_fd(), TCSANOW, &raw), 0);
    SignedInApp s = signed_in();
    AppState& app = s.app;
    const std::uint64_t id = 1;
    app.monitor_set.monitors.push_back(new_monitor_session(app.monitor_set, id));
    find_monitor(app.monitor_set, id)->port_name = pty.path();
    ASSERT_TRUE(connect_serial_port(app.monitor_set, id, app.capture_system));
    const auto frame = [&](const std::function<bool()>& done) {
        return pump_frames_until(app, [&] {
            pump_monitors(app.monitor_set);
            return done();
        });
    };
    MonitorSession& monitor = *find_monitor(app.monitor_set, id);
    const SharedJournalStatus status = monitor.journal_status;
    ASSERT_TRUE(frame([&] { return snapshot_journal_status(*status).identity.has_value(); }));

    std::string device;
    const auto device_writes = [&](int line) {
        const std::string text = "sensor " + std::to_string(line) + " ok\r\n";
        ASSERT_TRUE(pty.device_write(text));
        device += text;
    };
    device_writes(0);
    ASSERT_TRUE(frame([&] {
        return snapshot_journal_status(*status).committed_position.bytes == device.size();
    }));
    ASSERT_TRUE(start_sharing_from_monitor(app, request_for(*status, id), 0, 0, false));

    // Lines keep coming while blocks are acknowledged.
    for (int line = 1; line <= 6; ++line) {
        device_writes(line);
        const std::uint64_t before = app.publication->acknowledged.bytes;
        ASSERT_TRUE(frame([&] {
            return app.publication->acknowledged.bytes > before || app.publication->status_text;
        })) << "nothing acknowledged after line "
            << line;
        ASSERT_FALSE(app.publication->status_text) << *app.publication->status_text;
    }
    EXPECT_FALSE(app.publication->sealed);

    // The operator disconnects: the journal ends and the publication seals.
    ASSERT_TRUE(frame([&] {
        return snapshot_journal_status(*status).committed_position.bytes == device.size();
    }));
    request_capture_stop(monitor);
    ASSERT_TRUE(frame([&] { return snapshot_journal_status(*status).finalized; }));
    expect_sealed(s, std::vector<std::uint8_t>(device.begin(), device.end()));
    EXPECT_EQ(snapshot_journal_status(*status).final_status, kJournalFinalClean);
}

// A step of the publication carries on while steps are ready: once the catalog has stored the
// checkpoint of the sealed recording, one step applies the seal and stores the final
// checkpoint, which lets the catalog go, instead of leaving that to the next frame.
TEST_F(PublicationFrames, OneStepCarriesOnWhileStepsAreReady) {
    SignedInApp s = signed_in();
    AppState& app = s.app;
    auto status = make_journal_status();
    auto writer =
        create_raw_journal(platform::captures_folder_of(s.local_data), kJournalMaxQuota, status);
    ASSERT_TRUE(writer);
    std::vector<std::uint8_t> published;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto bytes = block_bytes(i, 100);
        ASSERT_TRUE(append_raw_block(writer.value(), bytes, 1'700'000'000'000'000 + i));
        published.insert(published.end(), bytes.begin(), bytes.end());
    }
    ASSERT_TRUE(finish_raw_journal(writer.value(), true));
    MonitorSession& monitor = app.monitor_set.monitors.emplace_back();
    monitor.id = 1;
    monitor.connected = true;
    monitor.journal_status = status;
    ASSERT_TRUE(start_sharing_from_monitor(app, request_for(*status, 1), 0, 0, false));
    PublicationControllerState& p = *app.publication;

    // The manifest is stored and the recording is being finalized: the catalog's answers are
    // then held, so the seal waits for its checkpoint's answer.
    ASSERT_TRUE(pump_frames_until(app, [&] {
        return p.status_text || (p.catalog->current && p.catalog->current->manifest &&
                                 !p.catalog->request_in_flight);
    }));
    ASSERT_FALSE(p.status_text) << *p.status_text;
    CatalogAnswerHold answers(*p.catalog->worker);
    answers.hold();
    ASSERT_TRUE(pump_frames_until(
        app, [&] { return p.status_text || (p.waiting_answer && p.catalog->request_in_flight); }));
    ASSERT_FALSE(p.status_text) << *p.status_text;
    ASSERT_TRUE(answers.wait_for_held_answer());
    EXPECT_FALSE(p.sealed);
    answers.release();
    ASSERT_TRUE(p.catalog->worker->answers.wait_for(10s));  // the checkpoint is stored

    run_publication_step(app);
    EXPECT_TRUE(p.sealed);
    EXPECT_TRUE(p.catalog->paused);
    expect_sealed(s, published);
}

// A capture that keeps growing while it is published: a monitor's journal with blocks of the
// given sizes written on demand, and the publication started over it from its first block.
class GrowingCapture {
  public:
    GrowingCapture(SignedInApp& s, std::vector<std::size_t> sizes) : sizes_(std::move(sizes)) {
        status_ = make_journal_status();
        auto created = create_raw_journal(platform::captures_folder_of(s.local_data),
                                          kJournalMaxQuota, status_);
        EXPECT_TRUE(created);
        if (created)
            writer_.emplace(std::move(created).value());
        MonitorSession& monitor = s.app.monitor_set.monitors.emplace_back();
        monitor.id = 1;
        monitor.connected = true;
        monitor.journal_status = status_;
    }
    bool write_next() {
        if (!writer_ || written_ == sizes_.size())
            return false;
        const bool ok = append_raw_block(*writer_, block_bytes(written_, sizes_[written_]),
                                         1'700'000'000'000'000 + written_)
                            .ok();
        ++written_;
        return ok;
    }
    // Writes the next block once the publication has caught up with the journal, and ends the
    // capture after the last one.
    void keep_writing(const PublicationControllerState& p) {
        if (written_ < sizes_.size() && p.acknowledged.blocks >= written_) {
            EXPECT_TRUE(write_next());
        } else if (written_ == sizes_.size() && !snapshot_journal_status(*status_).finalized) {
            EXPECT_TRUE(finish_raw_journal(*writer_, true));
        }
    }
    std::vector<std::uint8_t> bytes_from(std::size_t first) const {
        std::vector<std::uint8_t> all;
        for (std::size_t i = first; i < sizes_.size(); ++i) {
            const auto bytes = block_bytes(i, sizes_[i]);
            all.insert(all.end(), bytes.begin(), bytes.end());
        }
        return all;
    }
    const SharedJournalStatus& status() const { return status_; }
    std::size_t written() const { return written_; }

  private:
    std::vector<std::size_t> sizes_;
    SharedJournalStatus status_;
    std::optional<RawJournalWriter> writer_;
    std::size_t written_ = 0;
};

// Nothing more happens without the operator: sealed, stalled, or a status text that waits for
// no retry.
bool publication_rests(const PublicationControllerState& p) {
    return p.sealed || p.stalled || (p.status_text && !p.retry_at);
}

// Shares the growing capture, its first block written, from its start and waits until its first
// two blocks are acknowledged.
void share_first_two_blocks(AppState& app, GrowingCapture& capture, const ShareRequest& request) {
    ASSERT_TRUE(start_sharing_from_monitor(app, request, 0, 0, false));
    PublicationControllerState& p = *app.publication;
    ASSERT_TRUE(pump_frames_until(app, [&] {
        if (capture.written() < 2 && p.acknowledged.blocks >= capture.written()) {
            EXPECT_TRUE(capture.write_next());
        }
        return p.acknowledged.blocks == 2 || publication_rests(p);
    })) << p.status_text.value_or("");
    ASSERT_FALSE(p.status_text) << *p.status_text;
}

// Cuts the reply of the next chunk PUT once and keeps the capture growing until the publication
// rests; returns what the service logged meanwhile, which must hold the cut reply.
nlohmann::json publish_with_one_chunk_reply_cut(CollaborationService& service, AppState& app,
                                                GrowingCapture& capture,
                                                PublicationControllerState& p) {
    service.clear_request_log();
    service.add_fault({{"kind", "truncate"},
                       {"method", "PUT"},
                       {"path", "/v1/recordings/*/chunks/*"},
                       {"count", 1}});
    EXPECT_TRUE(pump_frames_until(app, [&] {
        capture.keep_writing(p);
        return publication_rests(p);
    })) << "the capture was not published";
    service.clear_faults();
    nlohmann::json log = service.request_log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const nlohmann::json& r) {
        return r.value("fault", std::string()) == "truncate";
    })) << log.dump();
    return log;
}

// The service stores a block and cuts its reply short; the block sent again is refused as
// already held. The publication checks what the service holds against the journal, takes the
// held block as acknowledged and goes on while the capture grows: the sealed recording holds
// every byte once.
TEST_F(PublicationFrames, ABlockStoredWhileItsReplyWasCutShortIsFoundHeldAndTheRunGoesOn) {
    SignedInApp s = signed_in();
    AppState& app = s.app;
    GrowingCapture capture(s, {300, 4096, 17, 1000, 1, 2500, 64});
    ASSERT_TRUE(capture.write_next());
    ASSERT_NO_FATAL_FAILURE(
        share_first_two_blocks(app, capture, request_for(*capture.status(), 1)));
    PublicationControllerState& p = *app.publication;

    const nlohmann::json log = publish_with_one_chunk_reply_cut(*service, app, capture, p);
    const std::string third = "/v1/recordings/" + p.target.recording + "/chunks/3";
    const auto sent_third = std::count_if(log.begin(), log.end(), [&](const nlohmann::json& r) {
        return r.value("method", std::string()) == "PUT" &&
               r.value("target", std::string()) == third;
    });
    EXPECT_GE(sent_third, 2) << log.dump();
    expect_sealed(s, capture.bytes_from(0));
}

// A block's reply is cut short and its resend refused as already held; while the check of what
// the service holds waits on the service, a sign-in of the same account completes again, so the
// check's answer is dropped with the older request generation. The block is sent again, its
// refusal is checked again rather than taken as the upload's failure, and the run goes on to the
// sealed recording.
TEST_F(PublicationFrames, ARefusedBlockIsCheckedAgainAfterItsCheckWasDroppedForANewerRequest) {
    SignedInApp s = signed_in();
    AppState& app = s.app;
    GrowingCapture capture(s, {300, 4096, 17, 1000});
    ASSERT_TRUE(capture.write_next());
    ASSERT_NO_FATAL_FAILURE(
        share_first_two_blocks(app, capture, request_for(*capture.status(), 1)));
    PublicationControllerState& p = *app.publication;
    service->clear_request_log();
    service->add_fault({{"kind", "truncate"},
                        {"method", "PUT"},
                        {"path", "/v1/recordings/*/chunks/*"},
                        {"count", 1}});
    service->add_fault({{"kind", "pass"},
                        {"method", "GET"},
                        {"path", "/v1/recordings/*/chunks"},
                        {"count", 1},
                        {"hold", true}});
    ASSERT_TRUE(pump_frames_until(app, [&] {
        capture.keep_writing(p);
        return p.held_run_check == PublicationControllerState::HeldRunCheck::Running ||
               publication_rests(p);
    })) << "the refused block was not checked";
    ASSERT_FALSE(p.status_text) << *p.status_text;
    ASSERT_TRUE(service->wait_for_held_requests());

    SignedInAccount again;
    again.issuer = s.principal.issuer;
    again.subject = s.principal.subject;
    again.access_token = service->static_token(0);
    again.expiry = app.collaboration_os.clock->wall_now() + std::chrono::hours(1);
    again.attempt_generation = app.identity.attempt_counter;
    complete_sign_in(app, again);
    ASSERT_TRUE(app.publish_request.session);
    service->release_held_requests();

    ASSERT_TRUE(pump_frames_until(app, [&] {
        capture.keep_writing(p);
        return publication_rests(p);
    })) << "the capture was not published";
    service->clear_faults();
    const nlohmann::json log = service->request_log();
    const std::string chunks = "/v1/recordings/" + p.target.recording + "/chunks";
    const auto checks = std::count_if(log.begin(), log.end(), [&](const nlohmann::json& r) {
        return r.value("method", std::string()) == "GET" &&
               r.value("target", std::string()).rfind(chunks + "?", 0) == 0;
    });
    EXPECT_GE(checks, 2) << log.dump();
    expect_sealed(s, capture.bytes_from(0));
}

// How many requests of `method` the service logged for `target`, and whether one of them was cut.
struct LoggedSends {
    long sent = 0;
    bool cut = false;
};
LoggedSends logged_sends(const nlohmann::json& log, const std::string& method,
                         const std::string& target) {
    LoggedSends sends;
    for (const nlohmann::json& r : log) {
        if (r.value("method", std::string()) != method ||
            r.value("target", std::string()) != target)
            continue;
        ++sends.sent;
        sends.cut = sends.cut || r.value("fault", std::string()) == "truncate";
    }
    return sends;
}

// The service makes the recording and cuts the creation's reply short; the creation sent again
// is refused as existing. The publication finds the recording made as it asked, open and
// empty, and goes on: the sealed recording holds every byte once.
TEST_F(PublicationFrames, ACreationWhoseReplyWasCutShortFindsTheRecordingMadeAndTheUploadGoesOn) {
    SignedInApp s = signed_in();
    AppState& app = s.app;
    GrowingCapture capture(s, {300, 4096, 17});
    ASSERT_TRUE(capture.write_next());
    service->clear_request_log();
    service->add_fault({{"kind", "truncate"},
                        {"method", "POST"},
                        {"path", "/v1/projects/*/recordings"},
                        {"count", 1}});
    ASSERT_TRUE(start_sharing_from_monitor(app, request_for(*capture.status(), 1), 0, 0, false));
    PublicationControllerState& p = *app.publication;
    ASSERT_TRUE(pump_frames_until(app, [&] {
        capture.keep_writing(p);
        return publication_rests(p);
    })) << "the capture was not published";
    const LoggedSends creations =
        logged_sends(service->request_log(), "POST", "/v1/projects/" + project + "/recordings");
    EXPECT_TRUE(creations.cut);
    EXPECT_GE(creations.sent, 2);
    expect_sealed(s, capture.bytes_from(0));
}

// The service seals the recording and cuts the finalize's reply short; the finalize sent again
// is refused as done. The publication finds the recording sealed with the journal's final
// SHA-256 and length and calls it complete.
TEST_F(PublicationFrames, AFinalizeWhoseReplyWasCutShortFindsTheRecordingSealedWholeAndCompletes) {
    SignedInApp s = signed_in();
    AppState& app = s.app;
    GrowingCapture capture(s, {300, 4096, 17});
    ASSERT_TRUE(capture.write_next());
    ASSERT_NO_FATAL_FAILURE(
        share_first_two_blocks(app, capture, request_for(*capture.status(), 1)));
    PublicationControllerState& p = *app.publication;
    service->clear_request_log();
    service->add_fault({{"kind", "truncate"},
                        {"method", "POST"},
                        {"path", "/v1/recordings/*/finalize"},
                        {"count", 1}});
    ASSERT_TRUE(pump_frames_until(app, [&] {
        capture.keep_writing(p);
        return publication_rests(p);
    })) << "the capture was not published";
    const LoggedSends finalizes = logged_sends(
        service->request_log(), "POST", "/v1/recordings/" + p.target.recording + "/finalize");
    EXPECT_TRUE(finalizes.cut);
    EXPECT_GE(finalizes.sent, 2);
    expect_sealed(s, capture.bytes_from(0));
}

// What the service holds is not what the refused request would have made: a recording of the
// capture's identity that already holds other bytes refuses the creation, and one sealed over
// other bytes refuses the finalize. Neither is taken as done: the publication stops with the
// reason, unregistered or unsealed, and its entry is never Complete.
TEST_F(PublicationFrames, ARefusedRequestIsNotTakenAsDoneWhenTheServiceHoldsSomethingElse) {
    {
        SCOPED_TRACE("creation");
        SignedInApp s = signed_in();
        AppState& app = s.app;
        GrowingCapture capture(s, {300, 17});
        ASSERT_TRUE(capture.write_next());
        const ShareRequest request = request_for(*capture.status(), 1);
        service->add_recording({{"id", request.recording},
                                {"project_id", project},
                                {"stream_id", request.stream},
                                {"epoch", request.epoch},
                                {"title", "Rig"},
                                {"can_upload", true},
                                {"text", "other bytes"}});
        ASSERT_TRUE(start_sharing_from_monitor(app, request, 0, 0, false));
        PublicationControllerState& p = *app.publication;
        ASSERT_TRUE(pump_frames_until(app, [&] { return publication_rests(p); }));
        ASSERT_TRUE(p.status_text);
        EXPECT_EQ(*p.status_text, "This item changed or already exists. Refresh and try again.");
        EXPECT_FALSE(p.registered);
        EXPECT_FALSE(p.catalog->current->registered);
    }
    {
        SCOPED_TRACE("finalize");
        SignedInApp s = signed_in();
        AppState& app = s.app;
        GrowingCapture capture(s, {300, 4096});
        ASSERT_TRUE(capture.write_next());
        ASSERT_NO_FATAL_FAILURE(
            share_first_two_blocks(app, capture, request_for(*capture.status(), 1)));
        PublicationControllerState& p = *app.publication;
        service->append_chunks(p.target.recording, {{"text", "more"}});
        service->seal(p.target.recording);
        ASSERT_TRUE(pump_frames_until(app, [&] {
            capture.keep_writing(p);
            return publication_rests(p);
        }));
        ASSERT_TRUE(p.status_text);
        EXPECT_EQ(*p.status_text,
                  "The sealed recording conflicts with the saved original manifest.");
        EXPECT_FALSE(p.sealed);
        EXPECT_NE(p.catalog->current->state, SavedUploadState::Complete);
    }
}

// The block is refused because the service holds other bytes at its place, of the block's length
// or of another: the check finds the receipt that conflicts with the capture, the publication
// stops with that reason and the cursor stays where the service and the journal last agreed.
TEST_F(PublicationFrames, ABlockRefusedForOtherBytesHeldInItsPlaceStopsWithTheConflict) {
    // The capture's third block has 17 bytes; the service holds 17, 14 or 20 other bytes there.
    for (const std::size_t held : {17u, 14u, 20u}) {
        SCOPED_TRACE(held);
        SignedInApp s = signed_in();
        AppState& app = s.app;
        GrowingCapture capture(s, {300, 4096, 17});
        ASSERT_TRUE(capture.write_next());
        ASSERT_NO_FATAL_FAILURE(
            share_first_two_blocks(app, capture, request_for(*capture.status(), 1)));
        PublicationControllerState& p = *app.publication;
        const Position agreed = p.acknowledged;

        service->append_chunks(p.target.recording, {{"text", std::string(held, 'x')}});
        ASSERT_TRUE(capture.write_next());
        ASSERT_TRUE(pump_frames_until(app, [&] { return publication_rests(p); }));
        ASSERT_TRUE(p.status_text);
        EXPECT_EQ(*p.status_text,
                  "A remote receipt conflicts with the original capture. Upload paused.");
        EXPECT_EQ(p.acknowledged, agreed);
        EXPECT_EQ(p.catalog->current->acknowledged, agreed);
        EXPECT_FALSE(p.sealed);
    }
}

// Far into a long capture a block's reply is cut short: the check of the refused block reads
// one page of receipts, the one that holds the acknowledged block and the refused one, however
// many blocks the service already holds, and the run goes on to the sealed recording.
TEST_F(PublicationFrames, TheCheckOfARefusedBlockReadsOnlyItsOwnPageOfReceipts) {
    SignedInApp s = signed_in();
    AppState& app = s.app;
    constexpr std::size_t kBlocks = 140;
    constexpr std::size_t kCutAt = 130;  // past two pages of 64 receipts
    std::vector<std::size_t> sizes(kBlocks);
    for (std::size_t i = 0; i < kBlocks; ++i)
        sizes[i] = 1 + (i * 7) % 40;
    GrowingCapture capture(s, sizes);
    ASSERT_TRUE(capture.write_next());
    ASSERT_NO_FATAL_FAILURE(
        share_first_two_blocks(app, capture, request_for(*capture.status(), 1)));
    PublicationControllerState& p = *app.publication;
    ASSERT_TRUE(pump_frames_until(app, [&] {
        capture.keep_writing(p);
        return p.acknowledged.blocks == kCutAt || publication_rests(p);
    })) << p.status_text.value_or("");
    ASSERT_FALSE(p.status_text) << *p.status_text;

    const nlohmann::json log = publish_with_one_chunk_reply_cut(*service, app, capture, p);
    const std::string chunks = "/v1/recordings/" + p.target.recording + "/chunks";
    std::vector<std::string> pages;
    for (const nlohmann::json& r : log) {
        const std::string target = r.value("target", std::string());
        if (r.value("method", std::string()) == "GET" && target.rfind(chunks + "?", 0) == 0)
            pages.push_back(target);
    }
    ASSERT_EQ(pages.size(), 1u) << nlohmann::json(pages).dump();
    EXPECT_NE(pages[0].find("after=" + std::to_string(kCutAt - 1) + "&"), std::string::npos)
        << pages[0];
    expect_sealed(s, capture.bytes_from(0));
}

}  // namespace
}  // namespace morvel
