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
// front, and where each text ends from its back, so that a batch takes one allocation. It
// reserves its slots by the rule above, so that the estimate counts what a queue of separate
// texts would hold. A text is read as a view, valid until the queue changes, moves or goes.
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
        if (capacity_ - size_ - kEndBytes * count_ < max_bytes + kEndBytes)
            grow(max_bytes);
        return buffer_.get() + size_;
    }
    void close_text(std::size_t length) {
        size_ += length;
        ++count_;
        std::memcpy(end_slot(count_ - 1), &size_, kEndBytes);
    }
    // Texts written one after another in place: open_texts makes room for `texts` more texts
    // of `chars` bytes together (the slots growing as if they were added one by one), add
    // copies each, and close_texts keeps them. Nothing else may change the queue in between.
    struct OpenTexts {
        char* text;
        char* end_slot;
        std::size_t size;
        std::size_t count;

        void add(const char* from, std::size_t n) {
            copy_short_bytes(text, from, n);
            text += n;
            size += n;
            end_slot -= kEndBytes;
            ++count;
            std::memcpy(end_slot, &size, kEndBytes);
        }
    };
    OpenTexts open_texts(std::size_t chars, std::size_t texts) {
        while (slots_ < count_ + texts)
            grow_slots();
        if (capacity_ - size_ - kEndBytes * count_ < chars + kEndBytes * texts)
            reserve(chars, texts);
        return {buffer_.get() + size_, buffer_.get() + capacity_ - kEndBytes * count_, size_,
                count_};
    }
    void close_texts(const OpenTexts& open) {
        size_ = open.size;
        count_ = open.count;
    }
    // Room for `chars` bytes of further texts and `texts` more texts without growing; the
    // slots that the estimate counts still follow the rule above.
    void reserve(std::size_t chars, std::size_t texts);
    // The bytes of all texts together.
    std::size_t chars_size() const { return size_; }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::size_t reserved_slots() const { return slots_; }
    QueuedText operator[](std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : end_of(i - 1);
        return std::string_view(buffer_.get() + begin, end_of(i) - begin);
    }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, count_); }
    // Gives the texts away as strings of their own; the queue is left empty with no slot
    // reserved.
    std::vector<std::string> take_texts();

  private:
    static constexpr std::size_t kEndBytes = sizeof(std::size_t);

    char* end_slot(std::size_t i) const {
        return buffer_.get() + capacity_ - kEndBytes * (i + 1);
    }
    std::size_t end_of(std::size_t i) const {
        std::size_t end;
        std::memcpy(&end, end_slot(i), kEndBytes);
        return end;
    }
    void grow_slots();
    // Moves to a larger buffer with room for a text of `max_bytes` and its end.
    void grow(std::size_t max_bytes);
    void reallocate(std::size_t capacity);
    void swap(TextQueue& other) noexcept;

    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;  // a multiple of kEndBytes
    std::size_t size_ = 0;      // bytes of texts at the front
    std::size_t count_ = 0;     // texts, whose ends fill the back from the last slot down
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
