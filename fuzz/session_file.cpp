// Reads arbitrary bytes as a session file, as the open worker does. Every input must end in a
// session or an error text, never a crash; a session that is accepted must write back and
// read again to the same records and notes.
//
// An input that begins with the session magic is read as the file it is. Any other input
// whose first byte is odd is not taken as the file itself: the rest is cut at each 0xFF byte
// into payloads, which are framed with correct lengths and checksums behind a version-1
// header (version 2 when bit 1 of the first byte is set), so that the fuzzer spends its time
// on the JSON rather than on the checksums.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "app/session/monitors/session_open_worker.hpp"
#include "domain/session_file/session_file_writer.hpp"
#include "domain/session_file/session_frame.hpp"
#include "fuzz_counters.hpp"

namespace {

using namespace morvel;

std::vector<std::uint8_t> framed(const std::uint8_t* data, std::size_t size) {
    MemorySessionSink sink;
    SessionFrameWriter writer{&sink, 0};
    (void)write_session_header(writer, (data[0] & 2) != 0 ? 2 : 1);
    std::size_t start = 1;
    for (std::size_t i = 1; i <= size; ++i) {
        if (i == size || data[i] == 0xFF) {
            if (i > start) {
                (void)write_session_frame(writer, std::span<const std::uint8_t>(data + start, i - start));
            }
            start = i + 1;
        }
    }
    return sink.take();
}

bool same_records(const SessionRecordList& a, const SessionRecordList& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(*a[i] == *b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_counters::input();
    std::vector<std::uint8_t> bytes;
    static const char kMagic[] = "MORVELSG";
    const bool is_file = size >= 8 && std::memcmp(data, kMagic, 8) == 0;
    if (!is_file && size != 0 && (data[0] & 1) != 0) {
        bytes = framed(data, size);
    } else {
        bytes.assign(data, data + size);
    }
    platform::MemoryByteSource source(bytes);
    auto opened = read_session_contents(source);
    if (!opened) {
        return 0;
    }
    MemorySessionSink sink;
    auto written = write_session_contents(sink, opened->records, opened->notes);
    if (!written) {
        // Only a record whose compact object form passes the payload bound may be refused.
        if (written.error().kind != SessionFileError::Kind::Length) {
            std::abort();
        }
        return 0;
    }
    platform::MemoryByteSource again(sink.bytes());
    auto reopened = read_session_contents(again);
    if (!reopened || !(reopened->notes == opened->notes) ||
        !same_records(reopened->records, opened->records)) {
        std::abort();
    }
    if (!opened->records.empty()) {
        fuzz_counters::deep();
    }
    return 0;
}
