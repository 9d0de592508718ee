// The decisions of a verified download that need no service: the job's boundary and expiry,
// the files' texts, the start's refusals, generations, the collection of an outcome, the
// folder answer and the status line.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "app/collaboration/investigation/download_worker.hpp"
#include "app/collaboration/investigation/verified_download.hpp"
#include "app/collaboration/read_samples.hpp"
#include "app/collaboration/recording_metadata.hpp"
#include "app/collaboration/service_transport.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

constexpr std::uint64_t kNow = 1800000000;  // the wall clock of these tests, Unix seconds
const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

platform::ManualClock clock_at(std::int64_t nanos_since_1970) {
    return platform::ManualClock(platform::WallTime(std::chrono::nanoseconds(nanos_since_1970)));
}

// A sealed, clean recording of three parts, 10 bytes from offset 100.
Recording sealed_recording() {
    Recording r = three_chunk_recording();
    r.title = "Bench \"rig\"";
    r.can_download = true;
    r.state = "sealed";
    r.final_sha256 = kDigest;
    r.final_clean = true;
    return r;
}

// The job over all of it.
DownloadJob whole_job() {
    DownloadJob job;
    job.id = "44444444444444444444444444444444";
    job.recording_id = sealed_recording().id;
    job.through_ordinal = 3;
    job.total_bytes = 10;
    job.sha256 = kDigest;
    job.complete = true;
    job.clean = true;
    job.expires_unix_seconds = kNow + 60;
    return job;
}

TEST(DownloadBoundary, OnlyJobsThatFitTheirRecordingPass) {
    struct Case {
        const char* what;
        std::function<void(DownloadJob&, Recording&)> change;
        std::optional<ServiceError> error;
    };
    const auto open_prefix = [](DownloadJob& j, Recording& r) {
        r.state = "open";
        r.final_sha256.reset();
        r.final_clean.reset();
        j.through_ordinal = 2;
        j.total_bytes = 8;
        j.sha256 = std::string(64, 'b');
        j.complete = false;
        j.clean.reset();
    };
    const Case cases[] = {
        {"the whole sealed clean recording", [](DownloadJob&, Recording&) {}, std::nullopt},
        {"a sealed interrupted capture",
         [](DownloadJob& j, Recording& r) {
             r.final_clean = false;
             j.complete = false;
             j.clean = false;
         },
         std::nullopt},
        {"a prefix of an open recording", open_prefix, std::nullopt},
        {"an empty open recording",
         [&](DownloadJob& j, Recording& r) {
             open_prefix(j, r);
             r.next_sequence = r.first_sequence;
             r.next_offset = r.first_offset;
             r.committed_ordinal = 0;
             j.through_ordinal = 0;
             j.total_bytes = 0;
         },
         std::nullopt},
        {"262,145 parts", [](DownloadJob& j, Recording&) { j.through_ordinal = 262145; },
         kDownloadOverLimit},
        {"1 GiB and a byte", [](DownloadJob& j, Recording&) { j.total_bytes = 1073741825; },
         kDownloadOverLimit},
        {"another recording", [](DownloadJob& j, Recording&) { j.recording_id[0] = 'f'; },
         kDownloadInconsistentBoundary},
        {"an uppercase digest",
         [](DownloadJob& j, Recording& r) { r.final_sha256 = j.sha256 = std::string(64, 'A'); },
         kDownloadInconsistentBoundary},
        {"beyond the committed parts", [](DownloadJob& j, Recording&) { j.through_ordinal = 4; },
         kDownloadInconsistentBoundary},
        {"beyond the committed bytes", [](DownloadJob& j, Recording&) { j.total_bytes = 11; },
         kDownloadInconsistentBoundary},
        {"more parts than bytes",
         [&](DownloadJob& j, Recording& r) {
             open_prefix(j, r);
             j.total_bytes = 1;
         },
         kDownloadInconsistentBoundary},
        {"no parts but bytes",
         [&](DownloadJob& j, Recording& r) {
             open_prefix(j, r);
             j.through_ordinal = 0;
         },
         kDownloadInconsistentBoundary},
        {"every part but fewer bytes",
         [&](DownloadJob& j, Recording& r) {
             open_prefix(j, r);
             j.through_ordinal = 3;
         },
         kDownloadInconsistentBoundary},
        {"the whole sealed recording under another digest",
         [](DownloadJob& j, Recording&) { j.sha256 = std::string(64, 'c'); },
         kDownloadInconsistentBoundary},
        {"complete but not clean", [](DownloadJob& j, Recording&) { j.clean.reset(); },
         kDownloadInconsistentBoundary},
        {"clean but not complete", [](DownloadJob& j, Recording&) { j.complete = false; },
         kDownloadInconsistentBoundary},
        {"clean false for part of a sealed recording",
         [](DownloadJob& j, Recording& r) {
             r.final_clean = false;
             j.complete = false;
             j.clean = false;
             j.through_ordinal = 2;
             j.total_bytes = 8;
         },
         kDownloadInconsistentBoundary},
        {"a clean flag unlike the recording's",
         [](DownloadJob& j, Recording&) {
             j.complete = false;
             j.clean = false;
         },
         kDownloadInconsistentBoundary},
        {"expired", [](DownloadJob& j, Recording&) { j.expires_unix_seconds = kNow; },
         kDownloadJobExpired},
    };
    const auto clock = clock_at(static_cast<std::int64_t>(kNow) * 1000000000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadJob job = whole_job();
        Recording recording = sealed_recording();
        c.change(job, recording);
        const auto checked = check_download_boundary(job, recording, clock);
        if (c.error) {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error(), *c.error);
        } else {
            EXPECT_TRUE(checked.ok()) << format_service_error(checked.error());
        }
    }
}

