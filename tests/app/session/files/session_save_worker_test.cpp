/*
 * Checks the job that writes a session or a text export to disk, and the rules around it. The job
 * borrows records from a shared owner, writes them to a temporary file beside the target, syncs it
 * and then publishes it under the target name, and the owner gives the records back afterwards.
 * Most tests run the job on the test's own thread and swap its write, flush or random step for one
 * that fails or looks into the folder. The last test calls the export filter directly.
 */
#include "app/session/files/session_save_worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/session/monitors/session_open_worker.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using testing::read_whole_file;
using testing::TempFolder;
using testing::write_whole_file;

// The milliseconds are 100 plus the id modulo 900, so they always have three digits: id 1 gives
// 10:15:02.101. The tests that expect exact bytes or offsets count on this fixed width.
std::shared_ptr<const LogRecord> saved_record(std::uint64_t id, LogLevel level, std::string message,
                                              std::string raw = "raw") {
    LogRecord r;
    r.id = id;
    r.set_timestamp("10:15:02." + std::to_string(100 + id % 900));
    r.level = level;
    r.set_message(std::move(message));
    r.set_raw(std::move(raw));
    return std::make_shared<const LogRecord>(std::move(r));
}

// Builds varied records for the round trip. Ids run 10, 13, 16 and so on, so a reader that
// numbered records by position would be caught.
SessionRecordList many_records(std::size_t count) {
    SessionRecordList out;
    for (std::size_t i = 0; i < count; ++i) {
        LogRecord r;
        r.id = 10 + 3 * i;
        r.set_timestamp("12:00:00." + std::to_string(i % 1000));
        r.level = kLogLevels[i % kLogLevels.size()];
        // Two records of every three have no tag, so both a missing tag and a present one must
        // survive the file.
        if (i % 3 == 0) {
            r.set_tag("tag" + std::to_string(i % 7));
        }
        // Every fifth message holds quotes, a tab and a two-byte UTF-8 letter, which the writer
        // must escape or keep intact.
        r.set_message("message " + std::to_string(i) + (i % 5 == 0 ? " \"quoted\"\t\xC3\xA9" : ""));
        r.set_raw("[" + std::string(r.timestamp()) + "] " + std::string(r.message()));
        out.push_back(std::make_shared<const LogRecord>(std::move(r)));
    }
    return out;
}

// Lists hidden names too, so a leftover temporary shows up. The names are sorted because a
// directory iterator gives them in no fixed order.
std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string text_of(const std::filesystem::path& path) {
    const auto bytes = read_whole_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs a job on this thread and gives its reply.
SessionSaveReply run_job(const std::filesystem::path& target, SessionSaveMode mode,
                         std::shared_ptr<SessionRecordOwner> owner, SessionSaveSystem system = {}) {
    // Room for one reply lets the job send it on this same thread with nobody waiting; with no
    // room, a blocking send would never return.
    auto [sender, receiver] = make_channel<SessionSaveReply>(1);
    // Has to be read before the job is built, because the mode is moved into it.
    const bool is_session = std::holds_alternative<SaveSession>(mode);
    write_session_file(
        SessionSaveJob{std::move(sender), target, std::move(mode), owner, is_session, system});
    auto reply = receiver.try_recv();
    EXPECT_TRUE(reply.has_value());
    // With no reply the caller gets a text that no test expects, so it fails on a comparison and
    // not on an empty optional.
    return reply.value_or(SessionSaveReply{"no reply", is_session});
}

platform::SystemError disk_full() {
    return platform::SystemError{platform::SystemErrorKind::Other, 28, "No space left on device"};
}

TEST(SessionSaveWorker, ThousandRecordsSaveAndOpenEqualThroughTheirThreads) {
    TempFolder folder;
    const auto target = folder / "session.morvel";
    // The list is const, so the owner gets a copy and the test keeps its own to compare with at
    // the end.
    const SessionRecordList records = many_records(1000);
    SourceNotes notes;
    notes.recovery = RecoveryOutcome::Truncated;
    notes.mixed_with_capture = true;
    auto owner = make_session_record_owner(records);

    auto save = start_session_save_worker(target, SaveSession{notes}, owner);
    ASSERT_TRUE(save.ok()) << save.error();
    SessionSaveReply saved;
    // The reply has to come first: only after it is the worker done with the records, so they can
    // be taken back.
    ASSERT_EQ(save->answer.recv(saved), RecvStatus::Received);
    EXPECT_EQ(saved.error, std::nullopt);
    EXPECT_TRUE(saved.is_session);
    EXPECT_EQ(take_saved_records(owner).size(), 1000u);
    EXPECT_EQ(take_saved_records(owner).size(), 0u);  // already taken back
    // The target alone is left; the temporary is gone once the save has been published.
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"session.morvel"});

    auto open = start_session_open_worker(target);
    ASSERT_TRUE(open.ok()) << open.error();
    SessionOpenReply opened;
    ASSERT_EQ(open->answer.recv(opened), RecvStatus::Received);
    // The streamed text is only evaluated when the check fails, and then the reply does hold the
    // error string, so the get cannot throw.
    ASSERT_TRUE(std::holds_alternative<OpenedSession>(opened)) << std::get<std::string>(opened);
    const OpenedSession& session = std::get<OpenedSession>(opened);
    EXPECT_EQ(session.notes, notes);
    ASSERT_EQ(session.records.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Compares the records themselves, not the pointers, which differ after a reload. The
        // index tells which of the thousand went wrong.
        ASSERT_EQ(*session.records[i], *records[i]) << i;
    }
}

