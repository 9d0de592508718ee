// The crash-state replay's harness, shared by every scenario of tests/durability/.
//
// A scenario runs one of the program's durable writes in a child process under the tracing
// shim (trace_shim.c): the child is this test program started again with
// "--traced-child <scenario> <folder>", and it tells the trace what it reported when through
// the shim's marks. The parent rebuilds every state a power cut could have left in the folder
// at each point of the trace (crash_states.hpp) and checks on each what the program promised
// by then. Each scenario registers its child with register_traced_child at start-up.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "durability/crash_states.hpp"
#include "platform/temp_folder.hpp"

namespace morvel::durability {

namespace fs = std::filesystem;
using testing::CrashState;
using testing::CrashStateBuilder;
using testing::CrashStateCount;
using testing::TraceRecord;

// ---- Child side ----------------------------------------------------------------------------

// The shim's hooks, found at run time; null when the process runs without the shim.
struct TraceHooks {
    void (*mark)(const void*, std::size_t) = nullptr;
    void (*polled)() = nullptr;
};
TraceHooks trace_hooks();

// Adds a mark to the trace: what the child reported, placed where it happened.
void mark(const std::string& text);

// A child's body: works in `folder` and answers its exit status (0: as planned).
using TracedChild = std::function<int(const fs::path& folder)>;

// Registers the child of `scenario`; gives true, so that it can initialise a constant.
bool register_traced_child(const std::string& scenario, TracedChild child);

// ---- Parent side ---------------------------------------------------------------------------

std::string read_text(const fs::path& path);
void write_text(const fs::path& path, const std::string& bytes);

// One traced run: the trace, the folder before it and after it, and the builder over it.
struct TracedRun {
    std::vector<TraceRecord> trace;
    std::map<std::string, std::string> initial;
    std::set<std::string> folders;
    std::map<std::string, std::string> after;  // the folder's files once the child ended
    int exit_status = -1;
    std::optional<std::string> refused;  // why the trace could not be read or rebuilt

    CrashStateBuilder builder() const { return CrashStateBuilder(initial, folders, trace); }
    // The marks of the whole run.
    std::vector<std::string> marks() const;
};

// Starts this program again as the child of `scenario` under the shim, watching `folder`.
// `handshake`: a sync first waits for the child's observer (see trace_shim.c).
TracedRun run_traced(const std::string& scenario, const fs::path& folder, bool handshake = false);

// Failures are reported for the first few states only, so one fault does not drown the log.
class FailureLog {
  public:
    explicit FailureLog(const std::vector<TraceRecord>& trace) : trace_(trace) {}
    FailureLog(const FailureLog&) = delete;
    FailureLog& operator=(const FailureLog&) = delete;
    void fail(const CrashState& state, const std::string& what);
    ~FailureLog();

  private:
    const std::vector<TraceRecord>& trace_;
    int count_ = 0;
};

// A fresh folder holding one state's files, removed again when it goes.
struct StateFolder {
    fs::path path;
    StateFolder(const fs::path& base, const CrashState& state);
    ~StateFolder();
};

// The names in the state that an operator sees (no part of the path starts with a dot)
// besides `expected`.
std::vector<std::string> unexpected_visible_names(const CrashState& state,
                                                  const std::set<std::string>& expected);

std::vector<std::string> lines_of(const std::string& bytes);

// What a writer promises about one file: in every state it is absent, `before` (the file the
// folder held before the run, if any) or `after` (the file as the run left it), whole; once
// `kept` it is `after`. A file that stood before never goes.
struct FilePromise {
    std::string name;
    std::optional<std::string> before;
    std::string after;
};
void check_file_promise(FailureLog& log, const CrashState& state, const FilePromise& promise,
                        bool kept);

// Replays `scenario`, a child that writes one named output and marks once it is reported
// saved: `name` is absent or whole in every state and present once reported, and nothing but
// it and `also_visible` (a temporary the writer may leave) stands under a visible name.
void check_named_output(const std::string& scenario, const std::string& name,
                        const std::set<std::string>& also_visible = {});

// One replay: a fresh folder to trace, the traced run of a scenario, then every crash state
// of its trace checked, with the count and the time reported.
struct Replay {
    testing::TempFolder base;
    // Its real path: the shim watches paths by their text, and SQLite and the upload sources
    // name their files by the real path even where the temporary folder is reached by a link.
    fs::path folder = fs::canonical(base.path()) / "traced";
    std::chrono::steady_clock::time_point started;

    Replay();
    TracedRun run(const std::string& scenario, bool handshake = false);
    // Checks every state of the run, after checking that the trace rebuilds the folder as the
    // child left it.
    void check_states(const std::string& label, const TracedRun& run,
                      const std::function<void(const CrashState&)>& check);
};

}  // namespace morvel::durability
