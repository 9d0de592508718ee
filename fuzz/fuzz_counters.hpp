// How many of a fuzz target's inputs reached its deep path (the input was accepted, not
// refused at the door). Printed when the process ends, both under the fuzzer and in replay.
#pragma once

#include <cstdint>
#include <cstdio>

namespace fuzz_counters {

struct Counts {
    std::uint64_t inputs = 0;
    std::uint64_t deep = 0;
    ~Counts() {
        if (inputs != 0)
            std::fprintf(stderr, "deep path: %llu of %llu inputs (%.1f%%)\n",
                         static_cast<unsigned long long>(deep),
                         static_cast<unsigned long long>(inputs), 100.0 * deep / inputs);
    }
};

inline Counts counts;

inline void input() { ++counts.inputs; }
inline void deep() { ++counts.deep; }

}  // namespace fuzz_counters
