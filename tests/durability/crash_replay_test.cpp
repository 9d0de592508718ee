// Crash-state replay: each test runs one of the program's durable writes in a child process
// under the tracing shim (trace_shim.c), rebuilds every state a power cut could have left on
// disk at each point of the trace (crash_states.hpp), and checks on each state what the
// program promised by then: a journal keeps every block the writer reported flushed, a
// replaced preferences file is the old document or the new one, a saved session is absent or
// whole (and present once the save was reported done), an autosave log keeps what its
// rotation flushed, and no temporary stands under a name the operator sees.
//
// The child is this program started again with "--traced-child <scenario> <folder>"; it runs
// the real code paths (threads, files, a pseudo-terminal device) with no file layer of its
// own, and tells the trace what it reported when, through the shim's marks.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "domain/journal/raw_recovery.hpp"
#include "durability/crash_states.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"

extern char** environ;

namespace morvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CrashState;
using testing::CrashStateBuilder;
using testing::CrashStateCount;
using testing::TempFolder;
using testing::TraceRecord;

// ---------------------------------------------------------------------------------------
// Child side

// The shim's marks: what the child reported, placed in the trace where it happened.
struct TraceHooks {
    void (*mark)(const void*, std::size_t) = nullptr;
    void (*polled)() = nullptr;
};

TraceHooks trace_hooks() {
    TraceHooks hooks;
    hooks.mark = reinterpret_cast<void (*)(const void*, std::size_t)>(
        ::dlsym(RTLD_DEFAULT, "morvel_trace_mark"));
    hooks.polled = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "morvel_trace_polled"));
    return hooks;
}

void mark(const std::string& text) {
    static const TraceHooks hooks = trace_hooks();
    hooks.mark(text.data(), text.size());
}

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
    auto port = platform::open_serial_port(pty.path(), capture_port_settings(platform::LineSettings{}));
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

