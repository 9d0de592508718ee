/*
 * Drives the autosave worker on a real thread through its command and reply channels and checks
 * the exact replies as well as the files left on disk. Most worker tests go through a fixture that
 * sends a command, waits for the reply that ends it and compares whole reply lists. A log opener
 * passed to the worker picks the disk under each new log: real files, a device that is full, or a
 * sink held in memory. Further tests call the file naming and opening functions directly, and the
 * last ones count writes and syncs through a sink that stores nothing.
 */
#include "app/session/autosave/autosave_worker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/session/autosave/autosave_export.hpp"
#include "platform/temp_folder.hpp"
#include "support/worker.hpp"

namespace morvel {
namespace {

using morvel::testing::TempFolder;
using platform::LocalDateTime;

// The fixture's clock stands at this time until a test calls set_time. Month, day, minute and
// second have one digit each, so the expected name part 2025-05-02_14-03-07 also proves the zero
// padding.
constexpr LocalDateTime kFirstStart{2025, 5, 2, 14, 3, 7};
constexpr LocalDateTime kLater{2025, 5, 2, 14, 20, 0};

std::string autosave_read_text(const std::filesystem::path& path) {
    const auto bytes = morvel::testing::read_whole_file(path);
    return {bytes.begin(), bytes.end()};
}

// Lists one folder level without descending. The sort is needed because directory_iterator gives
// entries in an unspecified order, while the tests compare against fixed lists.
std::vector<std::string> file_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A log on a disk that fills up after `room` bytes; syncs succeed.
class FillingSink final : public LogSink {
  public:
    explicit FillingSink(std::size_t room) : room_(room) {}
    // Takes as much as still fits and reports that count, so the caller sees a short write before
    // it sees the error. With room for 4 bytes, the 6 bytes of "hello\n" give 4 on the first call;
    // the next call finds no room and gives ENOSPC.
    Result<std::size_t, platform::SystemError> write(std::span<const std::uint8_t> bytes) override {
        if (room_ == 0) {
            return err(platform::system_error_from_code(ENOSPC));
        }
        const std::size_t taken = std::min(room_, bytes.size());
        room_ -= taken;
        return taken;
    }
    Result<void, platform::SystemError> sync() override { return {}; }
    Result<void, platform::SystemError> sync_name() override { return {}; }

  private:
    std::size_t room_;
};

// A running worker over a temporary folder, with a local time the test sets and an opener
// that a test may point at a failing disk.
class AutosaveWorkerTest : public ::testing::Test {
  protected:
    // Builds both channels, keeps the test's ends and starts the worker with the other two. The
    // opener captures this and runs on the worker thread, so the worker has to be joined before
    // mutex_, time_ and disk_ are destroyed; the destructor sees to that.
    AutosaveWorkerTest() {
        auto [command_sender, command_receiver] =
            make_channel<AutosaveCommand>(kAutosaveChannelCapacity);
        auto [reply_sender, reply_receiver] = make_channel<AutosaveReply>(kAutosaveChannelCapacity);
        commands_ = std::move(command_sender);
        replies_ = std::move(reply_receiver);
        LogOpener opener = [this](
                               const std::filesystem::path& base,
                               std::uint32_t number) -> Result<OpenedLog, platform::SystemError> {
            // Held for the whole opening, because disk_ and time_ are changed from the test
            // thread. The clock lambda handed to open_rotated_log_file reads time_ without
            // locking: mutex_ is already held here and a std::mutex cannot be locked twice by one
            // thread.
            std::lock_guard lock(mutex_);
            switch (disk_) {
                case Disk::Healthy:
                    break;
                case Disk::DevFull: {
                    // On Linux this device opens normally and refuses each write with ENOSPC, so a
                    // Start succeeds and the failure first shows at the write.
                    auto file = platform::open_file("/dev/full", platform::FileAccess::ReadWrite);
                    if (!file) {
                        return err(file.error());
                    }
                    return OpenedLog{"/dev/full", file_log_sink(std::move(file).value(), "/dev"),
                                     number + 1};
                }
                case Disk::FillsAfterFourBytes:
                    return OpenedLog{base, std::make_unique<FillingSink>(4), number + 1};
            }
            return open_rotated_log_file(base, number, [this] { return time_; });
        };
        auto spawned = spawn_worker(
            "morvel-autosave",
            [commands = std::make_shared<Receiver<AutosaveCommand>>(std::move(command_receiver)),
             replies = std::make_shared<Sender<AutosaveReply>>(std::move(reply_sender)),
             opener]() mutable {
                run_autosave_worker(std::move(*commands), std::move(*replies), opener);
            });
        worker_ = std::move(spawned).value();
    }

