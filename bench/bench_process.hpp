// Helpers of the benchmarks that time whole processes against each other: a program run with
// its output discarded and its wall time taken, this benchmark program run again in a mode of
// its own, and a scratch file written once and removed at exit.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

extern char** environ;

namespace morvel::bench {

// The times of one process run, in seconds: from spawn to exit, and the CPU time it used (user
// and system), which a loaded machine disturbs less; the system part on its own too.
struct ProcessTimes {
    double wall = 0;
    double cpu = 0;
    double system = 0;
};

// Runs `args` (looked up on PATH) with its standard output sent to /dev/null and waits for it.
// Its times, or nothing when it could not run or did not exit with 0.
inline std::optional<ProcessTimes> time_process(std::vector<std::string> args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return std::nullopt;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return std::nullopt;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return ProcessTimes{std::chrono::duration<double>(elapsed).count(),
                        seconds(usage.ru_utime) + seconds(usage.ru_stime), seconds(usage.ru_stime)};
}

// The median of a run's values (0 for none): what paired runs on a loaded machine report.
inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Runs of a process paired with runs of its reference, one pair per iteration so that both see
// the same load: `add` times the two and keeps the pair. Medians are taken over the pairs; a
// ratio is the median of the pairs' own ratios.
class PairedRuns {
  public:
    // Nothing, or what failed.
    std::optional<std::string> add(std::vector<std::string> ours, std::vector<std::string> reference) {
        const auto a = time_process(std::move(ours));
        const auto b = time_process(std::move(reference));
        if (!a)
            return std::string("the measured process failed");
        if (!b)
            return std::string("the reference process failed");
        wall_.push_back(a->wall);
        reference_wall_.push_back(b->wall);
        cpu_.push_back(a->cpu);
        system_.push_back(a->system);
        reference_cpu_.push_back(b->cpu);
        wall_ratio_.push_back(a->wall / b->wall);
        cpu_ratio_.push_back(b->cpu > 0 ? a->cpu / b->cpu : 0);
        return std::nullopt;
    }
    double last_wall() const { return wall_.empty() ? 0 : wall_.back(); }
    std::size_t size() const { return wall_.size(); }
    double wall() const { return median(wall_); }
    double reference_wall() const { return median(reference_wall_); }
    double cpu() const { return median(cpu_); }
    // The system part of the measured process's CPU time.
    double system() const { return median(system_); }
    double reference_cpu() const { return median(reference_cpu_); }
    double wall_ratio() const { return median(wall_ratio_); }
    double cpu_ratio() const { return median(cpu_ratio_); }

  private:
    std::vector<double> wall_, reference_wall_, cpu_, system_, reference_cpu_, wall_ratio_, cpu_ratio_;
};

// The path of the running benchmark program, to start it again in one of its own modes.
inline std::string self_path() {
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The path of another program built beside this one.
inline std::string sibling_path(const std::string& name) {
    const std::string self = self_path();
    const std::size_t slash = self.rfind('/');
    return slash == std::string::npos ? name : self.substr(0, slash + 1) + name;
}

// Bytes written once to a new file under `folder`, removed when this goes.
class ScratchFile {
  public:
    ScratchFile(const std::string& folder, std::span<const std::uint8_t> bytes) {
        std::string name = folder + "/morvel-bench-XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            std::perror("mkstemp");
            std::exit(1);
        }
        path_ = name;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                std::perror("write");
                std::exit(1);
            }
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The bytes this process has read with read() and its kin so far (rchar of /proc/self/io).
inline std::uint64_t bytes_read_so_far() {
    std::FILE* io = std::fopen("/proc/self/io", "r");
    if (io == nullptr)
        return 0;
    char key[64];
    unsigned long long value = 0;
    std::uint64_t found = 0;
    while (std::fscanf(io, "%63s %llu", key, &value) == 2) {
        if (std::strcmp(key, "rchar:") == 0) {
            found = value;
            break;
        }
    }
    std::fclose(io);
    return found;
}

// Reads a whole file in reads of `read_bytes` and hands every read to `consume(span)`; false
// when the file could not be opened or read.
template <class Consume>
bool read_file_in_reads(const char* path, std::size_t read_bytes, Consume&& consume) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0)
        return false;
    std::vector<std::uint8_t> buffer(read_bytes);
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        consume(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    }
    close(fd);
    return true;
}

}  // namespace morvel::bench
