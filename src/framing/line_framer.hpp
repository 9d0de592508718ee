// LineFramer: cuts a stream of raw device bytes into lines.
//
// A line ends at LF (0x0A), which is not part of it. A pending line that already holds
// kFramedLineBound bytes is cut before the next byte, except that one CR (0x0D) is still taken
// at the bound, so a CR LF arriving right there ends the line as one terminated line. A cut
// never splits a UTF-8 character of an otherwise valid line: the bytes of an unfinished
// character at the end move on to the next line. When the line holds invalid UTF-8 anyway,
// the cut takes the whole pending line (less a trailing CR, which moves on).
//
// The rules look at one byte at a time, so the lines of a stream do not depend on how the
// stream is divided into pushes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "framing/ascii_scan.hpp"

namespace morvel {

inline constexpr std::size_t kFramedLineBound = 65536;

// One line handed to a sink. The bytes are valid only during the sink call.
struct FramedLine {
    std::span<const std::uint8_t> bytes;  // without the LF
    bool terminated = false;              // false for a cut fragment or a flushed remainder
    // True when the framer saw every byte of the line below 0x80 while looking for its LF, so
    // that the renderings need not look again; false when it did not tell.
    bool all_ascii = false;
};

// How a push finds where lines end: Find::collect lists every LF of a run at once (see
// collect_line_ends), and Find(p, n) gives the first LF of a pending line that goes on. The
// plain search leaves FramedLine::all_ascii false; FindLfAndAscii also tells the sink which
// lines are plain ASCII, for sinks that render every line: looking costs the search a little,
// and saves the renderings their own pass.
struct FindLf {
    LineEnd operator()(const std::uint8_t* p, std::size_t n) const {
        return find_line_end_only(p, n);
    }
    std::size_t collect(const std::uint8_t* p, std::size_t n, std::uint16_t* ends) const {
        return collect_line_ends(p, n, ends);
    }
};
struct FindLfAndAscii {
    LineEnd operator()(const std::uint8_t* p, std::size_t n) const { return find_line_end(p, n); }
    std::size_t collect(const std::uint8_t* p, std::size_t n, std::uint16_t* ends) const {
        return collect_line_ends_and_ascii(p, n, ends);
    }
};

class LineFramer {
  public:
    // Pushes bytes through the framer, calling sink(const FramedLine&) for every line that an
    // LF ends or a cut produces, in order. A sink that has lines(p, ends, count) is handed the
    // terminated lines that a run of bytes holds with its line ends, as Find::collect lists
    // them, instead of one call per line: the first line starts at p, each goes up to its LF.
    template <class Find = FindLf, class Sink>
    void push(std::span<const std::uint8_t> bytes, Sink&& sink, const Find& find = {});

    // The unfinished line: the bytes since the last LF or cut.
    FramedLine pending_line() const { return {pending_, false}; }
    bool has_pending() const { return !pending_.empty(); }
    void clear_pending() { pending_.clear(); }

  private:
    // The number of leading pending bytes that a cut hands on as a fragment.
    std::size_t cut_length() const;
    // Moves the bytes after a cut of length `length` to the front.
    void drop_front(std::size_t length);

    std::vector<std::uint8_t> pending_;
};

template <class Find, class Sink>
void LineFramer::push(std::span<const std::uint8_t> bytes, Sink&& sink, const Find& find) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    while (p != end) {
        if (pending_.empty()) {
            // No line goes on: every line that ends within the next run is shorter than the
            // bound, so all of them are found at once and handed on as they are.
            const std::size_t left = static_cast<std::size_t>(end - p);
            const std::size_t run = left < kLineEndRunBytes ? left : kLineEndRunBytes;
            std::uint16_t ends[kLineEndRunBytes];
            const std::size_t count = find.collect(p, run, ends);
            const std::uint8_t* line = p;
            if constexpr (requires { sink.lines(p, ends, count); }) {
                // A sink that takes the lines of a run at once.
                if (count != 0) {
                    sink.lines(p, ends, count);
                    line = p + (ends[count - 1] & ~kLineEndAsciiBit) + 1;
                }
            } else {
                for (std::size_t k = 0; k < count; ++k) {
                    const std::uint8_t* const lf = p + (ends[k] & ~kLineEndAsciiBit);
                    sink(FramedLine{std::span(line, lf), true, (ends[k] & kLineEndAsciiBit) != 0});
                    line = lf + 1;
                }
            }
            if (run == left) {
                pending_.insert(pending_.end(), line, end);
                break;
            }
            if (count != 0) {
                p = line;
                continue;
            }
        }
        // Below the bound every byte but LF is simply taken, so look for the next LF within
        // the room that is left.
        const std::size_t held = pending_.size();
        const std::size_t room = held < kFramedLineBound ? kFramedLineBound - held : 0;
        const std::size_t left = static_cast<std::size_t>(end - p);
        const std::size_t scan = room < left ? room : left;
        if (scan != 0) {
            const LineEnd found = find(p, scan);
            if (found.lf != nullptr) {
                const std::uint8_t* const lf = found.lf;
                if (pending_.empty()) {
                    sink(FramedLine{std::span(p, lf), true, found.all_ascii});
                } else {
                    pending_.insert(pending_.end(), p, lf);
                    sink(FramedLine{pending_, true});
                    pending_.clear();
                }
                p = lf + 1;
                continue;
            }
            pending_.insert(pending_.end(), p, p + scan);
            p += scan;
            if (p == end)
                break;
        }
        // The pending line is at the bound (65,536 bytes, or 65,537 ending in CR).
        const std::uint8_t byte = *p++;
        if (byte == '\n') {
            sink(FramedLine{pending_, true});
            pending_.clear();
        } else if (byte == '\r' && pending_.size() == kFramedLineBound) {
            pending_.push_back(byte);
        } else {
            const std::size_t length = cut_length();
            sink(FramedLine{std::span<const std::uint8_t>(pending_.data(), length), false});
            drop_front(length);
            pending_.push_back(byte);
        }
    }
}

}  // namespace morvel