    // The command sender must go before the join: a closed command channel is what ends a worker
    // that got no Shutdown, and joining first would wait for a worker that is itself waiting for
    // commands. A test may have joined worker_ already, in which case this join is the second one.
    ~AutosaveWorkerTest() override {
        commands_.reset();
        replies_.reset();
        worker_.join();
    }

    void set_time(LocalDateTime time) {
        std::lock_guard lock(mutex_);
        time_ = time;
    }
    enum class Disk { Healthy, DevFull, FillsAfterFourBytes };
    // The disk under the logs that the worker opens from now on.
    void set_disk(Disk disk) {
        std::lock_guard lock(mutex_);
        disk_ = disk;
    }

    // A fatal gtest assertion returns from the function it stands in, which therefore has to
    // return void. It ends this helper and not the calling test.
    void send(AutosaveCommand command) { ASSERT_EQ(commands_.send(command), SendStatus::Sent); }

    AutosaveReply next_reply() {
        AutosaveReply reply;
        const auto status = replies_.recv_for(std::chrono::seconds(20), reply);
        if (status != RecvStatus::Received) {
            ADD_FAILURE() << "no reply";
            return AutosaveFinished{std::string("no reply")};
        }
        return reply;
    }

    // Sends the command and gives its replies up to and including the one that ends it.
    std::vector<AutosaveReply> exchange(AutosaveCommand command) {
        send(std::move(command));
        std::vector<AutosaveReply> replies;
        for (;;) {
            replies.push_back(next_reply());
            if (!std::holds_alternative<AutosaveOpened>(replies.back())) {
                return replies;
            }
            // A rotation's Opened is followed by the write's own reply; a Start ends with it.
            if (last_was_start_) {
                return replies;
            }
        }
    }

    // Raises last_was_start_ just for this exchange, so that Opened counts as the final reply. If
    // the flag stayed set, a later write that rotates would return after its Opened, and its
    // Progress would be taken for the next command's reply.
    std::vector<AutosaveReply> start(std::filesystem::path base, std::uint64_t limit_mb = 25,
                                     std::uint32_t number = 0) {
        last_was_start_ = true;
        auto replies = exchange(AutosaveStart{AutosaveSettings{std::move(base), limit_mb, number}});
        last_was_start_ = false;
        return replies;
    }

    std::vector<AutosaveReply> write(std::string payload, std::uint64_t id) {
        return exchange(AutosaveWrite{std::move(payload), id});
    }

    // Declared first and so destroyed last, after the channel ends and the worker handle.
    TempFolder folder;
    Sender<AutosaveCommand> commands_;
    Receiver<AutosaveReply> replies_;
    WorkerHandle<void> worker_;

