// Runs a fuzz target as a plain program: every file in the folders (or the files) named on
// the command line is given to LLVMFuzzerTestOneInput once, in name order. It fails when a
// folder is missing or empty, when no input reached the target's deep path, or when the
// target's custom mutator spoils an input that did, so that a target and its seeds cannot rot
// unnoticed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_counters.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Custom mutators call back into the fuzzer; replay never mutates.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t*, std::size_t size, std::size_t) {
    return size;
}

// A target's custom mutator, if it has one, takes the place of the fuzzer's own mutations and
// repairs what they break. With the mutation above doing nothing it must leave every input
// that reached the deep path still reaching it: a mutator that spoils what it is given keeps
// the fuzzer among refused inputs. Replay runs it on each such input with a few seeds.
extern "C" __attribute__((weak)) std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data,
                                                                     std::size_t size,
                                                                     std::size_t max_size,
                                                                     unsigned int seed);

namespace {

// Whether `bytes` reach the target's deep path; the figure printed at the end stays that of
// the inputs replayed.
bool reaches_deep_path(std::vector<std::uint8_t> bytes) {
    const std::uint64_t inputs = fuzz_counters::counts.inputs;
    const std::uint64_t deep = fuzz_counters::counts.deep;
    // An empty buffer still gets a valid pointer, as the fuzzer gives it.
    std::uint8_t none = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
    const bool reached = fuzz_counters::counts.deep > deep;
    fuzz_counters::counts.inputs = inputs;
    fuzz_counters::counts.deep = deep;
    return reached;
}

bool mutator_keeps_deep_path(const std::vector<std::uint8_t>& bytes) {
    for (unsigned int seed = 0; seed < 16; ++seed) {
        std::vector<std::uint8_t> copy = bytes;
        copy.resize(LLVMFuzzerCustomMutator(copy.data(), copy.size(), copy.size(), seed));
        if (!reaches_deep_path(std::move(copy)))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (fs::is_directory(argv[i], ec)) {
            for (const auto& entry : fs::directory_iterator(argv[i], ec))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else if (fs::is_regular_file(argv[i], ec)) {
            inputs.emplace_back(argv[i]);
        } else {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 2;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 2;
    }
    std::sort(inputs.begin(), inputs.end());
    bool spoiled = false;
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        const std::uint64_t deep = fuzz_counters::counts.deep;
        // An empty buffer still gets a valid pointer, as the fuzzer gives it.
        std::uint8_t none = 0;
        LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
        if (LLVMFuzzerCustomMutator != nullptr && fuzz_counters::counts.deep > deep &&
            !mutator_keeps_deep_path(bytes)) {
            std::fprintf(stderr, "the custom mutator left %s short of the deep path\n",
                         path.string().c_str());
            spoiled = true;
        }
    }
    std::fprintf(stderr, "replayed %zu inputs\n", inputs.size());
    if (fuzz_counters::counts.deep == 0) {
        std::fprintf(stderr, "no input reached the deep path\n");
        return 1;
    }
    return spoiled ? 1 : 0;
}
