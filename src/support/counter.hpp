// NonWrappingCounter: a 64-bit identifier source that never wraps. Running out is
// reported to the caller, who stops in order with its own text.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace morvel {

class NonWrappingCounter {
public:
    explicit NonWrappingCounter(std::uint64_t last = 0) : last_(last) {}

    // The next identifier (last + 1), or nothing when the last one was the largest.
    std::optional<std::uint64_t> next() {
        if (last_ == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
        return ++last_;
    }
    std::uint64_t last() const { return last_; }
    bool exhausted() const { return last_ == std::numeric_limits<std::uint64_t>::max(); }

private:
    std::uint64_t last_;
};

// a + b, or nothing when the sum does not fit in 64 bits.
inline std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
    if (a > std::numeric_limits<std::uint64_t>::max() - b) return std::nullopt;
    return a + b;
}

// a + b, held at the largest value instead of wrapping.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return checked_add(a, b).value_or(std::numeric_limits<std::uint64_t>::max());
}

}  // namespace morvel