  private:
    // Guards time_ and disk_, which the test thread writes and the opener reads on the worker
    // thread. last_was_start_ needs no lock, since the opener does not touch it.
    std::mutex mutex_;
    LocalDateTime time_ = kFirstStart;
    Disk disk_ = Disk::Healthy;
    bool last_was_start_ = false;
};

// Wraps each argument in the reply variant, so that an expected list of mixed reply types can be
// compared with the result of exchange in one EXPECT_EQ, order and length included.
template <class... R>
std::vector<AutosaveReply> replies_of(R... replies) {
    return std::vector<AutosaveReply>{AutosaveReply(std::move(replies))...};
}

// A failure carries the refused command back whole, so the expected value needs the command
// itself. `confirmed` is the number of its bytes that were written before the failure.
AutosaveReply failed(AutosaveCommand command, std::string error, std::uint64_t confirmed,
                     AutosaveFailureKind kind) {
    return AutosaveFailed{std::move(command), std::move(error), confirmed, kind};
}

// The refused write comes back with its payload and id, zero bytes confirmed, and no file is
// created for it.
TEST_F(AutosaveWorkerTest, WritesBeforeStartAreRefusedAndComeBack) {
    const AutosaveWrite line{"[10:00:00.000] [INF] boot\n", 4};
    EXPECT_EQ(exchange(line), replies_of(failed(line, "Start autosave before writing", 0,
                                                AutosaveFailureKind::WriteFailed)));
    EXPECT_TRUE(file_names(folder.path()).empty());
}

TEST_F(AutosaveWorkerTest, FirstLogAndRotationsAreNamedByTimeAndNumber) {
    const auto base = folder / "logs" / "Morvel.log";
    // The second value in Opened is the number for the next log, not for this one. Number 0 leaves
    // the name without a suffix and gives 1; the rotation to _001 then gives 2.
    EXPECT_EQ(start(base, 1),
              replies_of(AutosaveOpened{folder / "logs" / "Morvel_2025-05-02_14-03-07.log", 1}));

    // A file may end exactly at the limit: 1,048,000 + 576 bytes stay in the first file.
    const std::string big(1'048'000, 'a');
    const std::string rest(575, 'b');
    // Progress holds the write's id, the bytes of this payload and the bytes now in the current
    // file. The third value starts again after a rotation: 1,048,576 here at its highest, then 2
    // for "c\n" in the new file.
    EXPECT_EQ(write(big, 1), replies_of(AutosaveProgress{1, 1'048'000, 1'048'000}));
    EXPECT_EQ(write(rest + "\n", 2), replies_of(AutosaveProgress{2, 576, 1'048'576}));

    // The next payload rotates first, whatever the time; the number counts on.
    set_time(kLater);
    // The first file is exactly full, so these 2 bytes would make 1,048,578 and go over the limit.
    // The new time shows up in the name because the clock is read when a file is opened.
    EXPECT_EQ(write("c\n", 3),
              replies_of(AutosaveOpened{folder / "logs" / "Morvel_2025-05-02_14-20-00_001.log", 2},
                         AutosaveProgress{3, 2, 2}));
    // A payload longer than the limit goes alone into a fresh file.
    const std::string two_mb(2 * 1'048'576, 'd');
    EXPECT_EQ(write(two_mb, 4),
              replies_of(AutosaveOpened{folder / "logs" / "Morvel_2025-05-02_14-20-00_002.log", 3},
                         AutosaveProgress{4, two_mb.size(), two_mb.size()}));
    // The current file holds 2,097,152 bytes, already past the limit, so even 2 more bytes rotate.
    // The time has not moved since the previous file and the counter alone keeps the two names
    // apart.
    EXPECT_EQ(write("e\n", 5),
              replies_of(AutosaveOpened{folder / "logs" / "Morvel_2025-05-02_14-20-00_003.log", 4},
                         AutosaveProgress{5, 2, 2}));
    EXPECT_EQ(exchange(AutosaveFinalize{}), replies_of(AutosaveFinalizeDone{}));

    EXPECT_EQ(autosave_read_text(folder / "logs" / "Morvel_2025-05-02_14-03-07.log"),
              big + rest + "\n");
    EXPECT_EQ(autosave_read_text(folder / "logs" / "Morvel_2025-05-02_14-20-00_001.log"), "c\n");
    EXPECT_EQ(std::filesystem::file_size(folder / "logs" / "Morvel_2025-05-02_14-20-00_002.log"),
              two_mb.size());
}

// Rotation depends on the file having content. The fresh file is at 0 bytes, so 2,097,152 bytes go
// into it despite the limit of 1,048,576, and no Opened comes before the Progress; rotating would
// just leave an empty file behind.
TEST_F(AutosaveWorkerTest, AnEmptyFileTakesAPayloadLongerThanTheLimit) {
    start(folder / "Morvel.log", 1);
    const std::string two_mb(2 * 1'048'576, 'd');
    EXPECT_EQ(write(two_mb, 1), replies_of(AutosaveProgress{1, two_mb.size(), two_mb.size()}));
    EXPECT_EQ(file_names(folder.path()),
              std::vector<std::string>{"Morvel_2025-05-02_14-03-07.log"});
}

// The opener tries number 0, then 1, finds both names taken and settles on 2, so the next number
// is 3. Reading the older files back proves that they were neither truncated nor appended to.
TEST_F(AutosaveWorkerTest, ATakenNameCountsTheNumberUpAndIsNeverOpened) {
    morvel::testing::write_whole_file(folder / "Morvel_2025-05-02_14-03-07.log", "older");
    morvel::testing::write_whole_file(folder / "Morvel_2025-05-02_14-03-07_001.log", "older 1");
    EXPECT_EQ(start(folder / "Morvel.log"),
              replies_of(AutosaveOpened{folder / "Morvel_2025-05-02_14-03-07_002.log", 3}));
    write("new\n", 1);
    EXPECT_EQ(autosave_read_text(folder / "Morvel_2025-05-02_14-03-07.log"), "older");
    EXPECT_EQ(autosave_read_text(folder / "Morvel_2025-05-02_14-03-07_001.log"), "older 1");
    EXPECT_EQ(autosave_read_text(folder / "Morvel_2025-05-02_14-03-07_002.log"), "new\n");
}

TEST_F(AutosaveWorkerTest, AFullDiskFailsTheWriteAndKeepsRefusingWrites) {
    set_disk(Disk::DevFull);
    start(folder / "Morvel.log");
    const AutosaveWrite line{"lost?\n", 7};
    EXPECT_EQ(exchange(line), replies_of(failed(line, "No space left on device", 0,
                                                AutosaveFailureKind::WriteFailed)));
    // Affects logs opened from now on; the worker still holds the full device. The next write is
    // refused because of the earlier failure, not because of the disk, and it stays refused
    // although a healthy disk is available.
    set_disk(Disk::Healthy);
    const AutosaveWrite next{"next\n", 8};
    EXPECT_EQ(exchange(next),
              replies_of(failed(next, "Autosave requires an explicit restart after failure", 0,
                                AutosaveFailureKind::WriteFailed)));

    // The device cannot be flushed either: the restart fails on the old log and the
    // configuration stays failed.
    const AutosaveStart restart{AutosaveSettings{folder / "Morvel.log", 25, 1}};
    // A restart flushes the log that is still open before it opens a new one. That flush fails
    // here, so the reply is SyncFailed with the Start command inside, and no new log appears in
    // the folder, as the last check confirms.
    auto replies = exchange(restart);
    ASSERT_EQ(replies.size(), 1u);
    const auto* failure = std::get_if<AutosaveFailed>(&replies[0]);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind, AutosaveFailureKind::SyncFailed);
    EXPECT_EQ(failure->command, AutosaveCommand(restart));
    EXPECT_EQ(exchange(next),
              replies_of(failed(next, "Autosave requires an explicit restart after failure", 0,
                                AutosaveFailureKind::WriteFailed)));
    EXPECT_TRUE(file_names(folder.path()).empty());
}

TEST_F(AutosaveWorkerTest, APartlyWrittenPayloadReportsItsPrefixAndARestartRecovers) {
    set_disk(Disk::FillsAfterFourBytes);
    start(folder / "Morvel.log");
    const AutosaveWrite line{"hello\n", 7};
    // Of the 6 bytes in "hello\n" the sink takes 4, so 4 are confirmed. The whole payload still
    // comes back in the failure, which lets the sender tell the written prefix from the rest.
    EXPECT_EQ(exchange(line), replies_of(failed(line, "No space left on device", 4,
                                                AutosaveFailureKind::WriteFailed)));

    // A successful Start clears the failure.
    set_disk(Disk::Healthy);
    // This restart succeeds where the one on the full device fails, because FillingSink accepts a
    // sync. The given number 1 is used as it stands, hence the _001 suffix although no earlier
    // file is on the disk.
    EXPECT_EQ(start(folder / "Morvel.log", 25, 1),
              replies_of(AutosaveOpened{folder / "Morvel_2025-05-02_14-03-07_001.log", 2}));
    EXPECT_EQ(write("next\n", 8), replies_of(AutosaveProgress{8, 5, 5}));
    EXPECT_EQ(autosave_read_text(folder / "Morvel_2025-05-02_14-03-07_001.log"), "next\n");
}

TEST_F(AutosaveWorkerTest, AStartThatCannotOpenKeepsTheFailure) {
    // A regular file where the log's folder should be.
    morvel::testing::write_whole_file(folder / "blocked", "");
    const AutosaveStart blocked{AutosaveSettings{folder / "blocked" / "Morvel.log", 25, 0}};
    auto replies = exchange(blocked);
    ASSERT_EQ(replies.size(), 1u);
    const auto* failure = std::get_if<AutosaveFailed>(&replies[0]);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind, AutosaveFailureKind::FileUnavailable);
    EXPECT_EQ(failure->command, AutosaveCommand(blocked));
    EXPECT_EQ(failure->error, "Not a directory");
    // The failed Start leaves no settings behind: the refusal asks for a Start, as for a worker
    // that was never started, and not for a restart after failure.
    EXPECT_EQ(write("x\n", 1)[0], failed(AutosaveWrite{"x\n", 1}, "Start autosave before writing",
                                         0, AutosaveFailureKind::WriteFailed));
}

