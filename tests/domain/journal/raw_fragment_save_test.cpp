/*
 * Saves pending raw bytes into a real temporary folder, then checks both the files there and the
 * shared status. The fixture first puts a failure text and the bytes into the status, and its save
 * helper passes that same status on. Success must empty the pending bytes, record the path and
 * acknowledge the failure, while an error must keep the bytes pending and store a problem text.
 * Tests can therefore save repeatedly on one status to check a retry.
 */
#include "domain/journal/raw_fragment_save.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "domain/journal/expected_journal.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using platform::SystemError;
using testing::read_whole_file;
using testing::TempFolder;
using Bytes = std::vector<std::uint8_t>;

// Holds a zero byte, 0x0A, 0x0D and 0xFF, so a save that stopped at a terminator or translated
// line ends would not compare equal.
const Bytes kPending = {0x00, 0x41, 0x0A, 0xFF, 0x0D, 0x42};
const std::string kFailure = "Raw journal I/O failed: No space left on device";

class RawFragmentSaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        status->with_lock([](JournalStatusFields& f) {
            f.failure_text = kFailure;
            f.pending_raw_bytes = kPending;
        });
    }
    // A default OsSeam leaves the file calls working, so a test passes its own only to make a step
    // fail. It is taken by value, which keeps the caller's seam usable after the move.
    void save(const std::filesystem::path& destination, platform::OsSeam os = {}) {
        save_raw_fragment({destination, kPending, status, std::move(os)});
    }
    std::vector<std::string> folder_names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator gives no fixed order, so the names are sorted before lists are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    // After a failed save the original failure text must stay beside the new problem, and nothing
    // may count as acknowledged.
    void expect_still_pending(const std::string& problem) {
        status->with_lock([&](const JournalStatusFields& f) {
            EXPECT_EQ(f.pending_raw_bytes, kPending);
            EXPECT_EQ(f.fragment_save_problem, problem);
            EXPECT_EQ(f.failure_text, kFailure);
            EXPECT_FALSE(f.acknowledged);
            EXPECT_FALSE(f.saved_fragment_path.has_value());
        });
    }

    TempFolder dir;
    SharedJournalStatus status = make_journal_status();
};

TEST_F(RawFragmentSaveTest, SavesExactBytesAndAcknowledges) {
    save(dir / "Morvel-pending-raw.bin");

    EXPECT_EQ(read_whole_file(dir / "Morvel-pending-raw.bin"), kPending);
    EXPECT_EQ(folder_names(), std::vector<std::string>{"Morvel-pending-raw.bin"});
    JournalSnapshot s = snapshot_journal_status(*status);
    EXPECT_EQ(s.pending_raw_bytes, 0u);
    EXPECT_EQ(s.saved_fragment_path, dir / "Morvel-pending-raw.bin");
    EXPECT_FALSE(s.fragment_save_problem.has_value());
    EXPECT_TRUE(s.acknowledged);
    EXPECT_EQ(s.failure_text, kFailure);
    EXPECT_EQ(check_storage_failure_acknowledgement(*status), std::nullopt);
}

TEST_F(RawFragmentSaveTest, ExistingNameIsKeptAndBytesStayPendingUntilANewNameSucceeds) {
    testing::write_whole_file(dir / "taken.bin", "operator's file");

    save(dir / "taken.bin");

    EXPECT_EQ(read_whole_file(dir / "taken.bin"), testing::text_bytes("operator's file"));
    EXPECT_EQ(folder_names(), std::vector<std::string>{"taken.bin"});
    expect_still_pending(kRawFragmentSaveFailedPrefix +
                         platform::system_error_from_code(EEXIST).text + ".");

    // The retry runs on the status left by the failure, so it also shows that success clears the
    // stored problem.
    save(dir / "fresh.bin");

    EXPECT_EQ(read_whole_file(dir / "fresh.bin"), kPending);
    JournalSnapshot s = snapshot_journal_status(*status);
    EXPECT_FALSE(s.fragment_save_problem.has_value());
    EXPECT_EQ(s.pending_raw_bytes, 0u);
    EXPECT_EQ(s.saved_fragment_path, dir / "fresh.bin");
    EXPECT_TRUE(s.acknowledged);
}

TEST_F(RawFragmentSaveTest, FailedWriteOrFlushLeavesNothingUnderTheChosenName) {
    const SystemError full = platform::system_error_from_code(ENOSPC);
    platform::OsSeam failing_write;
    failing_write.files.write = [&](platform::File& file,
                              std::span<const std::uint8_t> bytes) -> Result<void, SystemError> {
        // Part of the fragment reaches the temporary before the failure.
        (void)file.write_all(bytes.first(2));
        return err(full);
    };
    platform::OsSeam failing_flush;
    // Here the write itself is left alone and the error comes at the flush.
    failing_flush.files.flush = [&](platform::File&) -> Result<void, SystemError> { return err(full); };

    for (platform::OsSeam* os : {&failing_write, &failing_flush}) {
        save(dir / "chosen.bin", *os);

        // An empty folder means the temporary is gone too, not just that the chosen name is free.
        EXPECT_TRUE(folder_names().empty());
        expect_still_pending(kRawFragmentSaveFailedPrefix + full.text + ".");
    }
}

TEST_F(RawFragmentSaveTest, MissingFolderFailsWithTheSystemText) {
    save(dir / "no-such-folder" / "x.bin");

    expect_still_pending(kRawFragmentSaveFailedPrefix +
                         platform::system_error_from_code(ENOENT).text + ".");
}

}  // namespace
}  // namespace morvel
