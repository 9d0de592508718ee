// Verified raw downloads against the test service: the folder a download leaves for success and
// for every kind of failure (service faults, a cancel, an expiring job, a failing file layer),
// and whether the service's job was released.
#include "app/collaboration/investigation/download_worker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/collaboration/service_transport.hpp"
#include "collaboration/service_fixture.hpp"
#include "platform/temp_folder.hpp"
#include "support/base64.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"

namespace morvel {
namespace {

using testing::CollaborationService;
using testing::TempFolder;

// The wall clock as it is, until `reads_left` readings have been taken; from then on a day
// later, so a job expires at a chosen check.
class ExpiringClock final : public platform::Clock {
  public:
    // With 2 readings left the first and second give the real time and the third is a day ahead.
    // The count keeps falling below zero, so once the clock has jumped it does not come back.
    explicit ExpiringClock(int reads_left) : reads_left_(reads_left) {}
    platform::WallTime wall_now() const override {
        const auto now = platform::WallTime(std::chrono::system_clock::now().time_since_epoch());
        // fetch_sub returns the count before the subtraction, so each reading uses up exactly one
        // even when several threads read the clock.
        return reads_left_.fetch_sub(1) > 0 ? now : now + std::chrono::hours(24);
    }
    // Only the wall clock jumps. Waits measured on the monotonic clock keep their true length, so
    // an expiry cannot show up as a timeout.
    platform::MonotonicTime monotonic_now() const override {
        return std::chrono::steady_clock::now();
    }

  private:
    // Mutable because wall_now is const and still has to count its own calls.
    mutable std::atomic<int> reads_left_;
};

// Every file in the folder with its size, by name.
std::map<std::string, std::uintmax_t> folder_files(const std::filesystem::path& folder) {
    std::map<std::string, std::uintmax_t> files;
    // A download refused before it made its folder gives an empty map here, where the directory
    // iterator would throw.
    if (!std::filesystem::exists(folder))
        return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = entry.file_size();
    return files;
}

// Builds the string from the byte range, so the NUL, the CR LF and the 0xff of the sample come
// through and compare byte for byte.
std::string verified_file_text(const std::filesystem::path& path) {
    const auto bytes = testing::read_whole_file(path);
    return {bytes.begin(), bytes.end()};
}

// The 10 bytes of the sealed recording, stored as parts of 4, 4 and 2 bytes.
const std::string kVerifiedRawText("ab\r\ncd\0\xff\n!", 10);
// Also the chunk size given when seeding, so ten bytes become three parts at offsets 100, 104 and
// 108 with sequences 7, 8 and 9.
constexpr std::size_t kPartSize = 4;

// All tests of the suite share one service and one project. Each test seeds its own recordings,
// and faults and the request log are the state that can leak from one to the next: TearDown drops
// the faults, and a test empties the log itself before it counts requests.
class VerifiedDownload : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        service_ = std::make_unique<CollaborationService>();
        const std::string organization = service_->add_organization();
        project_ = service_->add_project({{"organization_id", organization}});
    }
    static void TearDownTestSuite() { service_.reset(); }
    void TearDown() override {
        service_->clear_faults();
        // Download faults are kept apart from the faults that clear_faults removes, so both have
        // to be cleared or the next test would inherit them.
        service_->control("DELETE", "download-faults");
    }

