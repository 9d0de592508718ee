// A raw recovery as a process of its own, started by bench_journal_recovery to time it against
// `sha256sum` of the same journal: `bench_recovery_process FILE` runs the recovery worker's body
// on FILE (every frame read and checked, every line cut, rendered and built into a record,
// within the recovery's budget) and prints how many records it recovered and the peak memory.
// It uses nothing of the benchmark library, so that its start-up is that of the code it times
// (in the program, recovery runs on a thread of the already running process); run without
// arguments it does nothing.
#include <sys/resource.h>

#include <cstdio>
#include <variant>

#include "domain/journal/raw_recovery.hpp"

int main(int argc, char** argv) {
    if (argc != 2)
        return argc == 1 ? 0 : 2;
    const morvel::RecoveryResult result = morvel::recover_journal_file(argv[1]);
    const auto* capture = std::get_if<morvel::RecoveredCapture>(&result);
    if (capture == nullptr) {
        std::fprintf(stderr, "recovery failed\n");
        return 1;
    }
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%zu records, peak %.1f MiB\n", capture->recovered_records.size(),
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
