// A program started as a child process without a shell: the program and its arguments go to
// the system as an argument vector, so nothing in them is ever interpreted. The child reads
// nothing (its standard input is /dev/null) and its standard output comes back through a
// pipe; its standard error is the parent's. No other descriptor of this process reaches a
// child, whether or not it was opened close-on-exec.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/system_error.hpp"
#include "support/result.hpp"

namespace morvel::platform {

struct ChildProcess {
    pid_t pid = -1;
    int output_fd = -1;  // the read end of the child's standard output; the caller closes it
};

// Starts `program` with `arguments` (argv[0] is the program as given). A program name without
// a slash is looked up in PATH. The error is the system's, ENOENT when there is no such
// program.
//
// The child answers this process and nobody else, so it does not outlive it: the system kills
// it (SIGKILL) when the thread that started it ends, and so when this process ends in any way,
// a kill -9 included. The starting thread therefore waits for the child's end itself, as every
// caller does (a worker that reads the answer, or the main thread).
Result<ChildProcess, SystemError> spawn_child_process(const std::filesystem::path& program,
                                                      const std::vector<std::string>& arguments);

// How a child ended.
struct ChildExit {
    bool signalled = false;  // ended by a signal rather than an exit code
    int code = 0;            // the exit code, or the signal's number
};

// Waits until the child has ended, without collecting it: its id stays reserved until
// reap_child_process, so a kill in between can never reach another process.
Result<void, SystemError> wait_for_child_end(pid_t pid);

// Collects a child that has ended (see wait_for_child_end) and gives how it ended.
Result<ChildExit, SystemError> reap_child_process(pid_t pid);

// Asks the system to end the child at once (SIGKILL). Only for a child not yet collected.
void kill_child_process(pid_t pid);

// Starts `program` with `arguments` in a session of its own, so that it outlives this process
// and its terminal. It inherits the standard streams (and no other descriptor), the working
// folder and the environment, to which `added_environment` is appended in its order (a name
// given there replaces the inherited value). Nothing waits for it.
Result<pid_t, SystemError> spawn_detached_process(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& added_environment);

// Collects the child on a thread of its own once it ends, so that it never stays behind as a
// zombie while this process still runs; when this process ends first, the system's adopting
// process collects it instead.
void reap_child_in_background(pid_t pid);

}  // namespace morvel::platform
