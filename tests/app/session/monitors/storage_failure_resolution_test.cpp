// A raw storage failure is resolved without a restart: a capture on a pseudo-terminal whose
// journal stops taking blocks blocks the monitor's next capture until the bytes it kept in
// memory are saved and the failure is acknowledged.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/capture/capture_test_rig.hpp"
#include "app/session/monitor_set_fixture.hpp"
#include "app/session/monitors/capture_start.hpp"
#include "app/session/monitors/monitor_guards.hpp"
#include "domain/journal/raw_fragment_save.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using namespace morvel::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kResolveFirst =
    "Resolve the raw capture storage failure before starting another recording. Unsaved "
    "original bytes remain owned by this session.";

struct ResolutionFixture {
    PseudoTerminal pty;
    TempFolder data_home;
    MonitorSetFixture set{{{"HOME", data_home.path().string()},
                           {"XDG_DATA_HOME", (data_home.path() / "share").string()}}};
    CaptureStartSystem system;
    int flushes = 0;
    int failing_flush = 0;  // the journal flush that fails, counting from 1; 0 for none

    ResolutionFixture() {
        set.opened();
        system.environment = set.manager.environment;
        system.open_port = platform::open_serial_port;
        system.journal.files.flush = [this](platform::File& file) -> Result<void, platform::SystemError> {
            if (++flushes == failing_flush) {
                return err(platform::system_error_from_code(ENOSPC));
            }
            return file.sync_data();
        };
        monitor().port_name = pty.path();
    }

    MonitorSession& monitor() { return set.monitor(1); }

    // Waits until the status shows `condition` or ten seconds passed.
    template <class Condition>
    bool wait_for(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition(snapshot_journal_status(*monitor().journal_status))) {
                return true;
            }
            std::this_thread::yield();
        }
        return false;
    }

    // What the monitor does once its reader has ended: joins it and lets go of the capture.
    CaptureOutcome end_capture() {
        MonitorSession& m = monitor();
        m.capture_drain->reader.join();
        auto outcome = m.capture_drain->outcome_slot->take();
        EXPECT_TRUE(outcome);
        request_capture_stop(m);
        m.capture_drain.reset();
        m.stop_state.reset();
        return outcome ? std::move(*outcome) : worker_stopped_outcome(0);
    }
};

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StorageFailureResolution, SavedBytesAndAnAcknowledgementLetTheMonitorCaptureAgain) {
    ResolutionFixture f;
    ASSERT_TRUE(f.pty.ok());
    f.failing_flush = 3;  // creation and the first block succeed; the second block fails
    ASSERT_TRUE(connect_serial_port(f.set.manager, 1, f.system));
    SharedJournalStatus failed = f.monitor().journal_status;

    ASSERT_TRUE(f.pty.device_write("first\n"));
    ASSERT_TRUE(
        f.wait_for([](const JournalSnapshot& s) { return s.committed_position.blocks == 1; }));
    ASSERT_TRUE(f.pty.device_write("second\n"));
    CaptureOutcome outcome = f.end_capture();

    // The failure shows: the reader stopped on it, the status holds it and the read it kept.
    ASSERT_EQ(outcome.stop_reason.code, CaptureStopCode::StorageFailed);
    JournalSnapshot s = snapshot_journal_status(*failed);
    ASSERT_TRUE(s.failure_text);
    EXPECT_EQ(*s.failure_text, outcome.stop_reason.message);
    EXPECT_NE(s.failure_text->find("No space left on device"), std::string::npos);
    EXPECT_EQ(s.pending_raw_bytes, 7u);
    EXPECT_EQ(s.committed_position, (Position{1, 6}));
    EXPECT_FALSE(s.acknowledged);

    // No new capture while the failure stands, and no acknowledgement while bytes are held.
    EXPECT_FALSE(connect_serial_port(f.set.manager, 1, f.system));
    ASSERT_TRUE(f.monitor().notice);
    EXPECT_EQ(f.monitor().notice->text, kResolveFirst);
    EXPECT_EQ(acknowledge_storage_failure(*failed).error(),
              StorageAcknowledgementError::BytesPending);

    // Saving the pending bytes writes exactly them and settles the failure.
    const fs::path fragment = f.data_home.path() / "pending.bin";
    std::vector<std::uint8_t> pending = failed->with_lock(
        [](const JournalStatusFields& fields) { return fields.pending_raw_bytes; });
    save_raw_fragment(RawFragmentSaveJob{fragment, std::move(pending), failed});
    EXPECT_EQ(file_text(fragment), "second\n");
    s = snapshot_journal_status(*failed);
    EXPECT_EQ(s.pending_raw_bytes, 0u);
    EXPECT_EQ(s.saved_fragment_path, fragment);
    EXPECT_TRUE(s.acknowledged);
    EXPECT_TRUE(acknowledge_storage_failure(*failed).ok());
    EXPECT_TRUE(s.failure_text);  // the failure stays on record

    // The same monitor captures again, into a new journal.
    f.monitor().notice.reset();
    ASSERT_TRUE(connect_serial_port(f.set.manager, 1, f.system))
        << (f.monitor().notice ? f.monitor().notice->text : "");
    EXPECT_NE(f.monitor().journal_status, failed);
    ASSERT_TRUE(f.pty.device_write("third\n"));
    ASSERT_TRUE(f.wait_for(
        [](const JournalSnapshot& snap) { return snap.committed_position.blocks == 1; }));
    f.monitor().stop_state->request_stop();
    EXPECT_EQ(f.end_capture().stop_reason.code, CaptureStopCode::StopRequested);
    s = snapshot_journal_status(*f.monitor().journal_status);
    EXPECT_FALSE(s.failure_text);
    EXPECT_TRUE(s.finalized);
}

TEST(StorageFailureResolution, AFailureThatKeptNoBytesIsAcknowledgedDirectly) {
    ResolutionFixture f;
    ASSERT_TRUE(f.pty.ok());
    f.failing_flush = 3;  // the final marker's flush, after one block
    ASSERT_TRUE(connect_serial_port(f.set.manager, 1, f.system));
    SharedJournalStatus failed = f.monitor().journal_status;
    ASSERT_TRUE(f.pty.device_write("only\n"));
    ASSERT_TRUE(
        f.wait_for([](const JournalSnapshot& s) { return s.committed_position.blocks == 1; }));
    f.monitor().stop_state->request_stop();
    EXPECT_EQ(f.end_capture().stop_reason.code, CaptureStopCode::StorageFailed);

    EXPECT_EQ(snapshot_journal_status(*failed).pending_raw_bytes, 0u);
    EXPECT_FALSE(connect_serial_port(f.set.manager, 1, f.system));
    ASSERT_TRUE(acknowledge_storage_failure(*failed).ok());
    f.monitor().notice.reset();
    ASSERT_TRUE(connect_serial_port(f.set.manager, 1, f.system))
        << (f.monitor().notice ? f.monitor().notice->text : "");
    f.monitor().stop_state->request_stop();
    EXPECT_EQ(f.end_capture().stop_reason.code, CaptureStopCode::StopRequested);
}

}  // namespace
}  // namespace morvel
