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
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framing/line_framer.hpp"
#include "support/short_copy.hpp"

namespace morvel {

// One text of a TextQueue, read in place; it converts to a string of its own where one is
// wanted.
struct QueuedText : std::string_view {
    QueuedText(std::string_view text) : std::string_view(text) {}
    operator std::string() const { return std::string(data(), size()); }
};

// A queue of rendered line texts kept in one buffer: the texts one after another from its
// front (with room between them where they were copied together with the bytes that part
// them, see OpenTexts::add_copied), and where each text starts and ends from its back, so that
// a batch takes one allocation. It reserves its slots by the rule above, so that the estimate
// counts what a queue of separate texts would hold. A text is read as a view, valid until the
// queue changes, moves or goes.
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
    TextQueue(const TextQueue& other);
    TextQueue& operator=(const TextQueue& other);
    TextQueue(TextQueue&& other) noexcept { swap(other); }
    TextQueue& operator=(TextQueue&& other) noexcept {
        TextQueue(std::move(other)).swap(*this);
        return *this;
    }
    // A queue that reserves exactly `slots` slots up front (and doubles from there when full).
    static TextQueue with_slots(std::size_t slots);

    void push_back(std::string_view text) {
        copy_short_bytes(open_text(text.size()), text.data(), text.size());
        close_text(text.size());
    }
    // Room for one more text of at most `max_bytes` bytes: where to write it. close_text then
    // adds it with the length written; nothing else may change the queue in between.
    char* open_text(std::size_t max_bytes) {
        if (count_ == slots_)
            grow_slots();
        if (capacity_ - size_ - kSlotBytes * count_ < max_bytes + kSlotBytes)
            grow(max_bytes);
        return buffer_.get() + size_;
    }
    void close_text(std::size_t length) {
        write_slot(end_slot(count_), size_, size_ + length);
        size_ += length;
        chars_ += length;
        ++count_;
    }
    // Texts written in place: open_texts makes room for `texts` more texts of `chars` bytes
    // together (the slots growing as if they were added one by one), copy_run copies a run of
    // bytes that holds them with what parts them (a line's CR and LF) at once, add_copied takes
    // each text as a piece of that copy, and close_texts keeps them. Nothing else may change the
    // queue in between.
    struct OpenTexts {
        char* text;
        char* slot;  // the slot of the latest text
        std::size_t size;
        std::size_t count;
        std::size_t chars;

        // Copies `n` bytes at once; add_copied takes texts out of them until the next copy_run.
        void copy_run(const char* from, std::size_t n) {
            std::memcpy(text, from, n);
            run = size;
            text += n;
            size += n;
        }
        // The `n` bytes from `offset` in the last run copied as the next text.
        void add_copied(std::size_t offset, std::size_t n) {
            slot -= kSlotBytes;
            write_slot(slot, run + offset, run + offset + n);
            chars += n;
            ++count;
        }

        std::size_t run = 0;
    };
    OpenTexts open_texts(std::size_t chars, std::size_t texts) {
        while (slots_ < count_ + texts)
            grow_slots();
        if (capacity_ - size_ - kSlotBytes * count_ < chars + kSlotBytes * texts)
            reserve(chars, texts);
        return {buffer_.get() + size_, buffer_.get() + capacity_ - kSlotBytes * count_, size_,
                count_, chars_};
    }
    void close_texts(const OpenTexts& open) {
        size_ = open.size;
        count_ = open.count;
        chars_ = open.chars;
    }
    // Room for `chars` bytes of further texts and `texts` more texts without growing; the
    // slots that the estimate counts still follow the rule above.
    void reserve(std::size_t chars, std::size_t texts);
    // The bytes of all texts together.
    std::size_t chars_size() const { return chars_; }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::size_t reserved_slots() const { return slots_; }
    QueuedText operator[](std::size_t i) const {
        std::size_t piece[2];
        std::memcpy(piece, end_slot(i), kSlotBytes);
        return std::string_view(buffer_.get() + piece[0], piece[1] - piece[0]);
    }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, count_); }
    // Gives the texts away as strings of their own; the queue is left empty with no slot
    // reserved.
    std::vector<std::string> take_texts();

  private:
    // A text's slot: where it starts and where it ends in the buffer.
    static constexpr std::size_t kSlotBytes = 2 * sizeof(std::size_t);

    static void write_slot(char* slot, std::size_t begin, std::size_t end) {
        const std::size_t piece[2] = {begin, end};
        std::memcpy(slot, piece, kSlotBytes);
    }
    char* end_slot(std::size_t i) const { return buffer_.get() + capacity_ - kSlotBytes * (i + 1); }
    void grow_slots();
    // Moves to a larger buffer with room for a text of `max_bytes` and its end.
    void grow(std::size_t max_bytes);
    void reallocate(std::size_t capacity);
    void swap(TextQueue& other) noexcept;

    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;  // a multiple of kSlotBytes
    std::size_t size_ = 0;      // bytes of texts (and of the room between them) at the front
    std::size_t chars_ = 0;     // bytes of the texts themselves
    std::size_t count_ = 0;     // texts, whose slots fill the back from the last one down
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
