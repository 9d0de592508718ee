#include "platform/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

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
        if (actions_ready)
            posix_spawn_file_actions_destroy(&actions);
        if (attributes_ready)
            posix_spawnattr_destroy(&attributes);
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
    if (int rc = posix_spawnattr_init(&setup.attributes); rc != 0)
        return rc;
    setup.attributes_ready = true;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGQUIT}) {
        sigaddset(&defaults, sig);
    }
    if (int rc = posix_spawnattr_setsigmask(&setup.attributes, &none); rc != 0)
        return rc;
    if (int rc = posix_spawnattr_setsigdefault(&setup.attributes, &defaults); rc != 0)
        return rc;
    return posix_spawnattr_setflags(&setup.attributes,
                                    POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags);
}

// The places where a program is looked for, in order: the program itself when its name has a
// slash, else each folder of PATH (the system's default folders when PATH is not set).
std::vector<std::string> program_candidates(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return {program};
    const char* path = std::getenv("PATH");
    const std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
    std::vector<std::string> out;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = std::min(folders.find(':', begin), folders.size());
        const std::string_view folder = folders.substr(begin, end - begin);
        // An empty entry is the working folder.
        out.push_back((folder.empty() ? std::string(".") : std::string(folder)) + "/" + program);
        if (end == folders.size())
            break;
        begin = end + 1;
    }
    return out;
}

struct ChildStart {
    const std::vector<std::string>* candidates;
    char* const* argv;
    int output_fd;
    int failure_fd;
    pid_t parent;
};

// In the child, before exec: reports errno to the parent and ends.
[[noreturn]] void fail_in_child(int failure_fd) {
    const int code = errno;
    while (::write(failure_fd, &code, sizeof code) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Closes every descriptor from `first` on except `kept`.
void close_from_except(int first, int kept) {
    if (first < kept &&
        ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(kept - 1), 0) != 0) {
        for (int fd = first; fd < kept; ++fd)
            ::close(fd);
    }
    if (::close_range(static_cast<unsigned>(kept + 1), ~0U, 0) != 0) {
        rlimit limit{};
        const rlim_t last =
            ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                ? limit.rlim_cur
                : 65'536;
        for (rlim_t fd = static_cast<rlim_t>(kept) + 1; fd < last; ++fd) {
            ::close(static_cast<int>(fd));
        }
    }
}

// The child's side of spawn_child_process: only calls that are safe after fork.
[[noreturn]] void start_in_child(const ChildStart& start) {
    // Lifted above the standard streams first, so that setting those up cannot overwrite them.
    const int failure_fd = ::fcntl(start.failure_fd, F_DUPFD_CLOEXEC, 3);
    if (failure_fd < 0)
        ::_exit(127);
    const int output_fd = ::fcntl(start.output_fd, F_DUPFD, 3);
    if (output_fd < 0)
        fail_in_child(failure_fd);

    // The child ends with the thread that started it, and so with this process however it
    // ends; a parent already gone before this line took hold leaves nobody to answer.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        fail_in_child(failure_fd);
    if (::getppid() != start.parent)
        ::_exit(127);

    // No blocked signals and the default actions, whatever the starting thread had set.
    sigset_t none;
    sigemptyset(&none);
    if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0)
        fail_in_child(failure_fd);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGQUIT}) {
        ::sigaction(sig, &defaults, nullptr);
    }

    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd < 0)
        fail_in_child(failure_fd);
    if (null_fd != STDIN_FILENO && ::dup2(null_fd, STDIN_FILENO) < 0)
        fail_in_child(failure_fd);
    if (::dup2(output_fd, STDOUT_FILENO) < 0)
        fail_in_child(failure_fd);
    // The child keeps its standard streams and nothing else: a descriptor that a library opened
    // without close-on-exec (a connection that carries a token, say) never reaches it.
    close_from_except(STDERR_FILENO + 1, failure_fd);

    // As a PATH search does: a folder without the program or closed to us is passed over, and
    // "permission denied" is reported when no folder had a program to start.
    int reported = ENOENT;
    for (const std::string& candidate : *start.candidates) {
        ::execve(candidate.c_str(), start.argv, environ);
        if (errno == EACCES) {
            reported = EACCES;
        } else if (errno != ENOENT && errno != ENOTDIR) {
            reported = errno;
            break;
        }
    }
    errno = reported;
    fail_in_child(failure_fd);
}

