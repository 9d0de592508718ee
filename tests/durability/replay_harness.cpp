/*
 * Runs a registered scenario in a second process of this same test binary, with a tracing shim
 * preloaded, and replays the crash states its trace allows. run_traced lists the folder before and
 * after the child and parses the trace; check_states first compares the trace's final state with
 * the real folder, then passes the crash states to the caller's check. Scenarios register before
 * main starts, and main hands a traced child to run_child instead of the tests. Checks report
 * through a FailureLog, and the marks a scenario leaves tell them what had been promised by the
 * moment of the crash.
 */
#include "build_paths.hpp"
#include "durability/replay_harness.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace morvel::durability {

namespace {

// Built on first use, because registration runs in static initializers of other source files,
// whose order relative to this one is not fixed.
std::map<std::string, TracedChild>& children() {
    static std::map<std::string, TracedChild> all;
    return all;
}

// Exit codes 100 and 101 mean the scenario never started; any other code is the scenario's own.
// The hook is tested here because mark calls it unchecked.
int run_child(const std::string& scenario, const fs::path& folder) {
    if (!trace_hooks().mark) {
        return 100;  // not under the shim
    }
    auto it = children().find(scenario);
    return it == children().end() ? 101 : it->second(folder);
}

// The files and folders under `folder`.
void list_folder(const fs::path& folder, std::map<std::string, std::string>& files,
                 std::set<std::string>& folders) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_directory()) {
            folders.insert(name);
        } else {
            // Keys are relative to the folder, so the listings from before and after the run can
            // be compared with the names in a crash state.
            files[name] = read_text(entry.path());
        }
    }
}

// SQLite's shared-memory index is written through a mapping, which no trace sees; it holds
// nothing a crash must keep and is rebuilt from the write-ahead log.
bool written_through_a_mapping(const std::string& name) {
    return name.ends_with("-shm");
}

void report(const std::string& name, const CrashStateCount& count,
            std::chrono::steady_clock::duration took) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    std::cout << "[ crash states ] " << name << ": " << count.points << " crash points, "
              << count.built << " states built, " << count.visited << " distinct states checked"
              << (count.bounded ? " (bounded)" : "") << ", " << ms << " ms\n";
    ::testing::Test::RecordProperty(name + "_states", static_cast<int>(count.visited));
}

}  // namespace

// The lookup searches the libraries loaded in this process, so both hooks are null unless the shim
// was preloaded.
TraceHooks trace_hooks() {
    TraceHooks hooks;
    hooks.mark = reinterpret_cast<void (*)(const void*, std::size_t)>(
        ::dlsym(RTLD_DEFAULT, "morvel_trace_mark"));
    hooks.polled = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "morvel_trace_polled"));
    return hooks;
}

// May be called only under the shim: the hook is called without a null test.
void mark(const std::string& text) {
    static const TraceHooks hooks = trace_hooks();
    hooks.mark(text.data(), text.size());
}

// Returns true so that a namespace-scope constant can be initialized with it and calls can be
// chained with &&. A second registration of a name replaces the first.
bool register_traced_child(const std::string& scenario, TracedChild child) {
    children()[scenario] = std::move(child);
    return true;
}

// A file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> TracedRun::marks() const {
    std::vector<std::string> out;
    for (const auto& r : trace) {
        if (r.kind == 'M') {
            out.push_back(r.bytes);
        }
    }
    return out;
}

TracedRun run_traced(const std::string& scenario, const fs::path& folder, bool handshake) {
    TracedRun run;
    list_folder(folder, run.initial, run.folders);
    // The trace lies beside the folder, not inside it, so it never shows up in the listings.
    const fs::path trace_path = folder.string() + ".trace";
    const int trace_fd = ::open(trace_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(trace_fd, 0);
    constexpr int kChildTraceFd = 200;

    std::vector<std::string> env;
    std::string asan = "verify_asan_link_order=0:detect_leaks=0";
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        // The caller's sanitizer options are kept but placed first, so that ours, read later, win:
        // "ASAN_OPTIONS=x=1" becomes "x=1:verify_asan_link_order=0:detect_leaks=0". The link order
        // check must be off because the shim is loaded ahead of the sanitizer runtime. Inherited
        // preload and trace settings are dropped, so the child sees only those added below.
        if (v.rfind("ASAN_OPTIONS=", 0) == 0) {
            asan = v.substr(13) + ":" + asan;
        } else if (v.rfind("LD_PRELOAD=", 0) != 0 && v.rfind("MORVEL_TRACE_", 0) != 0) {
            env.push_back(v);
        }
    }
    env.push_back("ASAN_OPTIONS=" + asan);
    env.push_back(std::string("LD_PRELOAD=") + morvel::testing::kTraceShim);
    env.push_back("MORVEL_TRACE_FOLDER=" + folder.string());
    env.push_back("MORVEL_TRACE_FD=" + std::to_string(kChildTraceFd));
    if (handshake) {
        env.push_back("MORVEL_TRACE_SYNC_HANDSHAKE=1");
    }
    // These pointers reach into the strings of env, which must not grow or change from here until
    // the spawn.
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
    // The duplicate does not inherit close-on-exec, so the child keeps this descriptor while the
    // original closes at exec.
    posix_spawn_file_actions_adddup2(&actions, trace_fd, kChildTraceFd);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(trace_fd);
    EXPECT_EQ(spawned, 0);
    int status = 0;
    if (spawned == 0) {
        ::waitpid(pid, &status, 0);
        // A child killed by a signal gets 128 plus its number, so signal 9 gives 137.
        run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The final state is built and discarded so that a trace that cannot be rebuilt throws here.
    // The reason is kept in refused, which check_states reports.
    try {
        run.trace = testing::parse_trace(read_text(trace_path));
        run.builder().final_state();
    } catch (const std::exception& e) {
        run.refused = e.what();
        run.trace.clear();
    }
    fs::remove(trace_path);
    std::set<std::string> folders_after;
    list_folder(folder, run.after, folders_after);
    return run;
}

// The first five failures are reported in full and later ones only counted; with 12, the
// destructor adds one line giving the total.
void FailureLog::fail(const CrashState& state, const std::string& what) {
    if (++count_ <= 5) {
        ADD_FAILURE() << what << "\n  at " << state.where(trace_);
    }
}

FailureLog::~FailureLog() {
    if (count_ > 5) {
        ADD_FAILURE() << count_ << " crash states failed in all";
    }
}

// The path is the same for every state, so leftovers are removed first and only one StateFolder
// per base may live at a time.
StateFolder::StateFolder(const fs::path& base, const CrashState& state) : path(base / "state") {
    fs::remove_all(path);
    state.write_to(path);
}

StateFolder::~StateFolder() { fs::remove_all(path); }

// A name is hidden if any part of its path starts with a dot: ".tmp/a" is skipped, "captures/a" is
// not.
std::vector<std::string> unexpected_visible_names(const CrashState& state,
                                                  const std::set<std::string>& expected) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : state.files) {
        bool hidden = false;
        for (const auto& part : fs::path(name)) {
            hidden = hidden || part.string().starts_with(".");
        }
        if (!hidden && !expected.count(name)) {
            out.push_back(name);
        }
    }
    return out;
}

