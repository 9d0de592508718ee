// FramedBatch: the lines that one device read completed on the capture path, rendered, with
// the estimate of the memory they hold that the capture backlog counts.
//
// estimated_bytes = the bytes reserved for every text of both queues
//                 + 24 × the slots the two queues reserved + 96.
// A queue reserves no slot while empty, 4 at its first entry and doubles its slots whenever it
// is full; the queues of a single drained line reserve exactly one slot each (none for the hex
// queue when hex dumps are off).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "framing/line_framer.hpp"

namespace morvel {

// A queue of rendered line texts that reserves its slots by the rule above, so that the
// estimate counts what is really held.
class TextQueue {
  public:
    TextQueue() = default;
    TextQueue(const TextQueue&) = default;
    TextQueue& operator=(const TextQueue&) = default;
    TextQueue(TextQueue&& other) noexcept
        : texts_(std::move(other.texts_)), slots_(std::exchange(other.slots_, 0)) {}
    TextQueue& operator=(TextQueue&& other) noexcept {
        texts_ = std::move(other.texts_);
        slots_ = std::exchange(other.slots_, 0);
        return *this;
    }
    // A queue that reserves exactly `slots` slots up front (and doubles from there when full).
    static TextQueue with_slots(std::size_t slots);

    void push_back(std::string text);

    std::size_t size() const { return texts_.size(); }
    bool empty() const { return texts_.empty(); }
    std::size_t reserved_slots() const { return slots_; }
    const std::string& operator[](std::size_t i) const { return texts_[i]; }
    std::vector<std::string>::const_iterator begin() const { return texts_.begin(); }
    std::vector<std::string>::const_iterator end() const { return texts_.end(); }
    // Gives the texts away; the queue is left empty with no slot reserved.
    std::vector<std::string> take_texts();

  private:
    std::vector<std::string> texts_;
    std::size_t slots_ = 0;
};

struct FramedBatch {
    TextQueue text_lines;  // display texts, one per line, in the order the lines ended
    TextQueue hex_lines;   // hex dumps in the same order when hex dumps are on, else empty
    std::uint64_t batch_sequence = 0;
    std::uint64_t message_weight = 1;
    std::uint64_t estimated_bytes = 0;
    std::uint64_t line_count = 0;  // entries in text_lines
    // Lines of earlier reads that the capture framed and journaled but had no room to queue
    // while its consumer was behind; they came just before this batch's lines.
    std::uint64_t lines_omitted_before = 0;
};

inline constexpr std::uint64_t kFramedBatchSlotBytes = 24;
inline constexpr std::uint64_t kFramedBatchBaseBytes = 96;

// Pushes one device read through the framer and returns the batch of the lines that ended or
// were cut during it (possibly none).
FramedBatch split_device_lines(LineFramer& framer, std::span<const std::uint8_t> bytes,
                               std::uint64_t batch_sequence, bool hex_enabled);

// The capture path's sink: renders the line into the queues.
void push_framed_line(const FramedLine& line, TextQueue& text_lines, TextQueue& hex_lines,
                      bool hex_enabled);

// The batch of exactly one line: the pending line flushed when a capture ends.
FramedBatch drain_framed_lines(const FramedLine& line, std::uint64_t batch_sequence,
                               bool hex_enabled);

// Moves the queues into a batch and fills in its weight, estimate and line count.
FramedBatch finish_framed_batch(std::uint64_t batch_sequence, TextQueue text_lines,
                                TextQueue hex_lines);

}  // namespace morvel