// Replaces an existing preferences.json with an edited document; marks "saved" and the bytes.
int child_preferences(const fs::path& folder) {
    const fs::path path = preferences_file_path(folder);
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

constexpr std::size_t kSessionRecords = 20;
SessionRecordList session_records() {
    SessionRecordList out;
    for (std::size_t i = 0; i < kSessionRecords; ++i) {
        const std::string timestamp = "09:30:00." + std::to_string(100 + i);
        const std::string message = "reading " + std::to_string(i) + std::string(i * 13 % 90, '~');
        out.push_back(std::make_shared<const LogRecord>(5 + 2 * i, timestamp,
                                                        kLogLevels[i % kLogLevels.size()],
                                                        std::nullopt, message,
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

// Saves a session under a new name through the save worker's thread; marks "saved".
int child_session(const fs::path& folder) {
    auto owner = make_session_record_owner(session_records());
    auto save = start_session_save_worker(folder / kSessionName, SaveSession{session_notes()}, owner);
    if (!save) {
        return 2;
    }
    SessionSaveReply reply;
    if (save->answer.recv(reply) != RecvStatus::Received || reply.error) {
        return 3;
    }
    save->thread.join();
    mark("saved");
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
    std::thread worker([&, commands = std::move(commands_rx), replies = std::move(replies_tx)]() mutable {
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
        (void)commands_tx.send(AutosaveWrite{autosave_payload(i), static_cast<std::uint64_t>(i + 1)});
        if (!expect([](const AutosaveReply& r) { return std::holds_alternative<AutosaveProgress>(r); })) {
            status = 3;
        }
    }
    (void)commands_tx.send(AutosaveFinalize{});
    if (status == 0 &&
        expect([](const AutosaveReply& r) { return std::holds_alternative<AutosaveFinalizeDone>(r); })) {
        mark("finalized");
    }
    (void)commands_tx.send(AutosaveShutdown{});
    worker.join();
    return status;
}

int run_child(const std::string& scenario, const fs::path& folder) {
    if (!trace_hooks().mark) {
        return 100;  // not under the shim
    }
    if (scenario == "capture") return child_capture(folder);
    if (scenario == "preferences") return child_preferences(folder);
    if (scenario == "session") return child_session(folder);
    if (scenario == "autosave") return child_autosave(folder);
    return 101;
}

// ---------------------------------------------------------------------------------------
// Parent side

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files and folders under `folder`, as the builder's starting state.
void list_folder(const fs::path& folder, std::map<std::string, std::string>& files,
                 std::set<std::string>& folders) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_directory()) {
            folders.insert(name);
        } else {
            files[name] = read_text(entry.path());
        }
    }
}

// One traced run: the trace and the builder over it.
struct TracedRun {
    std::vector<TraceRecord> trace;
    std::map<std::string, std::string> initial;
    std::set<std::string> folders;
    int exit_status = -1;

    CrashStateBuilder builder() const { return CrashStateBuilder(initial, folders, trace); }
    // The marks of the whole run.
    std::vector<std::string> marks() const {
        std::vector<std::string> out;
        for (const auto& r : trace) {
            if (r.kind == 'M') {
                out.push_back(r.bytes);
            }
        }
        return out;
    }
};

// Starts this program again as the child of `scenario` under the shim, watching `folder`.
TracedRun run_traced(const std::string& scenario, const fs::path& folder, bool handshake = false) {
    TracedRun run;
    list_folder(folder, run.initial, run.folders);
    const fs::path trace_path = folder.string() + ".trace";
    const int trace_fd = ::open(trace_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(trace_fd, 0);
    constexpr int kChildTraceFd = 200;

    std::vector<std::string> env;
    std::string asan = "verify_asan_link_order=0:detect_leaks=0";
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("ASAN_OPTIONS=", 0) == 0) {
            asan = v.substr(13) + ":" + asan;
        } else if (v.rfind("LD_PRELOAD=", 0) != 0 && v.rfind("MORVEL_TRACE_", 0) != 0) {
            env.push_back(v);
        }
    }
    env.push_back("ASAN_OPTIONS=" + asan);
    env.push_back(std::string("LD_PRELOAD=") + MORVEL_TRACE_SHIM);
    env.push_back("MORVEL_TRACE_FOLDER=" + folder.string());
    env.push_back("MORVEL_TRACE_FD=" + std::to_string(kChildTraceFd));
    if (handshake) {
        env.push_back("MORVEL_TRACE_SYNC_HANDSHAKE=1");
    }
    std::vector<char*> envp;
    for (auto& v : env) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string a0 = self, a1 = "--traced-child", a2 = scenario, a3 = folder.string();
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, trace_fd, kChildTraceFd);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(trace_fd);
    EXPECT_EQ(spawned, 0);
    int status = 0;
    if (spawned == 0) {
        ::waitpid(pid, &status, 0);
        run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.trace = testing::parse_trace(read_text(trace_path));
    fs::remove(trace_path);
    return run;
}

// Failures are reported for the first few states only, so one fault does not drown the log.
class FailureLog {
  public:
    explicit FailureLog(const std::vector<TraceRecord>& trace) : trace_(trace) {}
    void fail(const CrashState& state, const std::string& what) {
        if (++count_ <= 5) {
            ADD_FAILURE() << what << "\n  at " << state.where(trace_);
        }
    }
    ~FailureLog() {
        if (count_ > 5) {
            ADD_FAILURE() << count_ << " crash states failed in all";
        }
    }

  private:
    const std::vector<TraceRecord>& trace_;
    int count_ = 0;
};

void report(const std::string& name, const CrashStateCount& count,
            std::chrono::steady_clock::duration took) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    std::cout << "[ crash states ] " << name << ": " << count.points << " crash points, "
              << count.built << " states built, " << count.visited << " distinct states checked"
              << (count.bounded ? " (bounded)" : "") << ", " << ms << " ms\n";
    ::testing::Test::RecordProperty(name + "_states", static_cast<int>(count.visited));
}

// A fresh folder for one state's files.
struct StateFolder {
    fs::path path;
    StateFolder(const fs::path& base, const CrashState& state) : path(base / "state") {
        fs::remove_all(path);
        state.write_to(path);
    }
    ~StateFolder() { fs::remove_all(path); }
};

// The names in the state that an operator sees (not starting with a dot) besides `expected`.
std::vector<std::string> unexpected_visible_names(const CrashState& state,
                                                  const std::set<std::string>& expected) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : state.files) {
        const std::string base = fs::path(name).filename().string();
        if (!base.starts_with(".") && !expected.count(name)) {
            out.push_back(name);
        }
    }
    return out;
}