TEST(SessionSaveWorker, ClearNotesWriteTheVersionOneHeaderOnly) {
    TempFolder folder;
    const auto target = folder / "empty.morvel";
    auto reply = run_job(target, SaveSession{}, make_session_record_owner({}));
    EXPECT_EQ(reply.error, std::nullopt);
    // Eight letters and four more bytes make 12. The length is given because the literal holds
    // zero bytes, where a plain string would end.
    EXPECT_EQ(text_of(target), std::string("MORVELSG\x01\x00\x00\x00", 12));
}

// Every failure leaves the folder as it was: no target, or the existing one untouched, and no
// temporary.
TEST(SessionSaveWorker, FailuresLeaveNoTemporaryAndNoTarget) {
    struct Case {
        const char* name;
        SessionSaveMode mode;
        SessionRecordList records;
        SessionSaveSystem system;
        std::string error;
    };
    // Fails at the very first write, so a session stops with 0 bytes written.
    SessionSaveSystem failing_write;
    failing_write.write = [](platform::File&, std::span<const std::uint8_t>) {
        return Result<void, platform::SystemError>(err(disk_full()));
    };
    SessionSaveSystem failing_second_write;
    // The count lives inside the lambda, and copying the system copies it, so the job starts from
    // 0. The first write is the 12-byte header and passes; the second, the first frame's length,
    // fails, and the error therefore names byte 12.
    failing_second_write.write = [calls = 0](platform::File& f,
                                             std::span<const std::uint8_t> b) mutable {
        if (++calls == 2) {
            return Result<void, platform::SystemError>(err(disk_full()));
        }
        return f.write_all(b);
    };
    // All the bytes get written here and only the sync fails, which must still count as a failed
    // save.
    SessionSaveSystem failing_flush;
    failing_flush.flush = [](platform::File&) {
        return Result<void, platform::SystemError>(err(disk_full()));
    };
    // Without random bytes there is no temporary name, so the job fails before it has created
    // anything.
    SessionSaveSystem failing_random;
    failing_random.random = [](std::span<std::uint8_t>) {
        return Result<void, platform::SystemError>(err(platform::SystemError{
            platform::SystemErrorKind::Other, 38, "Function not implemented"}));
    };
    const SessionRecordList two = {saved_record(1, LogLevel::Info, "a"),
                                   saved_record(2, LogLevel::Info, "b")};
    // The second message alone is 1,048,576 bytes, before its quotes and the other fields are
    // added. The first record is small, so the failure comes after a complete frame.
    const SessionRecordList oversized = {
        saved_record(1, LogLevel::Info, "a"),
        saved_record(2, LogLevel::Info, std::string(1048576, 'x'))};
    // Works out where the second frame would begin: 12 bytes of header, 8 that a frame adds to its
    // JSON, and 87 of JSON for record 1 make 107. The refused record must not move that count.
    const std::string second_frame =
        std::to_string(12 + 8 +
                       std::string("{\"id\":1,\"timestamp\":\"10:15:02.101\",\"level\":\"Info\","
                                   "\"tag\":null,\"message\":\"a\",\"raw\":\"raw\"}")
                           .size());
    // Each row pairs a failing step with the exact text the user gets. The export row fails in its
    // flush although it is the write that is replaced: its two short lines stay in the buffer
    // until the end.
    const std::vector<Case> cases = {
        {"header write", SaveSession{}, two, failing_write,
         "Session error after byte 0: No space left on device."},
        {"length of the first frame", SaveSession{}, two, failing_second_write,
         "Session error after byte 12: No space left on device."},
        {"oversized record",
         SaveSession{},
         oversized,
         {},
         "Session error after byte " + second_frame + ": Length."},
        {"flush", SaveSession{}, two, failing_flush,
         "Final file sync failed: No space left on device."},
        {"random source", SaveSession{}, two, failing_random,
         "Could not create temporary output: Function not implemented."},
        {"export flush", ExportText{}, two, failing_write,
         "Export flush failed: No space left on device."},
    };
    // Each case gets a new folder, so anything found in it afterwards was left by that case.
    for (const Case& c : cases) {
        TempFolder folder;
        auto reply =
            run_job(folder / "out.morvel", c.mode, make_session_record_owner(c.records), c.system);
        EXPECT_EQ(reply.error, c.error) << c.name;
        EXPECT_TRUE(folder_names(folder.path()).empty()) << c.name;
    }
}

