#include "framing/framed_batch.hpp"

#include <utility>

#include "framing/line_rendering.hpp"

namespace morvel {

TextQueue TextQueue::with_slots(std::size_t slots) {
    TextQueue queue;
    queue.slots_ = slots;
    queue.ends_.reserve(slots);
    return queue;
}

void TextQueue::grow_slots() {
    slots_ = slots_ == 0 ? 4 : slots_ * 2;
    ends_.reserve(slots_);
}

std::vector<std::string> TextQueue::take_texts() {
    std::vector<std::string> texts(begin(), end());
    chars_.clear();
    ends_.clear();
    slots_ = 0;
    return texts;
}

FramedBatch split_device_lines(LineFramer& framer, std::span<const std::uint8_t> bytes,
                               std::uint64_t batch_sequence, bool hex_enabled) {
    TextQueue text_lines;
    TextQueue hex_lines;
    // Most reads are whole lines of valid text: their texts take about the read's size, and
    // lines are seldom shorter than 32 bytes.
    text_lines.reserve_chars(bytes.size());
    text_lines.reserve_texts(bytes.size() / 32 + 1);
    framer.push(bytes, [&](const FramedLine& line) {
        push_framed_line(line, text_lines, hex_lines, hex_enabled);
    });
    return finish_framed_batch(batch_sequence, std::move(text_lines), std::move(hex_lines));
}

void push_framed_line(const FramedLine& line, TextQueue& text_lines, TextQueue& hex_lines,
                      bool hex_enabled) {
    text_lines.append([&line](std::string& chars) { append_line_text(line, chars); });
    if (hex_enabled)
        hex_lines.append([&line](std::string& chars) { append_line_hex_dump(line, chars); });
}

FramedBatch drain_framed_lines(const FramedLine& line, std::uint64_t batch_sequence,
                               bool hex_enabled) {
    TextQueue text_lines = TextQueue::with_slots(1);
    TextQueue hex_lines = TextQueue::with_slots(hex_enabled ? 1 : 0);
    push_framed_line(line, text_lines, hex_lines, hex_enabled);
    return finish_framed_batch(batch_sequence, std::move(text_lines), std::move(hex_lines));
}

FramedBatch finish_framed_batch(std::uint64_t batch_sequence, TextQueue text_lines,
                                TextQueue hex_lines) {
    // A display text reserves exactly its length, so the texts together reserve the queue's
    // bytes.
    std::uint64_t bytes = text_lines.chars_size();
    for (const std::string_view dump : hex_lines)
        bytes += reserved_hex_dump_bytes(dump);
    const std::uint64_t slots = text_lines.reserved_slots() + hex_lines.reserved_slots();

    FramedBatch batch;
    batch.line_count = text_lines.size();
    batch.estimated_bytes = bytes + kFramedBatchSlotBytes * slots + kFramedBatchBaseBytes;
    batch.text_lines = std::move(text_lines);
    batch.hex_lines = std::move(hex_lines);
    batch.batch_sequence = batch_sequence;
    batch.message_weight = 1;
    return batch;
}

}  // namespace morvel