    // Seeds a recording and returns it as the service describes it.
    Recording seed(const std::string& raw, bool sealed, bool clean = true) {
        // The first sequence and offset are not zero, so ordinal, sequence and offset differ for
        // each part and a mix-up between them shows. Part 3, for example, has sequence 9 and
        // offset 108.
        const nlohmann::json seeded = service_->add_recording({{"project_id", project_},
                                                               {"title", "Bench \"rig\" 3"},
                                                               {"base64", base64(raw)},
                                                               {"chunk_size", kPartSize},
                                                               {"first_sequence", 7},
                                                               {"first_offset", 100}});
        const std::string id = seeded.at("id");
        // The clean flag only matters for a sealed recording; an open one ignores it.
        if (sealed)
            service_->seal(id, clean);
        return fetch(id);
    }
    // Reads the recording through the client's own request and decoder. This is a service call
    // like any other, so seeding has to come before a fault that would also match the recordings
    // path.
    Recording fetch(const std::string& id) {
        auto address = validate_service_origin(service_->address());
        auto token = make_shared_access_token(service_->static_token());
        auto call = prepare_service_call(address.value(), token.value(), make_cancel_flag());
        auto recording =
            send_get_request(call.value(), {"v1", "recordings", id}, {}, decode_recording);
        EXPECT_TRUE(recording.ok());
        return recording.value();
    }
    static std::string base64(const std::string& raw) {
        return encode_base64(
            std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
    }

    // Runs the worker's body on this thread and gives its outcome.
    DownloadOutcome run(const Recording& recording, const std::filesystem::path& destination,
                        const platform::OsSeam& os, SharedCancelFlag cancel,
                        SharedCancelFlag release_cancel) {
        // Room for one outcome lets the worker body send and return although nobody is receiving
        // yet, as the receiver is read on this same thread afterwards.
        auto [sender, receiver] = make_channel<DownloadOutcome>(1);
        run_download_worker({validate_service_origin(service_->address()).value(),
                             make_shared_access_token(service_->static_token()).value(),
                             std::move(cancel), std::move(release_cancel),
                             std::make_shared<DownloadProgress>(), recording, destination,
                             std::move(sender), os});
        // The worker body has already returned, so its outcome must be waiting; an empty channel
        // means it ended without reporting.
        auto outcome = receiver.try_recv();
        EXPECT_TRUE(outcome.has_value());
        // After a missing outcome has been recorded as a failure, a default one is returned so
        // that the empty optional is not dereferenced.
        return outcome ? std::move(*outcome) : DownloadOutcome{};
    }
    // The DELETE releases and the part reads that reached the service since the log was
    // emptied.
    int count_requests(const std::string& method, const std::string& contains) {
        // Looks for a substring of the target, so a caller can match a part request without
        // knowing the job's id.
        int n = 0;
        for (const auto& entry : service_->request_log())
            if (entry.at("method") == method &&
                entry.at("target").get<std::string>().find(contains) != std::string::npos)
                ++n;
        return n;
    }

    // Static so that the service outlives the single fixture objects, of which GoogleTest makes a
    // new one for each test. It exists from SetUpTestSuite to TearDownTestSuite.
    static inline std::unique_ptr<CollaborationService> service_;
    static inline std::string project_;
};

// Goes through the request state: start_verified_download sets the worker going and
// collect_download_outcome is polled until it has a status line. The table of failures below calls
// the worker body directly instead, to control its clock and files.
TEST_F(VerifiedDownload, ASealedRecordingDownloadsIntoANewFolderAndItsJobIsReleased) {
    const Recording recording = seed(kVerifiedRawText, true);
    TempFolder parent;
    const auto destination = parent / "Morvel-download";
    DownloadRequestState state;
    state.service_address = validate_service_origin(service_->address()).value();
    state.credentials = make_shared_access_token(service_->static_token()).value();
    // Emptied after the seeding, so the DELETE counted at the end can only come from this
    // download.
    service_->clear_request_log();
    ASSERT_TRUE(start_verified_download(state, recording, destination).ok());

    std::optional<std::string> status;
    // The deadline only keeps a hung worker from blocking the suite; the loop ends as soon as a
    // status arrives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!status && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        status = collect_download_outcome(state);
    }
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, "Bench \"rig\" 3: verified 10 raw bytes in " + destination.string() +
                           ". Complete selected recording.");
    ASSERT_TRUE(state.last_result && state.last_result->ok());
    const DownloadJob& job = state.last_result->value();
    // Collecting the outcome also clears the worker, which leaves the state without a running
    // download.
    EXPECT_FALSE(state.worker.has_value());

    // Comparing the whole map also proves that no .part file is left over. The size of
    // receipts.jsonl is taken from the file itself, so only its presence is tested here and its
    // content further down.
    EXPECT_EQ(folder_files(destination),
              (std::map<std::string, std::uintmax_t>{
                  {"COMPLETE", download_complete_text(job).size()},
                  {"capture.raw", 10},
                  {"manifest.json", download_manifest_text(job, recording).size()},
                  {"receipts.jsonl", verified_file_text(destination / "receipts.jsonl").size()}}));
    EXPECT_EQ(verified_file_text(destination / "capture.raw"), kVerifiedRawText);
    // Spelled out as a literal, so a change to the text that download_complete_text builds is
    // noticed here even though the size check above would follow it.
    EXPECT_EQ(verified_file_text(destination / "COMPLETE"),
              "Morvel verified raw download\nSHA-256 " + job.sha256 + "\nBytes 10\n");
    EXPECT_EQ(verified_file_text(destination / "manifest.json"),
              download_manifest_text(job, recording));
    const std::string receipts = verified_file_text(destination / "receipts.jsonl");
    // One line per part, each ended by a newline, the last one included.
    EXPECT_EQ(std::count(receipts.begin(), receipts.end(), '\n'), 3);
    // Parts 1 and 2 cover bytes 0 to 7, so the third starts at index 8 and holds the line feed and
    // the exclamation mark.
    const std::string last_part = kVerifiedRawText.substr(8);
    // Each receipt is a flat object, so the last opening brace starts the last line. Its offset is
    // 100 + 4 + 4 = 108 and its sequence 7 + 2 = 9. Except for the byte length, the numbers are
    // written as strings.
    EXPECT_EQ(receipts.substr(receipts.rfind('{')),
              "{\"byte_length\":2,\"offset\":\"108\",\"ordinal\":\"3\",\"received_unix_micros\":"
              "\"1700000000002000\",\"sequence\":\"9\",\"sha256\":\"" +
                  encode_hex_lower(sha256(std::span(
                      reinterpret_cast<const std::uint8_t*>(last_part.data()), last_part.size()))) +
                  "\"}\n");
    EXPECT_EQ(count_requests("DELETE", "/v1/downloads/" + job.id), 1);
}

