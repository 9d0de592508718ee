// Reads arbitrary bytes as a raw journal through the generic byte-source reader, to its end.
// Every input must end in a value (blocks, an end state or a fault), never a crash, and the
// reader must never claim more than the input holds.
//
// An input whose first byte is odd is read after a valid header instead, so that the fuzzer
// spends its time on frames rather than on the header's checksum.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "domain/journal/journal_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvel;
    std::vector<std::uint8_t> bytes;
    if (size != 0 && (data[0] & 1) != 0) {
        JournalIdentity id;
        id.recording.fill(1);
        id.stream.fill(2);
        auto header = encode_journal_header(id);
        bytes.assign(header.begin(), header.end());
        bytes.insert(bytes.end(), data + 1, data + size);
    } else {
        bytes.assign(data, data + size);
    }
    auto reader = read_journal_header_from(std::make_unique<MemoryJournalSource>(bytes));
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
    return 0;
}
