// Reads arbitrary bytes as a raw journal through the generic byte-source reader, to its end.
// Every input must end in a value (blocks, an end state or a fault), never a crash, and the
// reader must never claim more than the input holds.
//
// An input that begins with the journal magic is read as it is, header included, so the
// header's checks are fuzzed and the seed journals (fuzz/seeds/journal_reader, written by the
// journal writer) are read as the files they are. Any other input whose first byte is odd is
// read after a valid header instead, so that the fuzzer also spends time on frames without
// first having to find the header's checksum.
#include <algorithm>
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
    const bool has_magic = size >= kJournalMagic.size() &&
                           std::equal(kJournalMagic.begin(), kJournalMagic.end(), data);
    if (!has_magic && size != 0 && (data[0] & 1) != 0) {
        JournalIdentity id;
        id.recording.fill(1);
        id.stream.fill(2);
        auto header = encode_journal_header(id);
        bytes.assign(header.begin(), header.end());
        bytes.insert(bytes.end(), data + 1, data + size);
    } else {
        bytes.assign(data, data + size);
    }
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
    return 0;
}