TEST_F(VerifiedDownload, EachFailureLeavesExactlyItsFiles) {
    // Seeded once, before any fault is set; the cases only read it, so they can share it.
    const Recording sealed = seed(kVerifiedRawText, true);
    // Every file that must be left, with its size; kAny where the size is not the point.
    using Files = std::map<std::string, std::int64_t>;
    // Negative, so it cannot equal a real file size; this is why the sizes here are signed.
    constexpr std::int64_t kAny = -1;
    // What remains when the download fails before the first part is accepted. The three files are
    // made before the job is asked for, so even a refused sign-in leaves them behind, empty.
    const Files empty_parts = {
        {"capture.raw.part", 0}, {"manifest.json.part", 0}, {"receipts.jsonl.part", 0}};
    const ServiceError cancelled = ServiceError::of(ServiceError::Kind::Cancelled);
    struct Case {
        const char* what;
        nlohmann::json download_faults;  // for PUT download-faults
        nlohmann::json fault;            // a fault of the service's own, or null
        // 1000 is more than a download of three parts uses up, so such a job does not expire. With
        // 2 the third reading, taken before part 2, finds it expired; with 5 the sixth does, after
        // COMPLETE.part was written but before it is published.
        int clock_reads;                 // readings of the clock before the job expires
        // The link that is refused and the link after which the download is cancelled (1 is
        // capture.raw), the write at which both flags are raised as a sign-out does (1 is the
        // first part's bytes); 0 for none.
        int refused_link;
        int cancel_after_link;
        // A sign-out raises the release flag too, so the release ends as cancelled and no DELETE
        // reaches the service. A plain cancel leaves the release free to run.
        int sign_out_at_write;
        bool cancelled_before;
        std::optional<ServiceError> error;
        // Empty means the outcome reports no release failure, which also holds where there was no
        // job to release.
        std::optional<ServiceError> release_error;
        // Whether one DELETE arrived, not whether it was confirmed: the last case has it arrive
        // and still expects a release error.
        bool released;
        // The sizes show how far the download came. A capture.raw.part of 4 bytes means only part
        // 1 was accepted, 10 means all three. A name without .part was already published, with
        // capture.raw first and COMPLETE last, so COMPLETE appears only where the download itself
        // succeeded.
        Files files;
    };
    // The altered job fields sit just past a boundary: ordinal 4 where the recording has three
    // parts, 262145 parts as 2^18 + 1, and 1073741825 bytes as 2^30 + 1. A job for another
    // recording is refused without a DELETE, while the jobs with a wrong boundary, size or expiry
    // are released.
    const Case cases[] = {
        {"cancelled before anything", {}, nullptr, 1000, 0, 0, 0, true, cancelled, {}, false, {}},
        {"job of another recording",
         {{"job", {{"recording_id", "other"}}}},
         nullptr,
         1000,
         0,
         0,
         0,
         false,
         kDownloadInconsistentBoundary,
         {},
         false,
         empty_parts},
        {"inconsistent boundary",
         {{"job", {{"through_ordinal", "4"}}}},
         nullptr,
         1000,
         0,
         0,
         0,
         false,
         kDownloadInconsistentBoundary,
         {},
         true,
         empty_parts},
        {"too many parts",
         {{"job", {{"through_ordinal", "262145"}}}},
         nullptr,
         1000,
         0,
         0,
         0,
         false,
         kDownloadOverLimit,
         {},
         true,
         empty_parts},
        {"too many bytes",
         {{"job", {{"total_bytes", "1073741825"}}}},
         nullptr,
         1000,
         0,
         0,
         0,
         false,
         kDownloadOverLimit,
         {},
         true,
         empty_parts},
        {"clean flag on part of a sealed recording",
         {{"prefix", 2}},
         nullptr,
         1000,
         0,
         0,
         0,
         false,
         kDownloadInconsistentBoundary,
         {},
         true,
         empty_parts},
        {"expired when created",
         {{"expires_in", 0}},
         nullptr,
         1000,
         0,
         0,
         0,
         false,
         kDownloadJobExpired,
         {},
         true,
         empty_parts},
        {"sign-in required everywhere",
         {},
         {{"kind", "reply"}, {"status", 401}, {"path", "/v1/*"}},
         1000,
         0,
         0,
         0,
         false,
         ServiceError::of(ServiceError::Kind::SignInRequired),
         {},
         false,
         empty_parts},
        {"uppercase digest of part 2",
         {{"part", {{"ordinal", 2}, {"uppercase_digest", true}}}},
         nullptr,
         1000,
         0,
         0,
         0,
         false,
         kDownloadPartUnverified,
         {},
         true,
         {{"capture.raw.part", 4}, {"manifest.json.part", 0}, {"receipts.jsonl.part", kAny}}},
        {"offset one too high",
         {{"part", {{"ordinal", 1}, {"offset_shift", 1}}}},
         nullptr,
         1000,
         0,
         0,
         0,
         false,
         kDownloadPartUnverified,
         {},
         true,
         empty_parts},
        {"expires before part 2",
         {},
         nullptr,
         2,
         0,
         0,
         0,
         false,
         kDownloadJobExpired,
         {},
         true,
         {{"capture.raw.part", 4}, {"manifest.json.part", 0}, {"receipts.jsonl.part", kAny}}},
        {"job changed when read again",
         {{"reread", {{"expires_unix_seconds", "4102444800"}}}},
         nullptr,
         1000,
         0,
         0,
         0,
         false,
         kDownloadJobChanged,
         {},
         true,
         {{"capture.raw.part", 10}, {"manifest.json.part", 0}, {"receipts.jsonl.part", kAny}}},
        {"sign-out during the transfer",
         {},
         nullptr,
         1000,
         0,
         0,
         1,
         false,
         cancelled,
         cancelled,
         false,
         {{"capture.raw.part", 4}, {"manifest.json.part", 0}, {"receipts.jsonl.part", kAny}}},
        {"no hard links",
         {},
         nullptr,
         1000,
         1,
         0,
         0,
         false,
         kDownloadOutputFailed,
         {},
         true,
         {{"capture.raw.part", 10}, {"manifest.json.part", kAny}, {"receipts.jsonl.part", kAny}}},
        {"cancelled after capture.raw was published",
         {},
         nullptr,
         1000,
         0,
         1,
         0,
         false,
         cancelled,
         {},
         true,
         {{"capture.raw", 10}, {"manifest.json.part", kAny}, {"receipts.jsonl.part", kAny}}},
        {"expires after COMPLETE.part was written",
         {},
         nullptr,
         5,
         0,
         0,
         0,
         false,
         kDownloadJobExpired,
         {},
         true,
         {{"COMPLETE.part", kAny},
          {"capture.raw", 10},
          {"manifest.json", kAny},
          {"receipts.jsonl", kAny}}},
        {"release not confirmed",
         {{"release_cancelled", false}},
         nullptr,
         1000,
         0,
         0,
         0,
         false,
         std::nullopt,
         kDownloadReleaseUnconfirmed,
         true,
         {{"COMPLETE", kAny},
          {"capture.raw", 10},
          {"manifest.json", kAny},
          {"receipts.jsonl", kAny}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // TearDown runs only after the whole table, so each case has to drop the faults of the one
        // before it.
        service_->control("DELETE", "download-faults");
        service_->clear_faults();
        // An empty pair of braces in the table makes a null JSON value, which stands for no
        // download fault.
        if (!c.download_faults.is_null())
            service_->control("PUT", "download-faults", c.download_faults);
        if (!c.fault.is_null())
            service_->add_fault(c.fault);
        // Comes after the control calls, so the counts below cover only what the download sends.
        service_->clear_request_log();

        // A new parent for each case, because the worker refuses a destination that already
        // exists.
        TempFolder parent;
        const auto destination = parent / "download";
        auto cancel = make_cancel_flag();
        auto release_cancel = make_cancel_flag();
        if (c.cancelled_before)
            request_cancel(*cancel);
        // The seam keeps only a pointer to the clock, so the clock has to live until the run is
        // over.
        ExpiringClock clock(c.clock_reads);
        platform::OsSeam os;
        os.clock = &clock;
        // Held by shared pointers so that copies of the callbacks go on counting together.
        auto links = std::make_shared<int>(0);
        auto writes = std::make_shared<int>(0);
        os.files.link = [&c, links, cancel](const std::filesystem::path& from,
                                            const std::filesystem::path& to) {
            // The count is raised before it is compared, so the first link is 1 and a 0 in the
            // table never matches. EPERM is what link gives on a file system without hard links.
            if (++*links == c.refused_link)
                return Result<void, platform::SystemError>(
                    err(platform::system_error_from_code(EPERM)));
            auto linked = platform::add_hard_link(from, to);
            // The link is made before the cancel is raised, so the published file stays and the
            // worker meets the cancel at its next step.
            if (*links == c.cancel_after_link)
                request_cancel(*cancel);
            return linked;
        };
        os.files.write = [&c, writes, cancel, release_cancel](platform::File& file,
                                                              std::span<const std::uint8_t> bytes) {
            // The bytes are written before the flags go up, which is why the sign-out case still
            // finds 4 bytes in capture.raw.part.
            auto written = file.write_all(bytes);
            if (++*writes == c.sign_out_at_write) {
                request_cancel(*cancel);
                request_cancel(*release_cancel);
            }
            return written;
        };

        const DownloadOutcome outcome = run(sealed, destination, os, cancel, release_cancel);
        if (c.error) {
            // An assertion rather than an expectation, since the next line reads the error of a
            // result that must have failed.
            ASSERT_FALSE(outcome.result.ok());
            EXPECT_EQ(format_service_error(outcome.result.error()), format_service_error(*c.error));
        } else {
            EXPECT_TRUE(outcome.result.ok());
        }
        if (c.release_error) {
            ASSERT_FALSE(outcome.release.ok());
            EXPECT_EQ(outcome.release.error(), *c.release_error);
        } else {
            EXPECT_TRUE(outcome.release.ok());
        }
        // An exact count, so releasing the same job twice fails as well.
        EXPECT_EQ(count_requests("DELETE", "/v1/downloads/"), c.released ? 1 : 0);
        // The limits are checked on the job's own figures, before any part is fetched.
        if (c.error == kDownloadOverLimit) {
            EXPECT_EQ(count_requests("GET", "/parts/"), 0);
        }

        // Stays empty when the folder was never made, which is what the case cancelled beforehand
        // expects.
        Files left;
        if (std::filesystem::exists(destination))
            for (const auto& entry : std::filesystem::directory_iterator(destination)) {
                const std::string name = entry.path().filename().string();
                const auto wanted = c.files.find(name);
                // Only a file the table marks with kAny loses its real size. An unexpected file
                // keeps its own entry and makes the comparison fail.
                left[name] = wanted != c.files.end() && wanted->second == kAny
                                 ? kAny
                                 : static_cast<std::int64_t>(entry.file_size());
            }
        EXPECT_EQ(left, c.files);
    }
}

// "Cancel download" while the service holds a part request, before its headers or in the
// middle of its body: the download ends as cancelled at once, not when the client's waits run
// out, keeps the parts verified before, publishes nothing and still releases its job.
TEST_F(VerifiedDownload, ACancelEndsAPartRequestTheServiceHolds) {
    const Recording recording = seed(kVerifiedRawText, true);
    // The star stands for the job's id, which is not known until the download has started. Holding
    // part 2 leaves part 1 as the one already verified.
    const std::string second_part = "/v1/downloads/*/parts/2";
    const nlohmann::json holds[] = {
        {{"kind", "pass"}, {"path", second_part}, {"count", 1}, {"delay_ms", 25000}},
        {{"kind", "stall"}, {"path", second_part}, {"count", 1}, {"stall_ms", 25000}},
    };
    for (const nlohmann::json& hold : holds) {
        SCOPED_TRACE(hold.at("kind").get<std::string>());
        service_->clear_faults();
        service_->add_fault(hold);
        service_->clear_request_log();
        TempFolder parent;
        const auto destination = parent / "download";
        DownloadRequestState state;
        state.service_address = validate_service_origin(service_->address()).value();
        state.credentials = make_shared_access_token(service_->static_token()).value();
        ASSERT_TRUE(start_verified_download(state, recording, destination).ok());

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The cancel must not come before the service has logged the request for part 2; otherwise
        // it could end the download before part 1 was stored.
        while (count_requests("GET", "/parts/2") == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(count_requests("GET", "/parts/2"), 1);
        // Raises only the download's own flag, so the release can still go out. The worker is
        // still in the state because its outcome has not been collected yet.
        request_cancel(*state.worker->cancel);

        std::optional<std::string> status;
        // Shares the deadline of the wait above, so both together take at most thirty seconds.
        while (!status && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            status = collect_download_outcome(state);
        }
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(state.last_error.has_value());
        EXPECT_EQ(format_service_error(*state.last_error),
                  "The collaboration request was cancelled.");
        // Only the middle of the line is compared, as it goes on with the folder's path, which
        // changes with each run.
        EXPECT_NE(status->find(": download incomplete: The collaboration request was cancelled. "
                               "Any partial files remain in "),
                  std::string::npos)
            << *status;
        EXPECT_FALSE(state.release_error.has_value());
        EXPECT_EQ(count_requests("DELETE", "/v1/downloads/"), 1);
        EXPECT_EQ(count_requests("GET", "/parts/3"), 0);
        // The first part, verified before the hold, stays; nothing is published.
        auto files = folder_files(destination);
        // Counted before the lookups below, since operator[] adds an entry of size zero for a name
        // that is missing.
        EXPECT_EQ(files.size(), 3u);
        EXPECT_EQ(files["capture.raw.part"], kPartSize);
        EXPECT_EQ(files["manifest.json.part"], 0u);
        EXPECT_GT(files["receipts.jsonl.part"], 0u);
    }
}

TEST_F(VerifiedDownload, AnExistingOrParentlessDestinationIsNotTouched) {
    const Recording sealed = seed(kVerifiedRawText, true);
    TempFolder parent;
    std::filesystem::create_directory(parent / "taken");
    // The temporary stream is closed at the end of the statement, so the four bytes are on file
    // before the download tries the folder.
    std::ofstream(parent / "taken" / "capture.raw") << "mine";
    // The first destination exists already; the second lies in a folder that does not.
    for (const auto& destination : {parent / "taken", parent / "missing" / "download"}) {
        SCOPED_TRACE(destination.string());
        service_->clear_request_log();
        const DownloadOutcome outcome =
            run(sealed, destination, {}, make_cancel_flag(), make_cancel_flag());
        ASSERT_FALSE(outcome.result.ok());
        EXPECT_EQ(outcome.result.error(), kDownloadFolderNotReserved);
        // The folder is reserved before the service is contacted, so a refusal here leaves no job
        // to release.
        EXPECT_EQ(service_->request_log().size(), 0u);
    }
    // The old file keeps its size and no .part file was put beside it.
    EXPECT_EQ(folder_files(parent / "taken"),
              (std::map<std::string, std::uintmax_t>{{"capture.raw", 4}}));
    // A missing parent is not created on the way.
    EXPECT_FALSE(std::filesystem::exists(parent / "missing"));
}

TEST_F(VerifiedDownload, TheManifestNamesWhatTheCopyIs) {
    struct Case {
        const char* what;
        std::string raw;
        bool sealed;
        bool clean;
        std::string clean_line;
        std::string scope;
    };
    // The clean line has three values: true and false for a sealed recording and null for an open
    // one, whose end is not known. All three downloads succeed, including the interrupted and the
    // empty one.
    const Case cases[] = {
        {"sealed clean", kVerifiedRawText, true, true, "\"clean\": true", "sealed clean capture"},
        {"sealed interrupted", kVerifiedRawText, true, false, "\"clean\": false",
         "sealed interrupted prefix"},
        {"open and empty", "", false, false, "\"clean\": null",
         "frozen prefix · completion unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Recording recording = seed(c.raw, c.sealed, c.clean);
        TempFolder parent;
        const auto destination = parent / "download";
        const DownloadOutcome outcome =
            run(recording, destination, {}, make_cancel_flag(), make_cancel_flag());
        ASSERT_TRUE(outcome.result.ok()) << format_service_error(outcome.result.error());
        const std::string manifest = verified_file_text(destination / "manifest.json");
        // The indent, the comma and the line end are part of the search, so the value must stand
        // on a line of its own and not merely occur somewhere.
        EXPECT_NE(manifest.find("  " + c.clean_line + ",\n"), std::string::npos) << manifest;
        EXPECT_NE(manifest.find("\"scope\": \"" + c.scope + "\""), std::string::npos);
        // The sequence after the last part, with the part count rounded up: ten bytes give 7 + 13
        // / 4 = 10, and an empty recording gives 7 + 3 / 4 = 7.
        EXPECT_NE(manifest.find("\"next_sequence\": \"" +
                                std::to_string(7 + (c.raw.size() + 3) / 4) + "\""),
                  std::string::npos);
        EXPECT_EQ(verified_file_text(destination / "capture.raw"), c.raw);
        // An empty recording still gets all four files, with a capture.raw of no bytes.
        EXPECT_EQ(folder_files(destination).size(), 4u);
    }
}

}  // namespace
}  // namespace morvel
