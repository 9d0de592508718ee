// Crash-state replay of the updater's swap of a portable program: in every state the
// installed program is the old one or the new one, whole, never missing; once the update was
// reported done it is the new one, with the backup of the old one beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "durability/replay_harness.hpp"
#include "updater/updater_fixture.hpp"
#include "updater/updater_install.hpp"

namespace morvel::durability {
namespace {

using updater::testing::portable;
using updater::testing::program_bytes;

constexpr char kInstalled[] = "morvel";
constexpr char kPackage[] = "morvel-1.1.0.0.download";
const std::string kBackup =
    std::string(kInstalled) + ".before-1.0.0.0-" + std::string(32, 'a') + ".bak";

std::string old_program() {
    return program_bytes("old program", portable({1, 0, 0, 0}, ""));
}
std::string new_program() {
    return program_bytes("new program", portable({1, 1, 0, 0}));
}

// Installs the package beside the program; marks "installed".
int child_updater(const fs::path& folder) {
    updater::UpdaterRequest request;
    request.source = folder / kPackage;
    request.destination = folder / kInstalled;
    request.base = {1, 0, 0, 0};
    request.version = {1, 1, 0, 0};
    request.sha256 = updater::testing::sha256_hex(new_program());
    request.expires = 2'000'000'000;
    request.package_kind = "portable";
    // The lock lies outside the traced folder: it is no part of what the swap keeps.
    updater::UpdaterSystem system = updater::system_updater(folder.parent_path() / "update.lock");
    system.unix_now = [] { return std::uint64_t{1'900'000'000}; };
    system.unique_hex = [] { return std::string(32, 'a'); };
    if (auto done = updater::install_update(request, system); !done) {
        return 2;
    }
    mark("installed");
    return 0;
}

[[maybe_unused]] const bool kUpdaterChildren = register_traced_child("updater", child_updater);

TEST(CrashReplay, TheUpdaterSwapLeavesTheOldProgramOrTheNewOneWhole) {
    Replay replay;
    write_text(replay.folder / kInstalled, old_program());
    ::chmod((replay.folder / kInstalled).c_str(), 0755);
    write_text(replay.folder / kPackage, new_program());
    TracedRun run = replay.run("updater");
    ASSERT_EQ(run.exit_status, 0) << "the traced update failed";
    const FilePromise program{kInstalled, old_program(), new_program()};
    const FilePromise backup{kBackup, std::nullopt, old_program()};

    FailureLog log(run.trace);
    replay.check_states("updater swap", run, [&](const CrashState& state) {
        const bool installed = !state.marks.empty();
        check_file_promise(log, state, program, installed);
        if (installed || state.files.count(kBackup)) {
            check_file_promise(log, state, backup, installed);
        }
    });
}

}  // namespace
}  // namespace morvel::durability