TEST(DownloadExpiry, WholeSecondsBeforeTheBoundPass) {
    struct Case {
        std::int64_t nanos;
        std::uint64_t expires;
        std::optional<ServiceError> error;
    };
    const std::int64_t second = 1000000000;
    const Case cases[] = {
        {-second, kNow, kDownloadClockInvalid},
        {0, kNow, kDownloadClockInvalid},
        {99, kNow, kDownloadClockInvalid},  // within the first 100 ns tick after 1970
        {100, 1, std::nullopt},
        {static_cast<std::int64_t>(kNow) * second - 1, kNow, std::nullopt},
        {static_cast<std::int64_t>(kNow) * second, kNow, kDownloadJobExpired},
        {static_cast<std::int64_t>(kNow) * second + second - 1, kNow + 1, std::nullopt},
        {static_cast<std::int64_t>(kNow) * second, 0, kDownloadJobExpired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nanos) + " ns, expires " + std::to_string(c.expires));
        const auto checked = check_download_expiry(c.expires, clock_at(c.nanos));
        if (c.error) {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error(), *c.error);
        } else {
            EXPECT_TRUE(checked.ok());
        }
    }
}

TEST(DownloadFiles, ManifestReceiptAndMarkerTexts) {
    DownloadJob job = whole_job();
    EXPECT_EQ(download_manifest_text(job, sealed_recording()),
              "{\n"
              "  \"clean\": true,\n"
              "  \"complete\": true,\n"
              "  \"download_job_id\": \"44444444444444444444444444444444\",\n"
              "  \"epoch\": \"4\",\n"
              "  \"first_offset\": \"100\",\n"
              "  \"first_sequence\": \"7\",\n"
              "  \"format\": \"Morvel original raw bytes\",\n"
              "  \"format_version\": 1,\n"
              "  \"next_offset\": \"110\",\n"
              "  \"next_sequence\": \"10\",\n"
              "  \"organization_id\": \"11111111111111111111111111111111\",\n"
              "  \"project_id\": \"22222222222222222222222222222222\",\n"
              "  \"raw_file\": \"capture.raw\",\n"
              "  \"receipts_file\": \"receipts.jsonl\",\n"
              "  \"recording_id\": \"0123456789abcdef0123456789abcdef\",\n"
              "  \"scope\": \"sealed clean capture\",\n"
              "  \"sha256\": \"" + kDigest + "\",\n"
              "  \"stream_id\": \"33333333333333333333333333333333\",\n"
              "  \"through_ordinal\": \"3\",\n"
              "  \"title\": \"Bench \\\"rig\\\"\",\n"
              "  \"total_bytes\": \"10\"\n"
              "}\n");
    job.clean.reset();
    job.complete = false;
    const std::string prefix = download_manifest_text(job, sealed_recording());
    EXPECT_EQ(prefix.substr(0, 19), "{\n  \"clean\": null,\n");
    EXPECT_NE(prefix.find("\"frozen prefix · completion unknown\""), std::string::npos);

    Chunk part;
    part.sequence = 8;
    part.offset = 104;
    part.received_unix_micros = 1700000000001000;
    part.sha256 = kDigest;
    part.bytes = {1, 2, 3, 4};
    EXPECT_EQ(download_receipt_line(part, 2),
              "{\"byte_length\":4,\"offset\":\"104\",\"ordinal\":\"2\",\"received_unix_micros\":"
              "\"1700000000001000\",\"sequence\":\"8\",\"sha256\":\"" + kDigest + "\"}\n");
    EXPECT_EQ(download_complete_text(whole_job()),
              "Morvel verified raw download\nSHA-256 " + kDigest + "\nBytes 10\n");
}

