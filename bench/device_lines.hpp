// Varied device output for the benchmarks, beside their regular inputs: the mix a real serial
// device gives, made the same way for a given seed on every machine.
//
// Each line is 30 to 160 bytes long (one in fifty is 2 KiB: a dump or a stack trace), in one of
// five log styles; one in ten is coloured with SGR codes, one in twenty holds text beyond
// ASCII, one in a hundred an invalid UTF-8 byte; half the lines end in CR LF, the rest in LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvel::bench {

class VariedDeviceLines {
  public:
    explicit VariedDeviceLines(std::uint64_t seed = 105) : state_(seed) {}

    // The next line, its line ending included.
    std::string next() {
        std::string line;
        const bool coloured = chance(10);
        if (coloured) {
            static constexpr std::string_view kColours[] = {"\x1b[0;31m", "\x1b[0;32m",
                                                             "\x1b[0;33m", "\x1b[1;36m"};
            line += kColours[below(4)];
        }
        const std::size_t length = chance(50) ? 2048 : 30 + below(131);
        add_prefix(line);
        static constexpr std::string_view kWords[] = {
            "sensor", "ready", "timeout", "retry", "ok", "rx", "tx", "buffer", "overflow",
            "connected", "link", "up", "down", "0x3fa2", "crc", "match", "queue", "len=64",
            "heap", "free", "battery", "3.71V", "task", "idle", "state", "->", "done"};
        const std::size_t end_codes = coloured ? 4 : 0;  // "\x1b[0m"
        while (line.size() + end_codes < length) {
            line += kWords[below(std::size(kWords))];
            line += ' ';
        }
        line.resize(length - end_codes);
        if (chance(20)) {
            static constexpr std::string_view kBeyondAscii[] = {"°C", "µs", "é", "→", "✓", "Ω"};
            place(line, kBeyondAscii[below(std::size(kBeyondAscii))]);
        }
        if (chance(100))
            place(line, below(2) == 0 ? std::string_view("\xff") : std::string_view("\xc3("));
        if (coloured)
            line += "\x1b[0m";
        line += below(2) == 0 ? "\r\n" : "\n";
        ++count_;
        return line;
    }

    // Whole lines, at least `bytes` of them.
    std::string text(std::size_t bytes) {
        std::string out;
        out.reserve(bytes + 4096);
        while (out.size() < bytes)
            out += next();
        return out;
    }

    // The next line of 20 to 200 bytes: the dumps and traces left out.
    std::string next_short() {
        for (;;) {
            std::string line = next();
            if (line.size() >= 20 && line.size() <= 200)
                return line;
        }
    }

  private:
    // splitmix64: the same numbers on every platform and library.
    std::uint64_t random() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(random() % n); }
    bool chance(std::size_t one_in) { return below(one_in) == 0; }

    // Five styles: level and uptime, bracketed clock and tag, kernel ring, key=value, numbered.
    void add_prefix(std::string& line) {
        static constexpr std::string_view kLevels = "EWIDV";
        static constexpr std::string_view kTags[] = {"wifi", "main", "uart", "adc", "ble"};
        const char level = kLevels[below(kLevels.size())];
        const std::string_view tag = kTags[below(std::size(kTags))];
        const std::string tick = std::to_string(count_ * 7 + below(7));
        switch (below(5)) {
            case 0:
                line += level + (" (" + tick + ") ") + std::string(tag) + ": ";
                break;
            case 1:
                line += "[12:" + two(count_ / 60 % 60) + ':' + two(count_ % 60) + '.' +
                        std::to_string(100 + below(900)) + "][" + std::string(tag) + "] ";
                break;
            case 2:
                line += "<6>[" + tick + "." + std::to_string(100000 + below(900000)) + "] " +
                        std::string(tag) + ": ";
                break;
            case 3:
                line += "ts=" + tick + " level=" + level + " module=" + std::string(tag) + " msg=";
                break;
            default:
                line += '#' + std::to_string(count_) + ' ' + level + ' ';
                break;
        }
    }
    static std::string two(std::uint64_t n) {
        return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
    }
    // Puts `text` over the line's bytes somewhere after its first ten, keeping its length.
    void place(std::string& line, std::string_view text) {
        if (line.size() < 10 + text.size())
            return;
        const std::size_t at = 10 + below(line.size() - 10 - text.size() + 1);
        line.replace(at, text.size(), text);
    }

    std::uint64_t state_;
    std::uint64_t count_ = 0;
};

}  // namespace morvel::bench