TEST_F(AutosaveWorkerTest, SetLimitAppliesFromTheNextWriteAndNeedsNoConfiguration) {
    EXPECT_EQ(exchange(AutosaveSetLimit{1}), replies_of(AutosaveAcknowledged{}));
    // The unconfigured SetLimit changed nothing: the Start's own limit holds.
    start(folder / "Morvel.log", 2);
    write(std::string(1'048'576, 'a'), 1);
    // The total of 1,048,578 is over 1 MB and under the 2 MB from Start. Had the earlier
    // SetLimit(1) been remembered, this write would have rotated and an Opened would come first.
    EXPECT_EQ(write("b\n", 2), replies_of(AutosaveProgress{2, 2, 1'048'578}));
    EXPECT_EQ(exchange(AutosaveSetLimit{1}), replies_of(AutosaveAcknowledged{}));
    // SetLimit does not rotate by itself, even though the file is already 2 bytes over the new
    // limit. The check is made at the next write, which moves "c\n" to a new file.
    EXPECT_EQ(write("c\n", 3),
              replies_of(AutosaveOpened{folder / "Morvel_2025-05-02_14-03-07_001.log", 2},
                         AutosaveProgress{3, 2, 2}));
    // An unlimited limit never rotates.
    EXPECT_EQ(exchange(AutosaveSetLimit{kAutosaveUnlimitedMb}), replies_of(AutosaveAcknowledged{}));
    // The file would reach 2,097,154 bytes, which a limit of 1 or 2 MB would not allow. With the
    // unlimited value there is a single Progress and no Opened.
    EXPECT_EQ(write(std::string(2 * 1'048'576, 'd'), 4),
              replies_of(AutosaveProgress{4, 2 * 1'048'576, 2 * 1'048'576 + 2}));
}

