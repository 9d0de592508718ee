// Reads arbitrary bytes as a raw journal through the generic byte-source reader, to its end.
// Every input must end in a value (blocks, an end state or a fault), never a crash, and the
// reader must never claim more than the input holds.
//
// The input is the file as it is, header included. So that mutated journals get past their
// checksums, the custom mutator repairs every checksum after the fuzzer's own mutation: the
// header's, each frame's (as far as the frames' lengths fit the input), and the running
// checksum that checkpoints and final markers record. Identities, epochs, kinds, sequences,
// offsets and data stay as the fuzzer left them, so journals of other identities and epochs
// are accepted and the frame rules behind the checksums are explored.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "domain/journal/journal_reader.hpp"
#include "domain/journal/raw_journal_format.hpp"
#include "fuzz_counters.hpp"
#include "support/byte_order.hpp"
#include "support/crc32c.hpp"

namespace {

using namespace morvel;

void repair_checksums(std::uint8_t* data, std::size_t size) {
    if (size < kJournalHeaderBytes || !std::equal(kJournalMagic.begin(), kJournalMagic.end(), data))
        return;
    store_le32(data + 48, crc32c(std::span<const std::uint8_t>(data, 48)));
    std::uint32_t running = 0;
    std::size_t at = kJournalHeaderBytes;
    while (size - at >= kJournalFrameOverhead) {
        const std::uint32_t length = load_le32(data + at);
        if (length > size - at - kJournalFrameOverhead)
            break;
        std::uint8_t* payload = data + at + kJournalFrameOverhead;
        const std::span<const std::uint8_t> body(payload, length);
        const auto kind = length >= kJournalPayloadHead ? payload[0] : 0;
        if ((kind == static_cast<std::uint8_t>(JournalPayloadKind::Checkpoint) &&
             length == kJournalCheckpointPayload) ||
            (kind == static_cast<std::uint8_t>(JournalPayloadKind::FinalMarker) &&
             length == kJournalFinalMarkerPayload))
            store_le32(payload + kJournalPayloadHead, running);
        store_le32(data + at + 4, journal_frame_checksum(body));
        if (kind == static_cast<std::uint8_t>(JournalPayloadKind::RawBlock))
            running = advance_running_checksum(running, body);
        at += kJournalFrameOverhead + length;
    }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size,
                                        std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int) {
    size = LLVMFuzzerMutate(data, size, max_size);
    repair_checksums(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_counters::input();
    std::vector<std::uint8_t> bytes(data, data + size);
    auto reader = read_journal_header_from(std::make_unique<platform::MemoryByteSource>(bytes));
    if (!reader) {
        return 0;
    }
    std::uint64_t raw_bytes = 0;
    for (;;) {
        auto block = read_journal_frame(*reader);
        if (!block || !*block) {
            break;
        }
        raw_bytes += (*block)->data.size();
    }
    if (reader->validated_offset() > bytes.size() || reader->position().bytes != raw_bytes ||
        reader->end_state() == JournalEndState::Reading) {
        std::abort();
    }
    switch (reader->end_state()) {
        case JournalEndState::Unfinished:
        case JournalEndState::Clean:
        case JournalEndState::Interrupted:
            fuzz_counters::deep();
            break;
        default:
            break;
    }
    return 0;
}