// A final newline adds no empty line, but an unfinished last line is kept: "a\n\nb" gives "a", ""
// and "b".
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

// Without `kept`, the file may be as before (absent, if there was no earlier file) or as after;
// with it, only the new bytes pass. The new bytes are compared first, so a promise whose before
// and after are equal means the file never changes.
void check_file_promise(FailureLog& log, const CrashState& state, const FilePromise& promise,
                        bool kept) {
    auto it = state.files.find(promise.name);
    if (it == state.files.end()) {
        if (promise.before) {
            log.fail(state, promise.name + " is gone, though it stood before");
        } else if (kept) {
            log.fail(state, promise.name + " is gone after it was reported kept");
        }
        return;
    }
    const std::string& bytes = it->second;
    if (bytes == promise.after) {
        return;
    }
    if (promise.before && bytes == *promise.before) {
        if (kept) {
            log.fail(state, promise.name + " is still the old file after the new one was reported kept");
        }
        return;
    }
    log.fail(state, promise.name + " is torn: " + std::to_string(bytes.size()) +
                        " bytes, neither the file it replaces nor the one written (" +
                        std::to_string(promise.after.size()) + " bytes)");
}

Replay::Replay() { fs::create_directories(folder); }

// The clock starts here, so run must come before check_states, and the reported time includes the
// traced child.
TracedRun Replay::run(const std::string& scenario, bool handshake) {
    started = std::chrono::steady_clock::now();
    return run_traced(scenario, folder, handshake);
}

void Replay::check_states(const std::string& label, const TracedRun& run,
                          const std::function<void(const CrashState&)>& check) {
    if (run.refused) {
        ADD_FAILURE() << label << ": the trace cannot be rebuilt: " << *run.refused;
        return;
    }
    // The trace must rebuild the folder as the child left it; a write the shim did not see
    // would make every state below a guess.
    CrashState last = run.builder().final_state();
    // Names from both sides are joined, so a file missing from either one is noticed.
    std::set<std::string> names;
    for (const auto& [name, bytes] : last.files) names.insert(name);
    for (const auto& [name, bytes] : run.after) names.insert(name);
    for (const auto& name : names) {
        if (written_through_a_mapping(name)) {
            continue;
        }
        auto traced = last.files.find(name);
        auto real = run.after.find(name);
        if (traced == last.files.end() || real == run.after.end()) {
            ADD_FAILURE() << label << ": " << name << (real == run.after.end() ? " is" : " is not")
                          << " in the rebuilt folder but" << (real == run.after.end() ? " not" : "")
                          << " in the real one";
        } else if (traced->second != real->second) {
            ADD_FAILURE() << label << ": the trace rebuilds " << name << " as "
                          << traced->second.size() << " bytes, the real file has "
                          << real->second.size() << " other bytes";
        }
    }
    const CrashStateCount count = run.builder().visit(check);
    report(label, count, std::chrono::steady_clock::now() - started);
}

// The expected bytes are those the traced run itself left, so this proves the file whole, not its
// content right. The name must not exist before the run, as the promise has no earlier file.
void check_named_output(const std::string& scenario, const std::string& name,
                        const std::set<std::string>& also_visible) {
    Replay replay;
    TracedRun run = replay.run(scenario);
    ASSERT_EQ(run.exit_status, 0) << "the traced save failed";
    ASSERT_TRUE(run.after.count(name));
    const FilePromise promise{name, std::nullopt, run.after.at(name)};
    std::set<std::string> visible = also_visible;
    visible.insert(name);

    FailureLog log(run.trace);
    replay.check_states(scenario, run, [&](const CrashState& state) {
        for (const auto& other : unexpected_visible_names(state, visible)) {
            log.fail(state, "an unknown file stands under a visible name: " + other);
        }
        // Any mark counts as the report, so a scenario checked here must not mark before its save
        // has succeeded.
        check_file_promise(log, state, promise, !state.marks.empty());
    });
}

}  // namespace morvel::durability

// The argument count and flag match the argv built in run_traced. This test comes first so that a
// child runs its scenario and no tests.
int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--traced-child") {
        return morvel::durability::run_child(argv[2], argv[3]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