TEST_F(AutosaveWorkerTest, ExportGoldenTextAndTheNameStaysFreeAfterAFailure) {
    // The first payload holds quotes, a backslash and a newline, the characters that JSON must
    // escape. The second id is the largest 64-bit value, which has to come out in full digits;
    // passing it through a double would change it. No Start is sent, so an export needs no open
    // log.
    const std::vector<UnsavedPayload> payloads{
        {{"[10:00:00.000] [INF] say \"hi\"\\\n", 3}, 0},
        {{"41 42 0A\n", 18'446'744'073'709'551'615u}, 4},
    };
    const auto target = folder / "recovery.json";
    EXPECT_EQ(exchange(AutosaveExportUnsaved{target, payloads}),
              replies_of(AutosaveUnsavedExported{target, 2}));
    // The notice is spelled out here in full, so a change to the constant's wording fails this
    // check. The empty export further down uses the constant and so checks the layout around it.
    // The text ends at the brace with no newline.
    EXPECT_EQ(autosave_read_text(target),
              "{\n"
              "  \"notice\": \"Complete unsaved payloads. The original autosave file may already "
              "contain each record's confirmed written prefix; replaying whole records can "
              "duplicate those bytes.\",\n"
              "  \"records\": [\n"
              "    {\n"
              "      \"request\": {\n"
              "        \"id\": 3,\n"
              "        \"payload\": \"[10:00:00.000] [INF] say \\\"hi\\\"\\\\\\n\"\n"
              "      },\n"
              "      \"written_prefix_bytes\": 0\n"
              "    },\n"
              "    {\n"
              "      \"request\": {\n"
              "        \"id\": 18446744073709551615,\n"
              "        \"payload\": \"41 42 0A\\n\"\n"
              "      },\n"
              "      \"written_prefix_bytes\": 4\n"
              "    }\n"
              "  ]\n"
              "}");

    const std::string golden = autosave_read_text(target);

    // Zero payloads: "records" is [].
    const auto empty = folder / "empty.json";
    EXPECT_EQ(exchange(AutosaveExportUnsaved{empty, {}}),
              replies_of(AutosaveUnsavedExported{empty, 0}));
    EXPECT_EQ(autosave_read_text(empty), std::string("{\n  \"notice\": \"") + kUnsavedExportNotice +
                                             "\",\n  \"records\": []\n}");

    // An existing file is never replaced, and no temporary stays behind.
    const AutosaveExportUnsaved onto_existing{target, {payloads[0]}};
    EXPECT_EQ(exchange(onto_existing), replies_of(failed(onto_existing, "File exists", 0,
                                                         AutosaveFailureKind::ExportFailed)));
    EXPECT_EQ(autosave_read_text(target), golden);
    EXPECT_EQ(file_names(folder.path()), (std::vector<std::string>{"empty.json", "recovery.json"}));

    // A folder that cannot be written to leaves nothing under the chosen name.
    const AutosaveExportUnsaved nowhere{folder / "missing" / "out.json", payloads};
    // The missing parent folder is not created for the export. The failure carries the command
    // with the payloads in it, so they can be exported again to another place.
    auto replies = exchange(nowhere);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(std::get<AutosaveFailed>(replies[0]).kind, AutosaveFailureKind::ExportFailed);
    EXPECT_EQ(std::get<AutosaveFailed>(replies[0]).command, AutosaveCommand(nowhere));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST_F(AutosaveWorkerTest, FinalizeClosesTheLogAndForgetsTheSettings) {
    // Finalize is answered in the same way when no log is open, so a sender need not know whether
    // one is.
    EXPECT_EQ(exchange(AutosaveFinalize{}), replies_of(AutosaveFinalizeDone{}));
    start(folder / "Morvel.log");
    write("a\n", 1);
    EXPECT_EQ(exchange(AutosaveFinalize{}), replies_of(AutosaveFinalizeDone{}));
    EXPECT_EQ(write("b\n", 2)[0], failed(AutosaveWrite{"b\n", 2}, "Start autosave before writing",
                                         0, AutosaveFailureKind::WriteFailed));
    EXPECT_EQ(autosave_read_text(folder / "Morvel_2025-05-02_14-03-07.log"), "a\n");
}

TEST_F(AutosaveWorkerTest, ShutdownIsAnsweredAfterTheQueuedWritesAndEndsTheWorker) {
    start(folder / "Morvel.log");
    for (std::uint64_t id = 0; id < 10; ++id) {
        send(AutosaveWrite{"line " + std::to_string(id) + "\n", id});
    }
    send(AutosaveShutdown{});
    std::uint64_t bytes = 0;
    for (std::uint64_t id = 0; id < 10; ++id) {
        bytes += 7;
        EXPECT_EQ(next_reply(), AutosaveReply(AutosaveProgress{id, 7, bytes}));
    }
    EXPECT_EQ(next_reply(), AutosaveReply(AutosaveFinished{}));
    worker_.join();
    AutosaveReply after;
    // Finished is the last reply. Once the worker has ended, its sending end is gone and the
    // channel reports Disconnected instead of timing out.
    EXPECT_EQ(replies_.recv_for(std::chrono::seconds(5), after), RecvStatus::Disconnected);
    EXPECT_EQ(autosave_read_text(folder / "Morvel_2025-05-02_14-03-07.log").size(), 70u);
}

TEST_F(AutosaveWorkerTest, AClosedCommandChannelActsAsShutdown) {
    start(folder / "Morvel.log");
    // Destroys the sole command sender without a Shutdown. The worker still answers with a
    // Finished that carries no error.
    commands_.reset();
    EXPECT_EQ(next_reply(), AutosaveReply(AutosaveFinished{}));
}

// The name is stem, time, optional number and extension. Number 0 adds nothing, others are padded
// to at least three digits and longer ones are kept whole: 12 gives _012, 1234 gives _1234. Stem
// and extension fall back separately, so an unreadable stem becomes "Morvel" and keeps a good
// ".log", while an unreadable extension becomes ".log" and keeps the stem "name".
TEST(AutosaveLogFileName, StemAndExtensionRules) {
    const LocalDateTime t{2025, 5, 2, 14, 3, 7};
    const struct {
        std::filesystem::path base;
        std::uint32_t number;
        const char* name;
    } cases[] = {
        {"/logs/Morvel.log", 0, "Morvel_2025-05-02_14-03-07.log"},
        {"/logs/Morvel.log", 1, "Morvel_2025-05-02_14-03-07_001.log"},
        {"/logs/Morvel.log", 12, "Morvel_2025-05-02_14-03-07_012.log"},
        {"/logs/Morvel.log", 1234, "Morvel_2025-05-02_14-03-07_1234.log"},
        {"/logs/Morvel.log", 4'294'967'295u, "Morvel_2025-05-02_14-03-07_4294967295.log"},
        // No extension, or a name whose only dot is its first character: ".log".
        {"/var/logs", 0, "logs_2025-05-02_14-03-07.log"},
        {"/var/.hidden", 0, ".hidden_2025-05-02_14-03-07.log"},
        {"capture.", 0, "capture_2025-05-02_14-03-07.log"},
        {"/x/session.v2.txt", 3, "session.v2_2025-05-02_14-03-07_003.txt"},
        {"/x/..txt", 0, "._2025-05-02_14-03-07.txt"},
        // Absent, empty or non-UTF-8 parts.
        {"/logs/", 0, "Morvel_2025-05-02_14-03-07.log"},
        {"", 0, "Morvel_2025-05-02_14-03-07.log"},
        {"/x/.txt", 0, ".txt_2025-05-02_14-03-07.log"},
        {"/x/\xff\xfe.log", 0, "Morvel_2025-05-02_14-03-07.log"},
        {"/x/name.\xff", 0, "name_2025-05-02_14-03-07.log"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rotated_log_file_name(c.base, t, c.number), c.name) << c.base;
    }
}

TEST(AutosaveLogFileName, EveryTakenNumberUpToTheLargestIsAnError) {
    TempFolder folder;
    const LocalDateTime t{2025, 5, 2, 14, 3, 7};
    morvel::testing::write_whole_file(folder / "Morvel_2025-05-02_14-03-07_4294967295.log", "");
    // The search starts at the largest 32-bit number and finds it taken. Counting on would wrap to
    // 0 and reuse a low number, so the result is AlreadyExists.
    auto opened = open_rotated_log_file(folder / "Morvel.log", 4'294'967'295u, [&] { return t; });
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, platform::SystemErrorKind::AlreadyExists);

    auto last = open_rotated_log_file(folder / "Other.log", 4'294'967'295u, [&] { return t; });
    ASSERT_TRUE(last);
    // The next number stays at the maximum instead of wrapping to 0. The log opens, and a later
    // one with the same name would meet the error above.
    EXPECT_EQ(last->next_log_number, 4'294'967'295u);
}

}  // namespace
}  // namespace morvel

namespace morvel {
namespace {

// Counts the calls that reach the disk.
struct DiskCalls {
    std::mutex mutex;
    int writes = 0;
    int syncs = 0;
    int name_syncs = 0;
    bool name_sync_fails = false;
};

class CountingSink final : public LogSink {
  public:
    explicit CountingSink(std::shared_ptr<DiskCalls> calls) : calls_(std::move(calls)) {}
    // Accepts the whole span at once, so a payload costs exactly one call. A short count would
    // make the worker call again for the rest and spoil the write count.
    Result<std::size_t, platform::SystemError> write(std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(calls_->mutex);
        ++calls_->writes;
        return bytes.size();
    }
    Result<void, platform::SystemError> sync() override {
        std::lock_guard lock(calls_->mutex);
        ++calls_->syncs;
        return {};
    }
    Result<void, platform::SystemError> sync_name() override {
        std::lock_guard lock(calls_->mutex);
        // Counted before the failure is decided, so a failed attempt counts too.
        ++calls_->name_syncs;
        if (calls_->name_sync_fails) {
            return err(platform::system_error_from_code(EIO));
        }
        return {};
    }

  private:
    std::shared_ptr<DiskCalls> calls_;
};

// Runs the commands through a worker whose logs are counting sinks; gives every reply.
std::vector<AutosaveReply> run_counted(const std::shared_ptr<DiskCalls>& calls,
                                       std::vector<AutosaveCommand> commands) {
    auto [command_sender, command_receiver] =
        make_channel<AutosaveCommand>(kAutosaveChannelCapacity);
    auto [reply_sender, reply_receiver] = make_channel<AutosaveReply>(kAutosaveChannelCapacity);
    LogOpener opener = [calls](const std::filesystem::path& base,
                               std::uint32_t number) -> Result<OpenedLog, platform::SystemError> {
        return OpenedLog{base, std::make_unique<CountingSink>(calls), number + 1};
    };
    std::thread worker(
        [&, commands = std::move(command_receiver), replies = std::move(reply_sender)]() mutable {
            run_autosave_worker(std::move(commands), std::move(replies), opener);
        });
    for (AutosaveCommand& command : commands) {
        (void)command_sender.send(std::move(command));
    }
    std::vector<AutosaveReply> replies;
    AutosaveReply reply;
    // Ends when the worker drops its sending end after Finished, so the list also shows any reply
    // sent after the expected last one.
    while (reply_receiver.recv_for(std::chrono::seconds(20), reply) == RecvStatus::Received) {
        replies.push_back(std::move(reply));
    }
    worker.join();
    return replies;
}

// The limit is 1,048,576 bytes. Three payloads make 900,000, the fourth would make 1,200,000 and
// so rotates, and the fifth joins it for 600,000. Ten replies come back: three Opened, five
// Progress, one FinalizeDone and one Finished.
TEST(AutosaveWorkerDiskCalls, OneWritePerPayloadAndSyncsOnlyAtTheEdges) {
    auto calls = std::make_shared<DiskCalls>();
    std::vector<AutosaveCommand> commands;
    commands.emplace_back(AutosaveStart{AutosaveSettings{"/logs/M.log", 1, 0}});  // no sync
    for (std::uint64_t id = 0; id < 5; ++id) {
        commands.emplace_back(AutosaveWrite{std::string(300'000, 'x'), id});  // 4th rotates
    }
    commands.emplace_back(AutosaveStart{AutosaveSettings{"/logs/M.log", 1, 0}});  // sync
    commands.emplace_back(AutosaveFinalize{});                                    // sync
    commands.emplace_back(AutosaveShutdown{});  // nothing open: no sync
    const auto replies = run_counted(calls, std::move(commands));
    EXPECT_EQ(replies.size(),
              1u + 5 + 1 + 1 + 1 + 1);  // Opened, Progress ×5 (+ rotation's Opened), …
    std::lock_guard lock(calls->mutex);
    EXPECT_EQ(calls->writes, 5);
    EXPECT_EQ(calls->syncs, 3);  // the rotation, the second Start, the Finalize
    // The folder is synced once for each new file, after its first write: the first file and
    // the rotation's; the second Start's file was never written.
    EXPECT_EQ(calls->name_syncs, 2);
}

// A folder that cannot be synced after a new file's first write: the payload went to the
// file but its name may not survive, so the write fails as a sync and the worker waits for
// a restart.
TEST(AutosaveWorkerDiskCalls, AFailedFolderSyncAfterTheFirstWriteFailsTheWrite) {
    auto calls = std::make_shared<DiskCalls>();
    calls->name_sync_fails = true;
    std::vector<AutosaveCommand> commands;
    commands.emplace_back(AutosaveStart{AutosaveSettings{"/logs/M.log", 1, 0}});
    commands.emplace_back(AutosaveWrite{"first\n", 7});
    commands.emplace_back(AutosaveWrite{"second\n", 8});
    commands.emplace_back(AutosaveShutdown{});
    const auto replies = run_counted(calls, std::move(commands));
    ASSERT_EQ(replies.size(), 4u);  // Opened, Failed, Failed, Finished
    const auto* first = std::get_if<AutosaveFailed>(&replies[1]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, AutosaveFailureKind::SyncFailed);
    EXPECT_EQ(first->confirmed_bytes, 6u);  // every byte reached the file
    ASSERT_NE(std::get_if<AutosaveWrite>(&first->command), nullptr);
    EXPECT_EQ(std::get<AutosaveWrite>(first->command).id, 7u);
    const auto* second = std::get_if<AutosaveFailed>(&replies[2]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->error, kAutosaveRestartRequiredText);
    std::lock_guard lock(calls->mutex);
    // The second payload was refused before it reached the sink. Repeating writes after a failed
    // sync would add data to a log whose state is unknown.
    EXPECT_EQ(calls->writes, 1);
}

}  // namespace
}  // namespace morvel
