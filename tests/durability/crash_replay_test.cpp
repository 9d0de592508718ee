// Crash-state replay of the capture journal, the preferences save, the session save and the
// autosave rotation (the harness is replay_harness.hpp): a journal keeps every block the writer
// reported flushed, a replaced preferences file is the old document or the new one, a saved
// session is absent or whole (and present once the save was reported done), an autosave log
// keeps what its rotation flushed, and no temporary stands under a name the operator sees.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "app/capture/capture_port_settings.hpp"
#include "app/capture/capture_test_rig.hpp"
#include "app/preferences/preferences_defaults.hpp"
#include "app/preferences/preferences_worker.hpp"
#include "app/session/autosave/autosave_worker.hpp"
#include "app/session/files/session_save_worker.hpp"
#include "app/session/monitors/session_open_worker.hpp"
#include "domain/journal/journal_reader.hpp"
#include "domain/journal/journal_writer.hpp"
#include "domain/journal/raw_recovery.hpp"
#include "durability/replay_harness.hpp"
#include "platform/file.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"

namespace morvel::durability {
namespace {

using namespace std::chrono_literals;

// The device's blocks: lines of different lengths, so a lost or misplaced block shows.
constexpr int kDeviceBlocks = 12;
std::string device_block(int i) {
    return "block " + std::to_string(i + 1) + " " +
           std::string(static_cast<std::size_t>(7 * i % 40 + 1), static_cast<char>('a' + i)) + "\n";
}
std::string device_stream() {
    std::string all;
    for (int i = 0; i < kDeviceBlocks; ++i) {
        all += device_block(i);
    }
    return all;
}

// A capture of a pseudo-terminal device into folder/captures. An observer thread marks every
// committed position the journal status reports ("flushed <blocks> <bytes>"); with the shim's
// sync handshake it always looks once more before a sync takes effect.
int child_capture(const fs::path& folder) {
    const TraceHooks hooks = trace_hooks();
    testing::PseudoTerminal pty;
    testing::CaptureRig rig("durability");
    auto port =
        platform::open_serial_port(pty.path(), capture_port_settings(platform::LineSettings{}));
    if (!port) {
        return 2;
    }
    rig.job.port = std::move(port).value();
    rig.job.clock = &platform::system_clock();
    rig.job.journal = CaptureJournalSettings{folder / "captures", kCaptureJournalQuota};

    std::atomic<bool> stop{false};
    std::thread observer([&] {
        Position reported;
        while (!stop) {
            const Position now = snapshot_journal_status(*rig.status).committed_position;
            if (!(now == reported)) {
                reported = now;
                mark("flushed " + std::to_string(now.blocks) + " " + std::to_string(now.bytes));
            }
            hooks.polled();
            std::this_thread::sleep_for(100us);
        }
    });
    auto reader = spawn_capture_reader(std::move(rig.job));
    if (!reader) {
        stop = true;
        observer.join();
        return 3;
    }
    std::uint64_t sent = 0;
    int status = 0;
    for (int i = 0; i < kDeviceBlocks && status == 0; ++i) {
        const std::string block = device_block(i);
        pty.device_write(block);
        sent += block.size();
        // One block at a time: the next is written once this one was journaled.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (snapshot_journal_status(*rig.status).committed_position.bytes < sent) {
            if (std::chrono::steady_clock::now() > deadline) {
                status = 4;
                break;
            }
            std::this_thread::sleep_for(200us);
        }
        rig.drain();
    }
    rig.stop_flag->request_stop();
    reader->join();
    stop = true;
    observer.join();
    return status;
}

Preferences edited_preferences(std::string name) {
    Preferences p = default_preferences()->preferences;
    p.display_name = std::move(name);
    p.device_profiles = {DeviceProfile{"dev", "Board", "ESP", "COM3", {{"Reset", "reset"}}}};
    return p;
}

// The configuration folder of the first-ever save, which does not exist before it.
const fs::path kNewConfigFolder = fs::path("Morvel") / "config";

// Saves an edited document over the preferences.json in `config` (loaded first), or as the
// first one there; marks "saved" and the bytes.
int save_edited_preferences(const fs::path& config) {
    const fs::path path = preferences_file_path(config);
    auto loaded = load_preferences_file({path});
    if (!loaded) {
        return 2;
    }
    auto saved = save_preferences_file({{}, *loaded, edited_preferences("New operator"), path},
                                       system_temporary_file_naming());
    if (!saved || !(*saved)->loaded_bytes) {
        return 3;
    }
    mark("saved " + *(*saved)->loaded_bytes);
    return 0;
}
int child_preferences(const fs::path& folder) {
    return save_edited_preferences(folder);
}
int child_first_preferences(const fs::path& folder) {
    return save_edited_preferences(folder / kNewConfigFolder);
}

constexpr std::size_t kSessionRecords = 20;
SessionRecordList session_records() {
    SessionRecordList out;
    for (std::size_t i = 0; i < kSessionRecords; ++i) {
        const std::string timestamp = "09:30:00." + std::to_string(100 + i);
        const std::string message = "reading " + std::to_string(i) + std::string(i * 13 % 90, '~');
        out.push_back(std::make_shared<const LogRecord>(
            5 + 2 * i, timestamp, kLogLevels[i % kLogLevels.size()], std::nullopt, message,
            "[" + timestamp + "] " + message));
    }
    return out;
}
SourceNotes session_notes() {
    SourceNotes notes;
    notes.recovery = RecoveryOutcome::Truncated;
    notes.mixed_with_capture = true;
    return notes;
}
constexpr char kSessionName[] = "bench run.morvel";

// Runs one job of the save worker's thread to its reply.
std::optional<SessionSaveReply> run_session_save(const fs::path& target, SessionSaveMode mode,
                                                 SessionSaveSystem system = {}) {
    auto owner = make_session_record_owner(session_records());
    auto save = start_session_save_worker(target, std::move(mode), owner, std::move(system));
    if (!save) {
        return std::nullopt;
    }
    SessionSaveReply reply;
    const bool answered = save->answer.recv(reply) == RecvStatus::Received;
    save->thread.join();
    return answered ? std::optional(reply) : std::nullopt;
}

// Saves a session under a new name through the save worker's thread; marks "saved".
int child_session(const fs::path& folder) {
    auto reply = run_session_save(folder / kSessionName, SaveSession{session_notes()});
    if (!reply || reply->error) {
        return 3;
    }
    mark("saved");
    return 0;
}

// Exports the records that pass a level filter as text; marks "saved".
constexpr char kTextExportName[] = "bench run.log";
int child_text_export(const fs::path& folder) {
    TextExportFilter filter;
    filter.show_warn = false;
    auto reply = run_session_save(folder / kTextExportName, ExportText{filter});
    if (!reply || reply->error) {
        return 3;
    }
    mark("saved");
    return 0;
}

// Another program's file that takes the session's name while the session is being written:
// it writes and flushes the file and its folder, then marks "other".
constexpr char kOtherFile[] = "another program's session\n";
void write_other_file(const fs::path& path) {
    platform::File file = platform::create_new_file(path).value();
    (void)file.write_all(
        std::span(reinterpret_cast<const std::uint8_t*>(kOtherFile), sizeof kOtherFile - 1));
    (void)file.sync_all();
    (void)platform::sync_directory(path.parent_path());
    mark("other");
}

// A session save whose name is taken after its check, while its temporary is written: it must
// refuse, remove its temporary and leave the other file as it is. Marks "refused".
int child_session_meets_a_file(const fs::path& folder) {
    const fs::path target = folder / kSessionName;
    SessionSaveSystem system;
    system.flush = [target](platform::File& file) {
        write_other_file(target);
        return file.sync_all();
    };
    auto reply = run_session_save(target, SaveSession{session_notes()}, system);
    if (!reply || !reply->error) {
        return 3;
    }
    mark("refused");
    return 0;
}

// The autosave payloads: the fourth passes the 1 MB limit and rotates into a second file.
constexpr int kAutosavePayloads = 4;
std::string autosave_payload(int i) {
    return std::string(300'000, static_cast<char>('A' + i)) + "\n";
}

// Writes four payloads through the autosave worker with a 1 MB limit into a folder "logs" that
// it makes, then finalizes. Marks "opened logs/<name>" for every log file it reports opened,
// and "finalized".
int child_autosave(const fs::path& folder) {
    auto [commands_tx, commands_rx] = make_channel<AutosaveCommand>(kAutosaveChannelCapacity);
    auto [replies_tx, replies_rx] = make_channel<AutosaveReply>(kAutosaveChannelCapacity);
    const LogOpener opener = [](const fs::path& base, std::uint32_t number) {
        return open_rotated_log_file(base, number);
    };
    std::thread worker(
        [&, commands = std::move(commands_rx), replies = std::move(replies_tx)]() mutable {
            run_autosave_worker(std::move(commands), std::move(replies), opener);
        });
    auto expect = [&](auto done) {
        for (;;) {
            AutosaveReply reply;
            if (replies_rx.recv(reply) != RecvStatus::Received) {
                return false;
            }
            if (auto* opened = std::get_if<AutosaveOpened>(&reply)) {
                mark("opened logs/" + opened->path.filename().string());
            }
            if (std::holds_alternative<AutosaveFailed>(reply)) {
                return false;
            }
            if (done(reply)) {
                return true;
            }
        }
    };
    int status = 0;
    (void)commands_tx.send(AutosaveStart{AutosaveSettings{folder / "logs" / "device.log", 1, 0}});
    if (!expect([](const AutosaveReply& r) { return std::holds_alternative<AutosaveOpened>(r); })) {
        status = 2;
    }
    for (int i = 0; i < kAutosavePayloads && status == 0; ++i) {
        (void)commands_tx.send(
            AutosaveWrite{autosave_payload(i), static_cast<std::uint64_t>(i + 1)});
        if (!expect([](const AutosaveReply& r) {
                return std::holds_alternative<AutosaveProgress>(r);
            })) {
            status = 3;
        }
    }
    (void)commands_tx.send(AutosaveFinalize{});
    if (status == 0 && expect([](const AutosaveReply& r) {
            return std::holds_alternative<AutosaveFinalizeDone>(r);
        })) {
        mark("finalized");
    }
    (void)commands_tx.send(AutosaveShutdown{});
    worker.join();
    return status;
}

[[maybe_unused]] const bool kCrashChildren =
    register_traced_child("capture", child_capture) &&
    register_traced_child("preferences", child_preferences) &&
    register_traced_child("first-preferences", child_first_preferences) &&
    register_traced_child("session", child_session) &&
    register_traced_child("text-export", child_text_export) &&
    register_traced_child("session-meets-a-file", child_session_meets_a_file) &&
    register_traced_child("autosave", child_autosave);

// The block whose bytes end at `end` in the device's stream, in words.
std::string block_named(std::uint64_t blocks, std::uint64_t bytes) {
    std::string text = device_stream().substr(0, bytes);
    std::string last = lines_of(text).empty() ? "" : lines_of(text).back();
    return "block " + std::to_string(blocks) + " (\"" + last + "\", stream bytes up to " +
           std::to_string(bytes) + ")";
}

TEST(CrashReplay, TheJournalKeepsEveryBlockReportedFlushed) {
    Replay replay;
    // The capture makes its captures folder itself: the folder's name must survive as well.
    TracedRun run = replay.run("capture", true);
    ASSERT_EQ(run.exit_status, 0) << "the traced capture failed";
    ASSERT_FALSE(run.marks().empty()) << "the capture reported no flushed block";

    const std::string stream = device_stream();
    FailureLog log(run.trace);
    auto check = [&](const CrashState& state) {
        Position reported;
        for (const auto& m : state.marks) {
            std::istringstream in(m.substr(8));
            in >> reported.blocks >> reported.bytes;
        }
        std::optional<std::string> journal_name;
        for (const auto& [name, bytes] : state.files) {
            if (name.starts_with("captures/") && name.ends_with(".mvlraw")) {
                journal_name = name;
            }
        }
        const auto gone = [&] {
            if (reported.blocks > 0) {
                log.fail(state, "the journal is gone, though " +
                                    block_named(reported.blocks, reported.bytes) +
                                    " was reported flushed");
            }
        };
        if (!journal_name) {
            gone();
            return;
        }
        StateFolder files(replay.base.path(), state);
        const fs::path journal = files.path / *journal_name;
        // The next capture clears an empty journal and its claim, which hold nothing: no
        // journal stays behind that recovery would offer and then refuse.
        remove_empty_journal_claims(journal.parent_path());
        if (!fs::exists(journal)) {
            gone();
            return;
        }
        if (fs::file_size(journal) == 0 && fs::exists(journal.string() + ".lock")) {
            log.fail(state, "an empty journal and its claim stay behind: " + *journal_name);
            return;
        }

        // The reader: every block it yields is the device's next bytes.
        std::string read;
        Position position;
        bool header_ok = false;
        if (auto file = platform::open_file(journal, platform::FileAccess::Read); file) {
            if (auto reader = read_journal_header(std::move(*file)); reader) {
                header_ok = true;
                for (;;) {
                    auto block = read_journal_frame(*reader);
                    if (!block || !*block) {
                        break;
                    }
                    const std::string data((*block)->data.begin(), (*block)->data.end());
                    if (stream.compare((*block)->raw_offset, data.size(), data) != 0) {
                        log.fail(state, "block " + std::to_string((*block)->sequence) +
                                            " holds bytes the device never sent: \"" + data + "\"");
                        return;
                    }
                    read += data;
                }
                position = reader->position();
            }
        }
        if (position.blocks < reported.blocks || position.bytes < reported.bytes) {
            log.fail(
                state,
                "lost " + block_named(position.blocks + 1, stream.find('\n', position.bytes) + 1) +
                    ": reported flushed up to " + block_named(reported.blocks, reported.bytes) +
                    ", the journal recovers to " + std::to_string(position.blocks) + " blocks, " +
                    std::to_string(position.bytes) + " bytes");
            return;
        }

        // The recovery agrees with the reader.
        RecoveryResult recovered = recover_journal_file(journal);
        if (!header_ok) {
            if (!std::holds_alternative<RecoveryFailure>(recovered)) {
                log.fail(state, "recovery accepted a journal whose header the reader refused");
            }
            return;
        }
        if (auto* failure = std::get_if<RecoveryFailure>(&recovered)) {
            log.fail(state, "recovery failed where the reader read " +
                                std::to_string(position.blocks) + " blocks: " + failure->text);
            return;
        }
        const auto& records = std::get<RecoveredCapture>(recovered).recovered_records;
        std::vector<std::string> raws;
        for (const auto& r : records) {
            raws.emplace_back(r->raw());
        }
        if (raws != lines_of(read)) {
            log.fail(state, "recovery gives " + std::to_string(raws.size()) +
                                " records where the reader's blocks hold " +
                                std::to_string(lines_of(read).size()) + " lines");
        }
    };
    replay.check_states("capture journal", run, check);
}

// A preferences save in `config` (relative to the traced folder): preferences.json is the
// document it replaces (if any) or the new one, whole, and the new one once the save was
// reported; it loads; the program's own clean-up leaves no temporary under a visible name.
void check_preferences_save(Replay& replay, const TracedRun& run, const fs::path& config,
                            const std::optional<std::string>& old_document,
                            const std::string& label) {
    ASSERT_EQ(run.exit_status, 0) << "the traced save failed";
    ASSERT_EQ(run.marks().size(), 1u);
    const std::string new_document = run.marks()[0].substr(6);
    ASSERT_NE(std::optional(new_document), old_document);
    const FilePromise promise{(config / "preferences.json").lexically_normal().string(),
                              old_document, new_document};

    FailureLog log(run.trace);
    auto check = [&](const CrashState& state) {
        check_file_promise(log, state, promise, !state.marks.empty());
        if (!state.files.count(promise.name)) {
            return;
        }
        StateFolder files(replay.base.path(), state);
        const fs::path restored = preferences_file_path(files.path / config);
        if (auto loaded = load_preferences_file({restored}); !loaded) {
            log.fail(state,
                     "preferences.json does not load: " + fmt_preferences_error(loaded.error()));
        }
        // What the program's own clean-up leaves of temporaries from a process that is gone.
        TemporaryFileNaming naming = system_temporary_file_naming();
        naming.process_exists = [](std::uint64_t) { return false; };
        remove_abandoned_preferences_temporaries(restored, naming);
        for (const auto& entry : fs::directory_iterator(restored.parent_path())) {
            const std::string name = entry.path().filename().string();
            if (name != "preferences.json" && name != "preferences.lock" &&
                !name.starts_with(".")) {
                log.fail(state, "a temporary is left under a visible name: " + name);
            }
        }
    };
    replay.check_states(label, run, check);
}

TEST(CrashReplay, APreferencesSaveLeavesTheOldDocumentOrTheNewOneWhole) {
    Replay replay;
    const fs::path path = preferences_file_path(replay.folder);
    // The document a save replaces, written before tracing.
    auto first =
        save_preferences_file({{}, default_preferences(), edited_preferences("Old operator"), path},
                              system_temporary_file_naming());
    ASSERT_TRUE(first.ok());
    const std::string old_document = read_text(path);
    check_preferences_save(replay, replay.run("preferences"), ".", old_document,
                           "preferences save");
}

// The first save makes the configuration folder and its parent; once reported, both names and
// the document last through a power cut.
TEST(CrashReplay, TheFirstPreferencesSaveKeepsItsFoldersAndDocument) {
    Replay replay;
    check_preferences_save(replay, replay.run("first-preferences"), kNewConfigFolder, std::nullopt,
                           "first preferences save");
}

TEST(CrashReplay, ASavedSessionIsAbsentOrWholeAndStaysOnceReported) {
    Replay replay;
    TracedRun run = replay.run("session");
    ASSERT_EQ(run.exit_status, 0) << "the traced session save failed";
    const SessionRecordList records = session_records();

    FailureLog log(run.trace);
    auto check = [&](const CrashState& state) {
        for (const auto& name : unexpected_visible_names(state, {kSessionName})) {
            log.fail(state, "a temporary is left under a visible name: " + name);
        }
        if (!state.files.count(kSessionName)) {
            if (!state.marks.empty()) {
                log.fail(state, std::string("the session file \"") + kSessionName +
                                    "\" is gone after its save was reported done");
            }
            return;
        }
        StateFolder files(replay.base.path(), state);
        auto open = start_session_open_worker(files.path / kSessionName);
        ASSERT_TRUE(open.ok());
        SessionOpenReply opened;
        ASSERT_EQ(open->answer.recv(opened), RecvStatus::Received);
        open->thread.join();
        if (auto* error = std::get_if<std::string>(&opened)) {
            log.fail(state, std::string("the session file \"") + kSessionName + "\" is torn (" +
                                std::to_string(state.files.at(kSessionName).size()) +
                                " bytes) and does not open: " + *error);
            return;
        }
        const OpenedSession& session = std::get<OpenedSession>(opened);
        bool same = session.records.size() == records.size() && session.notes == session_notes();
        for (std::size_t i = 0; same && i < records.size(); ++i) {
            same = *session.records[i] == *records[i];
        }
        if (!same) {
            log.fail(state, std::string("the session file \"") + kSessionName +
                                "\" opens with other records than were saved");
        }
    };
    replay.check_states("session save", run, check);
}

// The filtered text export goes through the same worker and helper: absent or whole, and
// present once reported.
TEST(CrashReplay, ATextExportIsAbsentOrWholeAndStaysOnceReported) {
    check_named_output("text-export", kTextExportName);
}

// A save never replaces a file: when another program takes the name while the session is
// written, that file keeps its bytes in every state once it was flushed, the session's bytes
// never stand under the name, and no temporary is left under a visible one.
TEST(CrashReplay, ASessionSaveThatMeetsAFileLeavesItAsItIs) {
    Replay replay;
    TracedRun run = replay.run("session-meets-a-file");
    ASSERT_EQ(run.exit_status, 0) << "the traced save was not refused";
    const std::string other = kOtherFile;

    FailureLog log(run.trace);
    replay.check_states("session save meeting a file", run, [&](const CrashState& state) {
        for (const auto& name : unexpected_visible_names(state, {kSessionName})) {
            log.fail(state, "a temporary is left under a visible name: " + name);
        }
        const bool flushed = !state.marks.empty();
        auto it = state.files.find(kSessionName);
        if (it == state.files.end()) {
            if (flushed) {
                log.fail(state, "the other program's file is gone");
            }
            return;
        }
        if (it->second == other) {
            return;
        }
        // Before its flush the other file may miss bytes, or read zeros where they go.
        bool partial = !flushed && it->second.size() <= other.size();
        for (std::size_t i = 0; partial && i < it->second.size(); ++i) {
            partial = it->second[i] == other[i] || it->second[i] == '\0';
        }
        if (!partial) {
            log.fail(state, std::string("\"") + kSessionName + "\" holds " +
                                std::to_string(it->second.size()) +
                                " bytes that are not the other program's file");
        }
    });
}

TEST(CrashReplay, AnAutosaveRotationKeepsWhatItFlushed) {
    Replay replay;
    TracedRun run = replay.run("autosave");
    ASSERT_EQ(run.exit_status, 0) << "the traced autosave failed";
    std::vector<std::string> logs;
    for (const auto& m : run.marks()) {
        if (m.starts_with("opened ")) {
            logs.push_back(m.substr(7));
        }
    }
    ASSERT_EQ(logs.size(), 2u) << "the payloads did not rotate into a second file";
    // What each file was given: the first three payloads, then the fourth.
    std::string first, second;
    for (int i = 0; i < kAutosavePayloads; ++i) {
        (i < 3 ? first : second) += autosave_payload(i);
    }
    const std::map<std::string, std::string> given = {{logs[0], first}, {logs[1], second}};

    FailureLog log(run.trace);
    auto check = [&](const CrashState& state) {
        for (const auto& name : unexpected_visible_names(state, {logs[0], logs[1]})) {
            log.fail(state, "an unknown file stands under a visible name: " + name);
        }
        // Flushed: the first file by the rotation (reported by the second "opened"), the
        // second by the finalize.
        std::set<std::string> flushed;
        for (const auto& m : state.marks) {
            if (m == "opened " + logs[1]) {
                flushed.insert(logs[0]);
            }
            if (m == "finalized") {
                flushed.insert(logs[1]);
            }
        }
        for (const auto& [name, bytes] : given) {
            auto it = state.files.find(name);
            // A log's folder is synced after the log's first write, so a flushed log's name
            // stands; before that a crash may lose the name with the bytes.
            if (it == state.files.end()) {
                if (flushed.count(name)) {
                    log.fail(state, "the autosave log " + name + " is gone after it was flushed");
                }
                continue;
            }
            const std::string& on_disk = it->second;
            if (flushed.count(name)) {
                if (on_disk != bytes) {
                    log.fail(state, "the autosave log " + name + " is torn after it was flushed: " +
                                        std::to_string(on_disk.size()) + " of " +
                                        std::to_string(bytes.size()) + " bytes, or other bytes");
                }
                continue;
            }
            // Unflushed appends may be lost, or leave a hole of zeros, but never other bytes.
            bool given_or_hole = on_disk.size() <= bytes.size();
            for (std::size_t i = 0; given_or_hole && i < on_disk.size(); ++i) {
                given_or_hole = on_disk[i] == bytes[i] || on_disk[i] == '\0';
            }
            if (!given_or_hole) {
                log.fail(state, "the autosave log " + name + " holds bytes it was never given");
            }
        }
    };
    replay.check_states("autosave rotation", run, check);
}

}  // namespace
}  // namespace morvel::durability