TEST(SessionSaveWorker, ExportWriteFailuresNameTheLineOrTheSeparator) {
    // Lines longer than the buffer go straight to the file: the first line's write fails, or,
    // when only the second write fails, the separator's (which flushes the buffered line).
    const std::string long_text(9000, 'x');
    const SessionRecordList records = {saved_record(1, LogLevel::Info, long_text),
                                       saved_record(2, LogLevel::Info, "short")};
    struct Case {
        int failing_call;
        std::string error;
    };
    for (const Case& c : {Case{1, "Export write failed: No space left on device."},
                          Case{2, "Export flush failed: No space left on device."}}) {
        SessionSaveSystem system;
        // The count starts again at 0 in each round of the loop, and every call but the chosen one
        // really writes. So the second round has the long line already on disk when it fails, and
        // the temporary must still go.
        system.write = [calls = 0, n = c.failing_call](platform::File& f,
                                                       std::span<const std::uint8_t> b) mutable {
            if (++calls == n) {
                return Result<void, platform::SystemError>(err(disk_full()));
            }
            return f.write_all(b);
        };
        TempFolder folder;
        auto reply =
            run_job(folder / "out.txt", ExportText{}, make_session_record_owner(records), system);
        EXPECT_EQ(reply.error, c.error);
        EXPECT_TRUE(folder_names(folder.path()).empty());
    }

    // Two lines that fill the buffer to the byte (8,000 and 191 bytes with their separator):
    // the next separator's write flushes it, and its failure is the system's text alone.
    const SessionRecordList short_then_long = {
        saved_record(1, LogLevel::Info, std::string(7979, 'y')),
        saved_record(2, LogLevel::Info, std::string(170, 'z')),
        saved_record(3, LogLevel::Info, "after")};
    // The time and level before each message take 21 bytes. The first line is 21 + 7979 = 8000,
    // its line feed adds 1, and the second line is 21 + 170 = 191, which makes 8192. A message one
    // byte shorter would leave room for the next line feed and move the failure elsewhere.
    SessionSaveSystem system;
    system.write = [](platform::File&, std::span<const std::uint8_t>) {
        return Result<void, platform::SystemError>(err(disk_full()));
    };
    TempFolder folder;
    auto reply = run_job(folder / "out.txt", ExportText{},
                         make_session_record_owner(short_then_long), system);
    EXPECT_EQ(reply.error, "No space left on device.");
    EXPECT_TRUE(folder_names(folder.path()).empty());
}

TEST(SessionSaveWorker, AnExistingTargetIsNeverTouched) {
    TempFolder folder;
    const auto target = folder / "taken.morvel";
    write_whole_file(target, "keep me");
    // Both modes must refuse a taken name, and the folder listing shows that neither leaves a
    // temporary beside it.
    for (SessionSaveMode mode : {SessionSaveMode(SaveSession{}), SessionSaveMode(ExportText{})}) {
        auto reply = run_job(target, mode,
                             make_session_record_owner({saved_record(1, LogLevel::Info, "a")}));
        EXPECT_EQ(reply.error, "The output file already exists. Choose a new filename.");
        EXPECT_EQ(text_of(target), "keep me");
        EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"taken.morvel"});
    }
    // A dangling link under the name counts as taken too.
    std::filesystem::create_symlink(folder / "nowhere", folder / "link.morvel");
    // Following the link would find nothing there and take the name as free, so the check has to
    // look at the link itself.
    auto reply = run_job(folder / "link.morvel", SaveSession{}, make_session_record_owner({}));
    EXPECT_EQ(reply.error, "The output file already exists. Choose a new filename.");
}

