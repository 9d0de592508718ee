// Reads arbitrary bytes as a session file, as the open worker does. Every input must end in a
// session or an error text, never a crash; a session that is accepted must write back and
// read again to the same records and notes.
//
// An input that begins with the session magic is read as the file it is. So that mutated files
// get past their frames' checksums and stay readable, the custom mutator mostly changes one
// string value in one frame's payload (written back as a valid JSON string), or that payload
// as bytes, and frames it again with its new length and checksum; otherwise it mutates the
// whole file and then repairs every frame's checksum, as far as the frames'
// lengths fit the input (the header, the lengths and the Handoff stay as the fuzzer left
// them). Any other input whose first byte is odd is not taken as the file itself: the rest
// is cut at each 0xFF byte into payloads, which are framed with correct lengths and checksums
// behind a version-1 header (version 2 when bit 1 of the first byte is set).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/session/monitors/session_open_worker.hpp"
#include "domain/session_file/session_file_writer.hpp"
#include "domain/session_file/session_frame.hpp"
#include "fuzz_counters.hpp"
#include "support/byte_order.hpp"
#include "support/json_writer.hpp"
#include "support/utf8.hpp"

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

bool is_session_file(const std::uint8_t* data, std::size_t size) {
    return size >= kSessionHeaderSize &&
           std::equal(kSessionMagic.begin(), kSessionMagic.end(), data);
}

struct FrameSpan {
    std::size_t at = 0;  // where its head starts
    std::uint32_t length = 0;
};

// The frames after the header, in order, as far as their lengths fit the input.
std::vector<FrameSpan> whole_frames(const std::uint8_t* data, std::size_t size) {
    std::vector<FrameSpan> frames;
    std::size_t at = kSessionHeaderSize;
    while (size - at >= kSessionFrameHeaderSize) {
        const std::uint32_t length = load_le32(data + at);
        if (length > size - at - kSessionFrameHeaderSize)
            break;
        frames.push_back({at, length});
        at += kSessionFrameHeaderSize + length;
    }
    return frames;
}

void store_checksum(std::uint8_t* data, FrameSpan frame) {
    const std::span<const std::uint8_t> payload(data + frame.at + kSessionFrameHeaderSize,
                                                frame.length);
    store_le32(data + frame.at + 4, session_frame_checksum(frame.length, payload));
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

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size,
                                        std::size_t max_size);

namespace {

// Writes `payload` in place of the payload of `frame`, with its length and checksum, the
// frames after it moved to follow it; the new size, or nothing when it would not fit.
std::optional<std::size_t> replace_payload(std::uint8_t* data, std::size_t size,
                                           std::size_t max_size, FrameSpan frame,
                                           std::span<const std::uint8_t> payload) {
    const std::size_t others = size - frame.length;
    if (payload.size() > max_size - others)
        return std::nullopt;
    const std::size_t start = frame.at + kSessionFrameHeaderSize;
    std::memmove(data + start + payload.size(), data + start + frame.length,
                 size - start - frame.length);
    std::copy(payload.begin(), payload.end(), data + start);
    const FrameSpan replaced{frame.at, static_cast<std::uint32_t>(payload.size())};
    store_le32(data + frame.at, replaced.length);
    store_checksum(data, replaced);
    return others + payload.size();
}

// The fuzzer's mutation of the whole payload.
std::vector<std::uint8_t> mutated_payload(std::span<const std::uint8_t> payload,
                                          std::size_t room) {
    std::vector<std::uint8_t> out(std::max(room, payload.size()));
    std::copy(payload.begin(), payload.end(), out.begin());
    out.resize(LLVMFuzzerMutate(out.data(), payload.size(), out.size()));
    return out;
}

// The payload's JSON strings that are values, not keys: from the opening quote to one past
// the closing one.
std::vector<std::pair<std::size_t, std::size_t>> value_strings(
    std::span<const std::uint8_t> payload) {
    std::vector<std::pair<std::size_t, std::size_t>> strings;
    const std::size_t n = payload.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (payload[i] != '"')
            continue;
        std::size_t close = i + 1;
        while (close < n && payload[close] != '"')
            close += payload[close] == '\\' ? 2 : 1;
        if (close >= n)
            break;
        std::size_t next = close + 1;
        while (next < n && (payload[next] == ' ' || payload[next] == '\n' ||
                            payload[next] == '\r' || payload[next] == '\t'))
            ++next;
        if (next >= n || payload[next] != ':')
            strings.emplace_back(i, close + 1);
        i = close;
    }
    return strings;
}

// The payload with one of its string values mutated and written again as a valid JSON string,
// so that the record's text changes while its JSON stays readable. Nothing without a string.
std::optional<std::vector<std::uint8_t>> payload_with_mutated_string(
    std::span<const std::uint8_t> payload, std::size_t room, unsigned int which) {
    const auto strings = value_strings(payload);
    if (strings.empty())
        return std::nullopt;
    const auto [open, end] = strings[which % strings.size()];
    const std::vector<std::uint8_t> text =
        mutated_payload(payload.subspan(open + 1, end - open - 2), room / 2 + 16);
    const std::string quoted = json_quoted(
        replace_invalid_utf8(std::string_view(reinterpret_cast<const char*>(text.data()),
                                              text.size())));
    std::vector<std::uint8_t> out(payload.begin(), payload.begin() + open);
    out.insert(out.end(), quoted.begin(), quoted.end());
    out.insert(out.end(), payload.begin() + end, payload.end());
    return out;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
    if (!is_session_file(data, size))
        return LLVMFuzzerMutate(data, size, max_size);
    const std::vector<FrameSpan> frames = whole_frames(data, size);
    // One mutation in eight may break the framing itself and one changes a frame's payload as
    // bytes; the others change one string value of a payload and keep its JSON readable, since
    // a byte mutation of JSON is mostly refused.
    if (!frames.empty() && seed % 8 != 0) {
        const FrameSpan frame = frames[seed / 8 % frames.size()];
        const std::span<const std::uint8_t> payload(data + frame.at + kSessionFrameHeaderSize,
                                                    frame.length);
        const std::size_t room = max_size - (size - frame.length);
        std::optional<std::vector<std::uint8_t>> changed;
        if (seed % 8 == 1)
            changed = mutated_payload(payload, room);
        else
            changed = payload_with_mutated_string(payload, room, seed / 64);
        if (changed) {
            if (auto resized = replace_payload(data, size, max_size, frame, *changed))
                return *resized;
        }
    }
    size = LLVMFuzzerMutate(data, size, max_size);
    if (is_session_file(data, size)) {
        for (const FrameSpan frame : whole_frames(data, size))
            store_checksum(data, frame);
    }
    return size;
}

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