// A state ready to start: a service and credentials.
DownloadRequestState ready_state() {
    DownloadRequestState state;
    state.service_address = validate_service_origin("http://127.0.0.1:9/").value();
    state.credentials = make_shared_access_token("token").value();
    return state;
}

// Threads that never start: what a start may leave behind shows without a worker running.
platform::OsSeam no_threads() {
    platform::OsSeam os;
    os.spawn = [](std::string, std::function<void()>) -> Result<WorkerHandle<void>, std::string> {
        return err(std::string("no threads"));
    };
    return os;
}

// A slot whose thread has ended, with `outcome` sent or none.
DownloadWorkerSlot finished_slot(std::uint64_t generation,
                                 std::optional<DownloadOutcome> outcome) {
    auto [sender, receiver] = make_channel<DownloadOutcome>(1);
    if (outcome)
        (void)sender.try_send(*outcome);
    auto thread = spawn_worker("morvel-download", [] {});
    while (!thread.value().is_finished())
        std::this_thread::yield();
    return {std::move(receiver), make_cancel_flag(), make_cancel_flag(),
            std::make_shared<DownloadProgress>(), std::move(thread).value(), generation};
}

TEST(DownloadStart, RefusalsChangeNothing) {
    testing::TempFolder parent;
    const auto destination = parent / "Morvel-new";
    struct Case {
        const char* what;
        std::function<void(DownloadRequestState&, Recording&, std::filesystem::path&)> change;
        ServiceError error;
    };
    const Case cases[] = {
        {"a download runs",
         [](DownloadRequestState& s, Recording&, std::filesystem::path&) {
             s.worker = finished_slot(0, std::nullopt);
         },
         ServiceError::of(ServiceError::Kind::StillFinishing)},
        {"unsupported metadata",
         [](DownloadRequestState&, Recording& r, std::filesystem::path&) { r.first_sequence = 0; },
         kUnsupportedRecordingMetadata},
        {"view without download",
         [](DownloadRequestState&, Recording& r, std::filesystem::path&) { r.can_download = false; },
         ServiceError::of(ServiceError::Kind::AccessDenied)},
        {"a relative destination",
         [](DownloadRequestState&, Recording&, std::filesystem::path& d) { d = "Morvel-new"; },
         kDownloadDestinationRefused},
        {"a destination ending in ..",
         [](DownloadRequestState&, Recording&, std::filesystem::path& d) { d /= ".."; },
         kDownloadDestinationRefused},
        {"a destination ending in a separator",
         [](DownloadRequestState&, Recording&, std::filesystem::path& d) { d += "/"; },
         kDownloadDestinationRefused},
        {"no service",
         [](DownloadRequestState& s, Recording&, std::filesystem::path&) {
             s.service_address.reset();
         },
         kDownloadServiceMissing},
        {"signed out",
         [](DownloadRequestState& s, Recording&, std::filesystem::path&) {
             s.credentials.reset();
         },
         ServiceError::of(ServiceError::Kind::SignInRequired)},
        {"no thread", [](DownloadRequestState&, Recording&, std::filesystem::path&) {},
         ServiceError::of(ServiceError::Kind::WorkerStopped)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadRequestState state = ready_state();
        state.last_error = kDownloadJobExpired;
        Recording recording = sealed_recording();
        std::filesystem::path chosen = destination;
        c.change(state, recording, chosen);
        const bool had_worker = state.worker.has_value();
        const auto started = start_verified_download(state, recording, chosen, no_threads());
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), c.error);
        EXPECT_EQ(state.worker.has_value(), had_worker);
        EXPECT_FALSE(state.target.has_value());
        EXPECT_EQ(state.last_error, kDownloadJobExpired);
        EXPECT_FALSE(std::filesystem::exists(destination));
    }
}

