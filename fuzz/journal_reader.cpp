// Reads arbitrary bytes as a raw journal through the generic byte-source reader, to its end.
// Every input must end in a value (blocks, an end state or a fault), never a crash, and the
// reader must never claim more than the input holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "domain/journal/journal_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvel;
    auto reader = read_journal_header_from(
        std::make_unique<MemoryJournalSource>(std::span<const std::uint8_t>(data, size)));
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
    if (reader->validated_offset() > size || reader->position().bytes != raw_bytes ||
        reader->end_state() == JournalEndState::Reading) {
        std::abort();
    }
    return 0;
}