// The check at the start finds the name free, so only the publish step can notice the other file.
// It must fail then and not replace it.
TEST(SessionSaveWorker, ATargetCreatedWhileTheJobRunsMakesThePublishFail) {
    TempFolder folder;
    const auto target = folder / "race.morvel";
    SessionSaveSystem system;
    std::vector<std::string> names_during_job;
    // The flush runs after the data is written and before the publish, which makes it the place to
    // slip in a rival file. The folder is listed first, so the list holds the temporary alone.
    system.flush = [&](platform::File& file) {
        names_during_job = folder_names(folder.path());
        write_whole_file(target, "someone else's");
        return file.sync_all();
    };
    auto reply = run_job(target, SaveSession{},
                         make_session_record_owner({saved_record(1, LogLevel::Info, "a")}), system);
    EXPECT_EQ(reply.error, "Could not publish new file: File exists.");
    EXPECT_EQ(text_of(target), "someone else's");
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"race.morvel"});

    // The temporary that was there: ".morvel-", six letters or digits, ".part".
    ASSERT_EQ(names_during_job.size(), 1u);
    const std::string& name = names_during_job[0];
    // 8 characters of prefix, 6 random ones and 5 of suffix make 19, which is also why the suffix
    // starts at 14 below.
    ASSERT_EQ(name.size(), 19u) << name;
    EXPECT_EQ(name.substr(0, 8), ".morvel-");
    EXPECT_EQ(name.substr(14), ".part");
    for (char c : name.substr(8, 6)) {
        // The cast matters because isalnum is undefined for a negative char.
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    }
}

TEST(SessionSaveWorker, ATakenTemporaryNameIsRetriedWithAFreshOne) {
    TempFolder folder;
    std::vector<std::string> seen;
    SessionSaveSystem system;
    // Fills each draw with one repeated value: the first with 0, which names AAAAAA, the second
    // with 1, which names BBBBBB. The name of every attempt is thus known beforehand.
    system.random = [draw = 0](std::span<std::uint8_t> out) mutable {
        std::fill(out.begin(), out.end(), static_cast<std::uint8_t>(draw++));
        return Result<void, platform::SystemError>();
    };
    // Looks into the folder while the temporary still exists; after the publish its name would be
    // gone.
    system.flush = [&](platform::File& file) {
        seen = folder_names(folder.path());
        return file.sync_all();
    };
    write_whole_file(folder / ".morvel-AAAAAA.part", "");  // what the first draw names
    auto reply = run_job(folder / "t.txt", ExportText{}, make_session_record_owner({}), system);
    EXPECT_EQ(reply.error, std::nullopt);
    EXPECT_EQ(seen, (std::vector<std::string>{".morvel-AAAAAA.part", ".morvel-BBBBBB.part"}));
    // The file that held the first name belongs to somebody else, so the job's cleanup must leave
    // it alone.
    EXPECT_EQ(folder_names(folder.path()),
              (std::vector<std::string>{".morvel-AAAAAA.part", "t.txt"}));
}

TEST(SessionSaveWorker, TargetChecksThatFailNameTheirStep) {
    TempFolder folder;
    write_whole_file(folder / "plain", "");
    // A plain file stands where the folder should be, so already the look at the target name
    // fails, and the error names that step.
    auto not_a_folder =
        run_job(folder / "plain" / "x.morvel", SaveSession{}, make_session_record_owner({}));
    EXPECT_EQ(not_a_folder.error, "Could not check output filename: Not a directory.");
    // In a missing folder the target name simply counts as free, so the failure comes one step
    // later, when the temporary is created.
    auto missing_folder =
        run_job(folder / "gone" / "x.morvel", SaveSession{}, make_session_record_owner({}));
    EXPECT_EQ(missing_folder.error,
              "Could not create temporary output: No such file or directory.");
}

TEST(SessionSaveWorker, LentRecordsThatAreGoneOrPoisonedEndTheJob) {
    TempFolder folder;
    auto taken = make_session_record_owner({saved_record(1, LogLevel::Info, "a")});
    // Both handles share one owner, so taking the records through this one empties it for the job
    // as well.
    auto kept = taken;
    EXPECT_EQ(take_saved_records(std::move(kept)).size(), 1u);
    auto lost = run_job(folder / "a.morvel", SaveSession{}, taken);
    EXPECT_EQ(lost.error, "Session save lost its record ownership.");

    auto poisoned = make_session_record_owner({saved_record(1, LogLevel::Info, "a")});
    // The exception leaves the block while the lock is held, and unwinding through it marks the
    // owner as poisoned. Thrown after the lock's release, it would have no such effect.
    try {
        auto lock = poisoned->lock();
        throw std::runtime_error("holder died");
    } catch (const std::runtime_error&) {
    }
    auto refused = run_job(folder / "b.morvel", SaveSession{}, poisoned);
    EXPECT_EQ(refused.error, "Session save ownership lock was poisoned.");
    EXPECT_TRUE(refused.is_session);
    // The records still come back.
    EXPECT_EQ(take_saved_records(poisoned).size(), 1u);
    // Covers both refused jobs: neither the lost nor the poisoned records left a target or a
    // temporary.
    EXPECT_TRUE(folder_names(folder.path()).empty());
}

