// The crash journey: the program is killed with SIGKILL in the middle of a capture; after a new
// start, "Recover raw capture…" on the journal it left gives back every line the device wrote
// up to the last flushed block, with the recovery's outcome.
//
// The killed program is this test program started again as a child process, running only the
// child case below (the whole program in a window of its own), so that the kill is a real one
// and nothing of it survives in the parent.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "e2e_program.hpp"
#include "journal_bytes.hpp"

extern char** environ;

namespace morvel::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kChildHome[] = "MORVEL_E2E_CHILD_HOME";
constexpr char kChildPort[] = "MORVEL_E2E_CHILD_PORT";

// In the child only: the whole program in its window, which connects the first monitor to
// the port through the connect section and runs frames until killed.
TEST(CrashChild, CapturesUntilKilled) {
    const char* home = std::getenv(kChildHome);
    const char* port = std::getenv(kChildPort);
    if (home == nullptr || port == nullptr)
        GTEST_SKIP() << "runs only as the crash journey's child process";
    ui::AppCreation creation;
    creation.startup = e2e_startup(home, std::filesystem::path(port).parent_path());
    ui::testing::FrameDriver driver(std::move(creation));
    driver.frame();
    ASSERT_TRUE(connect_through_window(driver, port));
    for (;;)
        driver.run_until([](const AppState&) { return false; }, seconds(60));
}

pid_t start_child(const std::filesystem::path& home, const std::string& port) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> arguments{self, "--gtest_filter=CrashChild.CapturesUntilKilled"};
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        environment.emplace_back(*e);
    environment.push_back(std::string(kChildHome) + "=" + home.string());
    environment.push_back(std::string(kChildPort) + "=" + port);
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

std::optional<std::filesystem::path> find_journal(const std::filesystem::path& folder) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".mvlraw")
            return it->path();
    }
    return std::nullopt;
}

TEST(CrashJourney, AKilledCaptureIsRecoveredFromItsJournal) {
    E2eProgram program;
    const pid_t child = start_child(program.home(), program.device().port().string());
    ASSERT_GT(child, 0);

    // The child captures; wait until its journal holds every byte written.
    // A generous deadline: the child starts a whole window under the sanitizers.
    const auto deadline = std::chrono::steady_clock::now() + seconds(120);
    std::optional<std::filesystem::path> journal;
    std::string written;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!journal)
            journal = find_journal(program.data());
        if (journal && written.empty())
            written = program.device().write_lines(0, 200);
        if (journal && !written.empty() && read_journal_contents(*journal).bytes == written)
            break;
        std::this_thread::sleep_for(milliseconds(20));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(journal.has_value()) << "the child made no journal";
    ASSERT_EQ(read_journal_contents(*journal).bytes, written);
    EXPECT_EQ(read_journal_contents(*journal).end, JournalEndState::Unfinished);

    // A new start on the same folders recovers the journal into its first monitor.
    program.start();
    const std::size_t dialogs = program.dialogs().dialogs.size();
    program.driver().frame([&](AppState& app) {
        app.frame.actions.push_back(session_action::OpenFilePicker{
            FileOperation::RecoverRawCapture, std::nullopt, program.monitor().id});
    });
    ASSERT_TRUE(program.driver().run_until(
        [&](const AppState&) { return program.dialogs().dialogs.size() > dialogs; }));
    program.dialogs().choose(*journal);
    ASSERT_TRUE(program.driver().run_until([](const AppState& app) {
        const MonitorSession& monitor = app.monitor_set.monitors.front();
        return !monitor.file_work && !monitor.retained.empty();
    })) << (program.monitor().notice ? program.monitor().notice->text : "no notice");
    const MonitorSession& monitor = program.monitor();
    ASSERT_EQ(monitor.retained.size(), 200u);
    for (std::size_t n = 0; n < 200; ++n)
        ASSERT_EQ(monitor.retained[n]->raw(), SimulatedDevice::line(static_cast<int>(n))) << n;
    EXPECT_TRUE(monitor.recovery_title.has_value());
    program.driver().screenshot("e2e_recovered_capture");
}

}  // namespace
}  // namespace morvel::testing
