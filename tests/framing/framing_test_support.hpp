// Helpers for the framing tests: byte strings, and a sink that records every line.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framing/line_framer.hpp"

namespace morvel::framing_test {

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct Line {
    std::string bytes;
    bool terminated = false;
    friend bool operator==(const Line&, const Line&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Line& line) {
        return os << (line.terminated ? "terminated" : "fragment") << " line of "
                  << line.bytes.size() << " bytes";
    }
};

struct LineRecorder {
    std::vector<Line>* lines;
    void operator()(const FramedLine& line) const {
        lines->push_back({as_text(line.bytes), line.terminated});
    }
};

inline std::vector<Line> push_all(LineFramer& framer, std::string_view bytes) {
    std::vector<Line> lines;
    framer.push(as_bytes(bytes), LineRecorder{&lines});
    return lines;
}

}  // namespace morvel::framing_test