TEST(SessionSaveWorker, ExportWritesTheFilteredLinesJoinedByLineFeeds) {
    TempFolder folder;
    const SessionRecordList records = {
        saved_record(1, LogLevel::Warn, "low battery"),
        saved_record(2, LogLevel::Debug, "tick"),
        saved_record(3, LogLevel::Error, "boom"),
    };
    // The default filter lets every line through. Line feeds stand between lines only, so the last
    // one has none after it.
    ExportText all;
    auto reply = run_job(folder / "all.txt", all, make_session_record_owner(records));
    EXPECT_EQ(reply.error, std::nullopt);
    EXPECT_FALSE(reply.is_session);
    EXPECT_EQ(text_of(folder / "all.txt"),
              "[10:15:02.101] [WRN] low battery\n[10:15:02.102] [DBG] tick\n"
              "[10:15:02.103] [ERR] boom");

    // No line passes this filter, yet that is no error: the job succeeds and publishes a file of
    // zero bytes.
    ExportText none;
    none.filter.query = "";
    none.filter.text_mode = 1;
    reply = run_job(folder / "none.txt", none, make_session_record_owner(records));
    EXPECT_EQ(reply.error, std::nullopt);
    EXPECT_EQ(text_of(folder / "none.txt"), "");
}

TEST(TextExportFilter, LevelsThenText) {
    struct Case {
        const char* name;
        LogLevel level;
        std::string message;
        std::string raw;
        TextExportFilter filter;
        bool passes;
    };
    // Takes the mode before the level switches so that rows can leave the switches out; the filter
    // itself has the mode last.
    auto f = [](std::string query, std::uint8_t mode, bool info = true, bool warn = true,
                bool error = true) {
        return TextExportFilter{std::move(query), info, warn, error, mode};
    };
    // Levels are judged first, and only info, warn and error have a switch; a hidden level stays
    // out even when its text matches. Then mode 0 ignores the query, mode 1 keeps the lines that
    // contain it and mode 2 keeps the others. Message and raw text are both searched without
    // regard to case, so in mode 2 a match in either one drops the line: "err" in raw "ERR" is
    // enough.
    const std::vector<Case> cases = {
        {"no filter", LogLevel::Info, "m", "r", f("", 0), true},
        {"warn hidden whatever its text", LogLevel::Warn, "err", "err", f("err", 1, true, false),
         false},
        {"info hidden", LogLevel::Info, "m", "r", f("", 0, false), false},
        {"error hidden", LogLevel::Error, "m", "r", f("", 0, true, true, false), false},
        {"debug always passes the levels", LogLevel::Debug, "m", "r", f("", 0, false, false, false),
         true},
        {"verbose always passes the levels", LogLevel::Verbose, "m", "r",
         f("", 0, false, false, false), true},
        {"log always passes the levels", LogLevel::Log, "m", "r", f("", 0, false, false, false),
         true},
        {"empty query keeps nothing", LogLevel::Info, "m", "r", f("", 1), false},
        {"empty query drops everything", LogLevel::Info, "m", "r", f("", 2), false},
        {"match in raw, any case", LogLevel::Info, "m", "an ERROR here", f("err", 1), true},
        {"match in message", LogLevel::Info, "Errno 5", "r", f("err", 1), true},
        {"no match kept out", LogLevel::Info, "m", "r", f("err", 1), false},
        {"mode 2 keeps lines without the query", LogLevel::Info, "ok", "fine", f("err", 2), true},
        {"mode 2 drops a match in raw", LogLevel::Info, "ok", "ERR", f("err", 2), false},
        {"mode 2 drops a match in message", LogLevel::Info, "eRr", "fine", f("err", 2), false},
        {"unicode lower case", LogLevel::Info, "\xC3\x84RGER", "r", f("\xC3\xA4rger", 1), true},
        {"mode 0 ignores a stale query", LogLevel::Info, "m", "r", f("err", 0), true},
    };
    for (const Case& c : cases) {
        // Only the level, the message and the raw text are set, as the filter's verdict is
        // expected to rest on these.
        LogRecord r;
        r.level = c.level;
        r.set_message(c.message);
        r.set_raw(c.raw);
        EXPECT_EQ(text_export_passes(r, c.filter), c.passes) << c.name;
    }
}

}  // namespace
}  // namespace morvel