std::vector<std::string> lines_of(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) {
            out.push_back(bytes.substr(at));
            break;
        }
        out.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The block whose bytes end at `end` in the device's stream, in words.
std::string block_named(std::uint64_t blocks, std::uint64_t bytes) {
    std::string text = device_stream().substr(0, bytes);
    std::string last = lines_of(text).empty() ? "" : lines_of(text).back();
    return "block " + std::to_string(blocks) + " (\"" + last + "\", stream bytes up to " +
           std::to_string(bytes) + ")";
}

// One replay: a fresh folder to trace, the traced run of a scenario, then every crash state
// of its trace checked, with the count and the time reported.
struct Replay {
    TempFolder base;
    fs::path folder = base / "traced";
    std::chrono::steady_clock::time_point started;

    Replay() { fs::create_directories(folder); }

    TracedRun run(const std::string& scenario, bool handshake = false) {
        started = std::chrono::steady_clock::now();
        return run_traced(scenario, folder, handshake);
    }

    void check_states(const std::string& label, const TracedRun& run,
                      const std::function<void(const CrashState&)>& check) {
        const CrashStateCount count = run.builder().visit(check);
        report(label, count, std::chrono::steady_clock::now() - started);
    }
};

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
        if (!journal_name) {
            if (reported.blocks > 0) {
                log.fail(state, "the journal is gone, though " +
                                    block_named(reported.blocks, reported.bytes) +
                                    " was reported flushed");
            }
            return;
        }
        StateFolder files(replay.base.path(), state);
        const fs::path journal = files.path / *journal_name;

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
            log.fail(state, "lost " + block_named(position.blocks + 1,
                                                  stream.find('\n', position.bytes) + 1) +
                                ": reported flushed up to " +
                                block_named(reported.blocks, reported.bytes) +
                                ", the journal recovers to " + std::to_string(position.blocks) +
                                " blocks, " + std::to_string(position.bytes) + " bytes");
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

TEST(CrashReplay, APreferencesSaveLeavesTheOldDocumentOrTheNewOneWhole) {
    Replay replay;
    const fs::path path = preferences_file_path(replay.folder);
    // The document a save replaces, written before tracing.
    auto first = save_preferences_file({{}, default_preferences(), edited_preferences("Old operator"), path},
                                       system_temporary_file_naming());
    ASSERT_TRUE(first.ok());
    const std::string old_document = read_text(path);
    TracedRun run = replay.run("preferences");
    ASSERT_EQ(run.exit_status, 0) << "the traced save failed";
    ASSERT_EQ(run.marks().size(), 1u);
    const std::string new_document = run.marks()[0].substr(6);
    ASSERT_NE(new_document, old_document);

    FailureLog log(run.trace);
    auto check = [&](const CrashState& state) {
        auto it = state.files.find("preferences.json");
        if (it == state.files.end()) {
            log.fail(state, "preferences.json is gone");
            return;
        }
        if (it->second != old_document && it->second != new_document) {
            log.fail(state, "preferences.json is torn: " + std::to_string(it->second.size()) +
                                " bytes, neither the old document (" +
                                std::to_string(old_document.size()) + ") nor the new one (" +
                                std::to_string(new_document.size()) + ")");
            return;
        }
        if (!state.marks.empty() && it->second != new_document) {
            log.fail(state, "preferences.json is the old document after the save was reported done");
        }
        StateFolder files(replay.base.path(), state);
        const fs::path restored = preferences_file_path(files.path);
        if (auto loaded = load_preferences_file({restored}); !loaded) {
            log.fail(state, "preferences.json does not load: " + fmt_preferences_error(loaded.error()));
        }
        // What the program's own clean-up leaves of temporaries from a process that is gone.
        TemporaryFileNaming naming = system_temporary_file_naming();
        naming.process_exists = [](std::uint64_t) { return false; };
        remove_abandoned_preferences_temporaries(restored, naming);
        for (const auto& entry : fs::directory_iterator(files.path)) {
            const std::string name = entry.path().filename().string();
            if (name != "preferences.json" && name != "preferences.lock" && !name.starts_with(".")) {
                log.fail(state, "a temporary is left under a visible name: " + name);
            }
        }
    };
    replay.check_states("preferences save", run, check);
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
}  // namespace morvel

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--traced-child") {
        return morvel::run_child(argv[2], argv[3]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
