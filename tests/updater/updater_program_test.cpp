// The updater program itself, started the way the program starts it at exit.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "app/shell/software_update_launch.hpp"
#include "platform/child_process.hpp"
#include "platform/file.hpp"
#include "updater_fixture.hpp"

namespace morvel::updater::testing {
namespace {

const std::filesystem::path kUpdater =
    std::filesystem::path(morvel::testing::kBinaryDir) / "morvel-updater";

// launch_updater with the real updater program; the test collects the child itself.
struct RealLaunch {
    std::filesystem::path runtime;  // the updater's lock folder
    pid_t pid = -1;
    std::vector<std::string> shown;

    UpdaterLaunchSystem system() {
        UpdaterLaunchSystem s = system_updater_launch();
        s.process_id = 0;  // nothing to wait for: this test process goes on running
        s.updater_program = [] { return Result<std::filesystem::path, std::string>(kUpdater); };
        s.start = [this](const std::filesystem::path& program, const EnvironmentAdditions& env) {
            EnvironmentAdditions all = env;
            // No desktop, so that a failure is said on the error stream, not in a box.
            all.emplace_back("DISPLAY", "");
            all.emplace_back("WAYLAND_DISPLAY", "");
            all.emplace_back("XDG_RUNTIME_DIR", runtime.string());
            auto started = platform::spawn_detached_process(program, {}, all);
            if (!started)
                return Result<void, std::string>(err(started.error().text));
            pid = *started;
            return Result<void, std::string>();
        };
        s.show_failure = [this](std::string_view text) { shown.emplace_back(text); };
        return s;
    }

    int exit_code() {
        auto ended = platform::reap_child_process(pid);
        EXPECT_TRUE(ended.ok());
        return ended->signalled ? -1 : ended->code;
    }
};

UpdateHandoff handoff_of(const ProgramFolder& f) {
    const UpdaterRequest r = f.request();
    UpdateHandoff handoff;
    handoff.package = UpdatePackageFile(r.source);
    handoff.destination_path = r.destination;
    handoff.base_version = r.base;
    handoff.new_version = r.version;
    handoff.sha256 = r.sha256;
    handoff.expires_unix_seconds = 4'000'000'000;
    return handoff;
}

TEST(UpdaterProgram, InstallsAGoodPackageHandedOverAtExit) {
    ProgramFolder f;
    RealLaunch launch;
    launch.runtime = f.folder.path();
    launch_updater(handoff_of(f), launch.system());
    ASSERT_TRUE(launch.shown.empty()) << launch.shown.front();
    ASSERT_GT(launch.pid, 0);
    EXPECT_EQ(launch.exit_code(), 0);
    EXPECT_EQ(f.installed_now(), f.package_bytes);
    EXPECT_FALSE(std::filesystem::exists(f.package));
    ASSERT_EQ(f.other_names().size(), 2u);  // the backup, and the lock in the runtime folder
}

TEST(UpdaterProgram, ASecondUpdateWhileOneRunsEndsWithCode1) {
    ProgramFolder f;
    auto holder = platform::create_new_file(f.folder / "morvel-update.lock",
                                            platform::FileAccess::ReadWrite);
    ASSERT_TRUE(holder.ok());
    ASSERT_TRUE(holder->try_lock(platform::LockKind::Exclusive).ok());
    RealLaunch launch;
    launch.runtime = f.folder.path();
    launch_updater(handoff_of(f), launch.system());
    ASSERT_GT(launch.pid, 0);
    EXPECT_EQ(launch.exit_code(), 1);
    EXPECT_EQ(f.installed_now(), f.installed_bytes);
    // The package was kept for the updater, which left it in place.
    EXPECT_TRUE(std::filesystem::exists(f.package));
}

}  // namespace
}  // namespace morvel::updater::testing