// The detached child inherits the standard streams as they are.
int prepare_detached(SpawnSetup& setup) {
    if (int rc = posix_spawn_file_actions_init(&setup.actions); rc != 0)
        return rc;
    setup.actions_ready = true;
    if (int rc = keep_only_standard_streams(setup.actions); rc != 0)
        return rc;
    return prepare_attributes(setup, POSIX_SPAWN_SETSID);
}

}  // namespace

Result<ChildProcess, SystemError> spawn_child_process(const std::filesystem::path& program,
                                                      const std::vector<std::string>& arguments) {
    // Everything the child needs is made here: between fork and exec it may only call what is
    // safe in a copy of a process whose other threads are gone.
    std::vector<std::string> owned;
    owned.reserve(arguments.size() + 1);
    owned.push_back(program.string());
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(owned.size() + 1);
    for (std::string& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::vector<std::string> candidates = program_candidates(owned.front());

    int output_fds[2];
    if (::pipe2(output_fds, O_CLOEXEC) != 0) {
        return err(last_system_error());
    }
    // Carries the child's errno when it could not start the program; closed by a successful exec.
    int failure_fds[2];
    if (::pipe2(failure_fds, O_CLOEXEC) != 0) {
        const SystemError error = last_system_error();
        ::close(output_fds[0]);
        ::close(output_fds[1]);
        return err(error);
    }
    const ChildStart start{&candidates, argv.data(), output_fds[1], failure_fds[1], ::getpid()};
    const pid_t pid = ::fork();
    if (pid == 0) {
        start_in_child(start);
    }
    const int fork_errno = errno;
    ::close(output_fds[1]);
    ::close(failure_fds[1]);
    if (pid < 0) {
        ::close(output_fds[0]);
        ::close(failure_fds[0]);
        return err(system_error_from_code(fork_errno));
    }
    int child_errno = 0;
    ssize_t got = 0;
    do {
        got = ::read(failure_fds[0], &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    ::close(failure_fds[0]);
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        ::close(output_fds[0]);
        static_cast<void>(reap_child_process(pid));
        return err(system_error_from_code(child_errno));
    }
    return ChildProcess{pid, output_fds[0]};
}

Result<void, SystemError> wait_for_child_end(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR)
            return err(last_system_error());
    }
    return {};
}

Result<ChildExit, SystemError> reap_child_process(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return err(last_system_error());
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
    for (std::string& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* eq = std::strchr(*entry, '=');
        const std::string_view name(
            *entry, eq != nullptr ? static_cast<std::size_t>(eq - *entry) : std::strlen(*entry));
        bool replaced = false;
        for (const auto& [added, value] : added_environment)
            replaced |= added == name;
        if (!replaced)
            environment.emplace_back(*entry);
    }
    for (const auto& [name, value] : added_environment)
        environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    SpawnSetup setup;
    int rc = prepare_detached(setup);
    pid_t pid = -1;
    if (rc == 0) {
        rc = ::posix_spawn(&pid, owned.front().c_str(), &setup.actions, &setup.attributes,
                           argv.data(), envp.data());
    }
    if (rc != 0)
        return err(system_error_from_code(rc));
    return pid;
}

void reap_child_in_background(pid_t pid) {
    auto reaper =
        spawn_worker("morvel-reaper", [pid] { static_cast<void>(reap_child_process(pid)); });
    // Without a thread the child is collected once this process ends.
    if (reaper)
        reaper->release();
}

}  // namespace morvel::platform
