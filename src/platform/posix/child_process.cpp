#include "platform/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/worker.hpp"

extern char** environ;

namespace morvel::platform {

namespace {

// posix_spawn's attributes and file actions, released on every path out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool actions_ready = false;
    bool attributes_ready = false;
    ~SpawnSetup() {
        if (actions_ready) posix_spawn_file_actions_destroy(&actions);
        if (attributes_ready) posix_spawnattr_destroy(&attributes);
    }
};

// The child keeps its standard streams and nothing else: a descriptor that a library opened
// without close-on-exec (a connection that carries a token, say) never reaches it.
int keep_only_standard_streams(posix_spawn_file_actions_t& actions) {
    return posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
}

// The child starts with no blocked signals and the default actions, whatever the starting
// thread had set.
int prepare_attributes(SpawnSetup& setup, short extra_flags) {
    if (int rc = posix_spawnattr_init(&setup.attributes); rc != 0) return rc;
    setup.attributes_ready = true;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGQUIT}) {
        sigaddset(&defaults, sig);
    }
    if (int rc = posix_spawnattr_setsigmask(&setup.attributes, &none); rc != 0) return rc;
    if (int rc = posix_spawnattr_setsigdefault(&setup.attributes, &defaults); rc != 0) return rc;
    return posix_spawnattr_setflags(&setup.attributes,
                                    POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags);
}

int prepare(SpawnSetup& setup, int output_write_fd) {
    if (int rc = posix_spawn_file_actions_init(&setup.actions); rc != 0) return rc;
    setup.actions_ready = true;
    if (int rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null",
                                                  O_RDONLY, 0);
        rc != 0) {
        return rc;
    }
    // dup2 onto standard output clears close-on-exec for the child's copy only.
    if (int rc = posix_spawn_file_actions_adddup2(&setup.actions, output_write_fd, STDOUT_FILENO);
        rc != 0) {
        return rc;
    }
    if (int rc = keep_only_standard_streams(setup.actions); rc != 0) return rc;
    return prepare_attributes(setup, 0);
}

// The detached child inherits the standard streams as they are.
int prepare_detached(SpawnSetup& setup) {
    if (int rc = posix_spawn_file_actions_init(&setup.actions); rc != 0) return rc;
    setup.actions_ready = true;
    if (int rc = keep_only_standard_streams(setup.actions); rc != 0) return rc;
    return prepare_attributes(setup, POSIX_SPAWN_SETSID);
}

}  // namespace

Result<ChildProcess, SystemError> spawn_child_process(const std::filesystem::path& program,
                                                     const std::vector<std::string>& arguments) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return err(last_system_error());
    }
    std::vector<std::string> owned;
    owned.reserve(arguments.size() + 1);
    owned.push_back(program.string());
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(owned.size() + 1);
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    int rc = prepare(setup, pipe_fds[1]);
    pid_t pid = -1;
    if (rc == 0) {
        rc = ::posix_spawnp(&pid, owned.front().c_str(), &setup.actions, &setup.attributes,
                            argv.data(), environ);
    }
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        return err(system_error_from_code(rc));
    }
    return ChildProcess{pid, pipe_fds[0]};
}

Result<void, SystemError> wait_for_child_end(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return err(last_system_error());
    }
    return {};
}

Result<ChildExit, SystemError> reap_child_process(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return err(last_system_error());
    }
    if (WIFSIGNALED(status)) {
        return ChildExit{true, WTERMSIG(status)};
    }
    return ChildExit{false, WEXITSTATUS(status)};
}

void kill_child_process(pid_t pid) {
    ::kill(pid, SIGKILL);
}

Result<pid_t, SystemError> spawn_detached_process(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& added_environment) {
    std::vector<std::string> owned;
    owned.reserve(arguments.size() + 1);
    owned.push_back(program.string());
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* eq = std::strchr(*entry, '=');
        const std::string_view name(*entry, eq != nullptr ? static_cast<std::size_t>(eq - *entry)
                                                          : std::strlen(*entry));
        bool replaced = false;
        for (const auto& [added, value] : added_environment) replaced |= added == name;
        if (!replaced) environment.emplace_back(*entry);
    }
    for (const auto& [name, value] : added_environment) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    SpawnSetup setup;
    int rc = prepare_detached(setup);
    pid_t pid = -1;
    if (rc == 0) {
        rc = ::posix_spawn(&pid, owned.front().c_str(), &setup.actions, &setup.attributes,
                           argv.data(), envp.data());
    }
    if (rc != 0) return err(system_error_from_code(rc));
    return pid;
}

void reap_child_in_background(pid_t pid) {
    auto reaper = spawn_worker("morvel-reaper", [pid] { static_cast<void>(reap_child_process(pid)); });
    // Without a thread the child is collected once this process ends.
    if (reaper) reaper->release();
}

}  // namespace morvel::platform
