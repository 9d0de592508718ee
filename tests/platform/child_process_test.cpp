// A started child receives its standard streams and nothing else, whatever this process holds
// open without close-on-exec at the time, and it does not outlive the process that started it.
#include "platform/child_process.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "temp_folder.hpp"

namespace morvel::platform {
namespace {

// The descriptors of an `ls -l /proc/self/fd` listing, each with what it refers to.
std::map<int, std::string> listed_descriptors(const std::string& listing) {
    std::map<int, std::string> fds;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const auto arrow = line.find(" -> ");
        if (arrow == std::string::npos)
            continue;
        const auto name = line.rfind(' ', arrow - 1);
        fds[std::stoi(line.substr(name + 1, arrow - name - 1))] = line.substr(arrow + 4);
    }
    return fds;
}

// Only 0, 1 and 2 came from this process; ls itself opens the folder it lists.
void expect_only_standard_streams(const std::string& listing) {
    const auto fds = listed_descriptors(listing);
    ASSERT_TRUE(fds.count(0) && fds.count(1) && fds.count(2)) << listing;
    for (const auto& [fd, target] : fds) {
        if (fd > 2) {
            EXPECT_EQ(target.rfind("/proc/", 0), 0u) << fd << " -> " << target;
        }
    }
}

TEST(ChildProcess, AChildReceivesOnlyItsStandardStreams) {
    // What a library may leave open without close-on-exec: a socket and a pipe.
    const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket_fd, 0);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);

    auto child = spawn_child_process("ls", {"-l", "/proc/self/fd"});
    ASSERT_TRUE(child);
    std::string listing;
    char buffer[4096];
    for (ssize_t n; (n = ::read(child->output_fd, buffer, sizeof buffer)) > 0;)
        listing.append(buffer, static_cast<std::size_t>(n));
    ::close(child->output_fd);
    auto ended = reap_child_process(child->pid);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0);
    expect_only_standard_streams(listing);

    // A detached child, as the updater is started.
    testing::TempFolder folder;
    const std::filesystem::path out = folder.path() / "fds";
    auto detached = spawn_detached_process(
        "/bin/sh", {"-c", "exec ls -l /proc/self/fd > '" + out.string() + "'"}, {});
    ASSERT_TRUE(detached);
    ASSERT_TRUE(reap_child_process(*detached));
    const auto written = testing::read_whole_file(out);
    expect_only_standard_streams(std::string(written.begin(), written.end()));

    ::close(socket_fd);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

// A program killed outright (kill -9) while its chooser is open: the chooser must not stay on
// screen answering nobody. Here a helper process starts a long child and is killed; this test
// process adopts the orphan (as the system's init would) and waits for it to end.
TEST(ChildProcess, AChildEndsWhenTheProcessThatStartedItIsKilled) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t helper = ::fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        ::close(report[0]);
        auto child = spawn_child_process("sleep", {"600"});
        const pid_t pid = child ? child->pid : -1;
        static_cast<void>(::write(report[1], &pid, sizeof pid));
        for (;;)
            ::pause();
    }
    ::close(report[1]);
    pid_t child = -1;
    ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(report[0]);
    ASSERT_GT(child, 0);

    ASSERT_EQ(::kill(helper, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(helper, &status, 0), helper);

    // The orphan comes to this process; it must end by itself. The limit only ends a test that
    // would otherwise wait the child's ten minutes.
    siginfo_t ended{};
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG) == 0 &&
           ended.si_pid == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool gone = ended.si_pid == child;
    if (!gone) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(gone) << "the child outlived the process that started it";
    EXPECT_EQ(ended.si_code, CLD_KILLED);
    EXPECT_EQ(ended.si_status, SIGKILL);
}

TEST(ChildProcess, AProgramFoundInNoFolderOfThePathIsReportedMissing) {
    auto missing = spawn_child_process("morvel-no-such-program", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace morvel::platform
