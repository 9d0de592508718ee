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
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framing/line_framer.hpp"

namespace morvel {

// One text of a TextQueue, read in place; it converts to a string of its own where one is
// wanted.
struct QueuedText : std::string_view {
    QueuedText(std::string_view text) : std::string_view(text) {}
    operator std::string() const { return std::string(data(), size()); }
};

// A queue of rendered line texts kept in one buffer, one after another, that reserves its
// slots by the rule above, so that the estimate counts what a queue of separate texts would
// hold. A text is read as a view, valid until the queue changes, moves or goes.
class TextQueue {
  public:
    class const_iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = QueuedText;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = QueuedText;

        const_iterator() = default;
        const_iterator(const TextQueue* queue, std::size_t index) : queue_(queue), index_(index) {}
        QueuedText operator*() const { return (*queue_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.index_ == b.index_;
        }

      private:
        const TextQueue* queue_ = nullptr;
        std::size_t index_ = 0;
    };

    TextQueue() = default;
    TextQueue(const TextQueue&) = default;
    TextQueue& operator=(const TextQueue&) = default;
    TextQueue(TextQueue&& other) noexcept
        : chars_(std::move(other.chars_)),
          ends_(std::move(other.ends_)),
          slots_(std::exchange(other.slots_, 0)) {
        other.chars_.clear();
        other.ends_.clear();
    }
    TextQueue& operator=(TextQueue&& other) noexcept {
        chars_ = std::move(other.chars_);
        ends_ = std::move(other.ends_);
        slots_ = std::exchange(other.slots_, 0);
        other.chars_.clear();
        other.ends_.clear();
        return *this;
    }
    // A queue that reserves exactly `slots` slots up front (and doubles from there when full).
    static TextQueue with_slots(std::size_t slots);

    void push_back(std::string_view text) {
        append([text](std::string& chars) { chars.append(text); });
    }
    // Adds one text that `write(std::string& chars)` appends to the buffer.
    template <class Write>
    void append(Write&& write) {
        if (ends_.size() == slots_)
            grow_slots();
        write(chars_);
        ends_.push_back(chars_.size());
    }
    // Room for `chars` bytes of texts without growing the buffer.
    void reserve_chars(std::size_t chars) { chars_.reserve(chars); }
    // Room for `count` texts without growing the index; the slots that the estimate counts
    // still follow the rule above.
    void reserve_texts(std::size_t count) { ends_.reserve(count); }
    // The bytes of all texts together.
    std::size_t chars_size() const { return chars_.size(); }

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::size_t reserved_slots() const { return slots_; }
    QueuedText operator[](std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(chars_.data() + begin, ends_[i] - begin);
    }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, ends_.size()); }
    // Gives the texts away as strings of their own; the queue is left empty with no slot
    // reserved.
    std::vector<std::string> take_texts();

  private:
    void grow_slots();

    std::string chars_;               // the texts, one after another
    std::vector<std::size_t> ends_;   // where each text ends in chars_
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
