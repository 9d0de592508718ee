// Helpers for the framing tests: byte strings, a sink that records every line, the cut rules
// written out plainly, and random streams to check the framer against them.
#pragma once

#include <cstdint>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framing/line_framer.hpp"
#include "support/utf8.hpp"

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

// The cut rules written out byte by byte, as plainly as possible, to check the fast path
// against.
class ReferenceFramer {
  public:
    std::vector<Line> push(std::string_view bytes) {
        std::vector<Line> lines;
        for (const char c : bytes) {
            if (c == '\n') {
                lines.push_back({pending_, true});
                pending_.clear();
            } else if (pending_.size() < kFramedLineBound) {
                pending_ += c;
            } else if (pending_.size() == kFramedLineBound && c == '\r') {
                pending_ += c;
            } else {
                const Utf8Check check = check_utf8(pending_);
                std::size_t length = pending_.size();
                if (check.problem == Utf8Check::Problem::IncompleteAtEnd) {
                    length = check.valid_up_to;
                } else if (pending_.back() == '\r') {
                    --length;
                }
                lines.push_back({pending_.substr(0, length), false});
                pending_.erase(0, length);
                pending_ += c;
            }
        }
        return lines;
    }
    const std::string& pending() const { return pending_; }

  private:
    std::string pending_;
};

// A stream that visits every rule: short and long lines of every length, CR LF and lone CRs,
// control bytes and colour codes, multi-byte and invalid bytes, and runs that reach the bound
// with each kind of ending.
inline std::string random_stream(std::mt19937_64& rng, std::size_t segments) {
    const std::string pieces[] = {
        "\n",   "\r",       "\r\n", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3\xA9",
        "\xFF", "\xE2\x82", "x",    "0123456789", "\x1B[0;32m",     "\t\x01\x7F"};
    std::string out;
    for (std::size_t s = 0; s < segments; ++s) {
        const std::uint64_t kind = rng() % 8;
        if (kind == 0) {
            // A run close to the bound, ending near it in a random way.
            const std::size_t run = kFramedLineBound - 4 + rng() % 8;
            out.append(run, static_cast<char>('a' + rng() % 26));
            for (int k = 0; k < 3; ++k)
                out += pieces[rng() % std::size(pieces)];
        } else if (kind == 1) {
            // A plain line of any length up to a few hundred bytes.
            out.append(rng() % 300, static_cast<char>('a' + rng() % 26));
            out += pieces[rng() % std::size(pieces)];
        } else {
            const std::size_t count = rng() % 40;
            for (std::size_t k = 0; k < count; ++k)
                out += pieces[rng() % std::size(pieces)];
        }
    }
    return out;
}

}  // namespace morvel::framing_test