TEST(DownloadGeneration, StepsCancelAndForgetAndStopAtTheLargestValue) {
    DownloadRequestState state = ready_state();
    state.worker = finished_slot(0, std::nullopt);
    state.target = DownloadTarget{sealed_recording(), "/tmp/x"};
    state.last_error = kDownloadJobExpired;
    next_download_request_generation(state);
    EXPECT_EQ(state.generation, 1u);
    EXPECT_FALSE(state.credentials);
    EXPECT_FALSE(state.target);
    EXPECT_FALSE(state.last_error);
    ASSERT_TRUE(state.worker);
    EXPECT_TRUE(is_cancelled(*state.worker->cancel));
    EXPECT_TRUE(is_cancelled(*state.worker->release_cancel));
    // The superseded download's outcome is dropped unread.
    EXPECT_EQ(collect_download_outcome(state), std::nullopt);
    EXPECT_FALSE(state.worker);
    EXPECT_FALSE(state.last_result);

    state.generation = std::numeric_limits<std::uint64_t>::max();
    state.credentials = make_shared_access_token("token").value();
    next_download_request_generation(state);
    EXPECT_EQ(state.generation, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(state.last_error, kDownloadGenerationsExhausted);
    EXPECT_EQ(start_verified_download(state, sealed_recording(), "/tmp/Morvel-x", no_threads())
                  .error(),
              ServiceError::of(ServiceError::Kind::SignInRequired));
}

TEST(DownloadOutcomeCollection, AppliesOnlyTheCurrentDownloadsOutcome) {
    const DownloadTarget target{sealed_recording(), "/data/Morvel-x"};
    const ServiceError sign_in = ServiceError::of(ServiceError::Kind::SignInRequired);
    struct Case {
        const char* what;
        std::optional<DownloadOutcome> outcome;
        bool keeps_credentials;
        std::optional<ServiceError> last_error;
        std::optional<ServiceError> release_error;
    };
    const Case cases[] = {
        {"verified", DownloadOutcome{whole_job(), {}}, true, std::nullopt, std::nullopt},
        {"no outcome", std::nullopt, true, ServiceError::of(ServiceError::Kind::WorkerStopped),
         std::nullopt},
        {"sign-in required", DownloadOutcome{err(sign_in), {}}, false, sign_in, std::nullopt},
        {"release asks for a sign-in", DownloadOutcome{whole_job(), err(sign_in)}, false,
         std::nullopt, sign_in},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadRequestState state = ready_state();
        state.generation = 5;
        state.target = target;
        state.worker = finished_slot(5, c.outcome);
        const auto status = collect_download_outcome(state);
        ASSERT_TRUE(status.has_value());
        EXPECT_FALSE(state.worker);
        EXPECT_EQ(state.credentials != nullptr, c.keeps_credentials);
        EXPECT_EQ(state.last_error, c.last_error);
        EXPECT_EQ(state.release_error, c.release_error);
        ASSERT_TRUE(state.last_result);
        EXPECT_EQ(state.last_result->ok(), !c.last_error);
    }
}

TEST(DownloadStatus, TextsOfSuccessFailureAndAPendingCleanup) {
    const DownloadTarget target{sealed_recording(), "/data/Morvel-x"};
    DownloadJob snapshot = whole_job();
    snapshot.complete = false;
    snapshot.clean.reset();
    struct Case {
        Result<DownloadJob, ServiceError> result;
        Result<void, ServiceError> release;
        std::string text;
    };
    const Case cases[] = {
        {whole_job(), {},
         "Bench \"rig\": verified 10 raw bytes in /data/Morvel-x. Complete selected recording."},
        {snapshot, {},
         "Bench \"rig\": verified 10 raw bytes in /data/Morvel-x. Verified snapshot; source "
         "completeness is not established."},
        {whole_job(), err(ServiceError::http_status(502)),
         "Bench \"rig\": verified 10 raw bytes in /data/Morvel-x. Complete selected recording. "
         "Temporary server snapshot cleanup is pending: The collaboration service returned HTTP "
         "502."},
        {err(ServiceError::of(ServiceError::Kind::SignInRequired)), {},
         "Bench \"rig\": download incomplete: Sign in to the configured collaboration service. "
         "Any partial files remain in /data/Morvel-x."},
        {err(ServiceError::message("Parts stopped arriving")), {},
         "Bench \"rig\": download incomplete: Parts stopped arriving. Any partial files remain "
         "in /data/Morvel-x."},
        {err(kDownloadPartUnverified), err(kDownloadReleaseUnconfirmed),
         "Bench \"rig\": download incomplete: A download part failed raw-byte or coordinate "
         "verification. Any partial files remain in /data/Morvel-x. Temporary server snapshot "
         "cleanup is pending: The service did not confirm download-job release. It will expire "
         "automatically."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(download_status_text(target, c.result, c.release), c.text);
    }
}

TEST(DownloadFolderAnswer, StaleSelectionsAreRefusedInOrder) {
    const Recording open = sealed_recording();
    Recording other = open;
    other.id[0] = 'f';
    Recording no_download = open;
    no_download.can_download = false;
    const PendingDownload pending{open, 3, 8};
    const DownloadFolderAnswerFacts ready{3, false, true, true, 8, true, &open};
    struct Case {
        const char* what;
        std::function<void(DownloadFolderAnswerFacts&)> change;
        std::optional<std::string_view> refusal;
    };
    const Case cases[] = {
        {"still valid", [](DownloadFolderAnswerFacts&) {}, std::nullopt},
        {"another requester", [](DownloadFolderAnswerFacts& f) { f.requester = 4; },
         kDownloadSelectionExpiredText},
        {"monitor set closing", [](DownloadFolderAnswerFacts& f) { f.monitor_set_closing = true; },
         kDownloadSelectionExpiredText},
        {"monitor gone or closing", [](DownloadFolderAnswerFacts& f) { f.monitor_open = false; },
         kDownloadSelectionExpiredText},
        {"signed out", [](DownloadFolderAnswerFacts& f) { f.signed_in = false; },
         kDownloadSelectionExpiredText},
        {"a new sign-in", [](DownloadFolderAnswerFacts& f) { f.sign_in_generation = 9; },
         kDownloadSelectionExpiredText},
        {"no credentials", [](DownloadFolderAnswerFacts& f) { f.credentials_present = false; },
         kDownloadSelectionExpiredText},
        {"expired and closed",
         [](DownloadFolderAnswerFacts& f) {
             f.signed_in = false;
             f.open_recording = nullptr;
         },
         kDownloadSelectionExpiredText},
        {"view closed", [](DownloadFolderAnswerFacts& f) { f.open_recording = nullptr; },
         kDownloadRecordingClosedText},
        {"another recording open", [&](DownloadFolderAnswerFacts& f) { f.open_recording = &other; },
         kDownloadRecordingChangedText},
        {"download grant removed",
         [&](DownloadFolderAnswerFacts& f) { f.open_recording = &no_download; },
         kDownloadRecordingChangedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadFolderAnswerFacts facts = ready;
        c.change(facts);
        EXPECT_EQ(download_folder_refusal(pending, facts), c.refusal);
    }

    const std::array<std::uint8_t, 8> random{0x00, 0x01, 0xab, 0xcd, 0xef, 0x10, 0x7f, 0xff};
    const std::string name = download_folder_name(open.id, random);
    EXPECT_EQ(name, "Morvel-0123456789abcdef0123456789abcdef-0001abcdef107fff");
    EXPECT_EQ(name.size(), 56u);
}

}  // namespace
}  // namespace morvel
