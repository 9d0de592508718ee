// A started child receives its standard streams and nothing else, whatever this process holds
// open without close-on-exec at the time.
#include "platform/child_process.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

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

}  // namespace
}  // namespace morvel::platform
