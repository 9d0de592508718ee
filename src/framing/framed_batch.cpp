#include "framing/framed_batch.hpp"

#include <cstring>
#include <utility>

#include "framing/line_rendering.hpp"

namespace morvel {

TextQueue::TextQueue(const TextQueue& other) : slots_(other.slots_) {
    if (other.count_ == 0)
        return;
    size_ = other.size_;
    chars_ = other.chars_;
    count_ = other.count_;
    capacity_ = size_ + kSlotBytes * count_;
    buffer_.reset(new char[capacity_]);
    std::memcpy(buffer_.get(), other.buffer_.get(), size_);
    std::memcpy(end_slot(count_ - 1), other.end_slot(count_ - 1), kSlotBytes * count_);
}

TextQueue& TextQueue::operator=(const TextQueue& other) {
    if (this != &other)
        TextQueue(other).swap(*this);
    return *this;
}

void TextQueue::swap(TextQueue& other) noexcept {
    std::swap(buffer_, other.buffer_);
    std::swap(capacity_, other.capacity_);
    std::swap(size_, other.size_);
    std::swap(chars_, other.chars_);
    std::swap(count_, other.count_);
    std::swap(slots_, other.slots_);
}

TextQueue TextQueue::with_slots(std::size_t slots) {
    TextQueue queue;
    queue.slots_ = slots;
    return queue;
}

void TextQueue::grow_slots() {
    slots_ = slots_ == 0 ? 4 : slots_ * 2;
}

void TextQueue::reserve(std::size_t chars, std::size_t texts) {
    const std::size_t wanted = size_ + chars + kSlotBytes * (count_ + texts);
    if (wanted > capacity_)
        reallocate(wanted);
}

void TextQueue::grow(std::size_t max_bytes) {
    const std::size_t wanted = size_ + max_bytes + kSlotBytes * (count_ + 1);
    reallocate(wanted > 2 * capacity_ ? wanted : 2 * capacity_);
}

void TextQueue::reallocate(std::size_t capacity) {
    capacity = (capacity + kSlotBytes - 1) / kSlotBytes * kSlotBytes;
    TextQueue larger;
    larger.buffer_.reset(new char[capacity]);
    larger.capacity_ = capacity;
    larger.size_ = size_;
    larger.chars_ = chars_;
    larger.count_ = count_;
    larger.slots_ = slots_;
    if (size_ != 0)
        std::memcpy(larger.buffer_.get(), buffer_.get(), size_);
    if (count_ != 0)
        std::memcpy(larger.end_slot(count_ - 1), end_slot(count_ - 1), kSlotBytes * count_);
    swap(larger);
}

std::vector<std::string> TextQueue::take_texts() {
    std::vector<std::string> texts(begin(), end());
    *this = TextQueue();
    return texts;
}

namespace {

// The hex dump as line_rendering writes it.
struct PlainHexDump {
    static void write(const FramedLine& line, char* out) { write_line_hex_dump(line, out); }
};

// The capture path's sink, kept inline in the push loop; HexDump writes a line's hex dump.
template <class HexDump = PlainHexDump>
struct BatchSink {
    TextQueue& text_lines;
    TextQueue& hex_lines;
    bool hex_enabled;

    [[gnu::always_inline]] void operator()(const FramedLine& line) const {
        const LineTextForm form = line_text_form(line);
        if (form.own_bytes) {
            text_lines.push_back(
                std::string_view(reinterpret_cast<const char*>(form.bytes.data()), form.size));
        } else {
            write_invalid_line_text(form, text_lines.open_text(form.size));
            text_lines.close_text(form.size);
        }
        if (hex_enabled) {
            const std::size_t size = line_hex_dump_size(line);
            HexDump::write(line, hex_lines.open_text(size));
            hex_lines.close_text(size);
        }
    }

    // The lines of a run at once: the texts of plain ASCII lines are their bytes (less a CR
    // before the LF), copied in one piece together with the CRs and LFs between them, of
    // which each text is then a part; any other line, and every line when hex dumps are on,
    // goes through the line-by-line rendering above.
    [[gnu::always_inline]] void lines(const std::uint8_t* p, const std::uint16_t* ends,
                                      std::size_t count) const {
        const std::uint8_t* line = p;
        std::size_t k = 0;
        while (k < count) {
            if (!hex_enabled) {
                std::size_t ascii_end = k;
                while (ascii_end < count && (ends[ascii_end] & kLineEndAsciiBit) != 0)
                    ++ascii_end;
                if (ascii_end != k) {
                    const std::uint8_t* const run = line;
                    const std::uint8_t* const last = p + (ends[ascii_end - 1] & ~kLineEndAsciiBit);
                    TextQueue::OpenTexts open =
                        text_lines.open_texts(static_cast<std::size_t>(last - run), ascii_end - k);
                    open.copy_run(reinterpret_cast<const char*>(run),
                                  static_cast<std::size_t>(last - run));
                    for (; k < ascii_end; ++k) {
                        const std::uint8_t* const lf = p + (ends[k] & ~kLineEndAsciiBit);
                        std::size_t size = static_cast<std::size_t>(lf - line);
                        size -= size != 0 && lf[-1] == '\r' ? 1 : 0;
                        open.add_copied(static_cast<std::size_t>(line - run), size);
                        line = lf + 1;
                    }
                    text_lines.close_texts(open);
                }
                if (k == count)
                    break;
            }
            const std::uint8_t* const lf = p + (ends[k] & ~kLineEndAsciiBit);
            (*this)(FramedLine{std::span(line, lf), true, (ends[k] & kLineEndAsciiBit) != 0});
            line = lf + 1;
            ++k;
        }
    }
};

#if defined(MORVEL_FRAMING_AVX2)
struct FindLfAndAsciiAvx2 {
    __attribute__((target("avx2"))) LineEnd operator()(const std::uint8_t* p,
                                                       std::size_t n) const {
        return find_line_end_avx2(p, n);
    }
    __attribute__((target("avx2"))) std::size_t collect(const std::uint8_t* p, std::size_t n,
                                                        std::uint16_t* ends) const {
        return collect_line_ends_ascii_avx2(p, n, ends);
    }
};

struct FindLfAndAsciiAvx512 {
    MORVEL_TARGET_AVX512 LineEnd operator()(const std::uint8_t* p, std::size_t n) const {
        return find_line_end_avx512(p, n);
    }
    MORVEL_TARGET_AVX512 std::size_t collect(const std::uint8_t* p, std::size_t n,
                                             std::uint16_t* ends) const {
        return collect_line_ends_ascii_avx512(p, n, ends);
    }
};

#define MORVEL_TARGET_AVX512_VBMI \
    __attribute__((target("avx2,bmi,bmi2,avx512f,avx512bw,avx512vbmi")))

// The hex dump sixty-four dumped bytes at a time: the two digits of every byte looked up at
// once, then spread to their places in three blocks of output with a space after each pair,
// and stored only as far as the dump goes.
struct HexDumpLayout {
    // Where each of the 192 output bytes of 64 dumped bytes comes from: byte g's high digit
    // (g), its low digit (64 + g), or a space (bit set in `spaces`).
    std::uint8_t from[3][64];
    std::uint64_t spaces[3];
};

constexpr HexDumpLayout make_hex_dump_layout() {
    HexDumpLayout layout{};
    for (int at = 0; at < 192; ++at) {
        const int block = at / 64;
        const int g = at / 3;
        const int digit = at % 3;
        layout.from[block][at % 64] = static_cast<std::uint8_t>(digit == 1 ? 64 + g : g);
        if (digit == 2)
            layout.spaces[block] |= std::uint64_t{1} << (at % 64);
    }
    return layout;
}

alignas(64) constexpr HexDumpLayout kHexDumpLayout = make_hex_dump_layout();
alignas(64) constexpr char kHexDigits[64] = "0123456789ABCDEF";

struct Avx512HexDump {
    MORVEL_TARGET_AVX512_VBMI static void write(const FramedLine& line, char* out) {
        const std::size_t n = line.bytes.size();
        const std::size_t dumped = n + (line.terminated ? 1 : 0);
        const __m512i digits = _mm512_load_si512(kHexDigits);
        const __m512i low_nibble = _mm512_set1_epi8(0x0F);
        const __m512i space = _mm512_set1_epi8(' ');
        for (std::size_t i = 0; i < dumped; i += 64) {
            const std::size_t take = dumped - i < 64 ? dumped - i : 64;
            const std::size_t from_line = n > i ? (n - i < 64 ? n - i : 64) : 0;
            __m512i v = _mm512_maskz_loadu_epi8(
                _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(from_line)),
                line.bytes.data() + i);
            if (from_line < take)  // the LF that ends the line, dumped after its bytes
                v = _mm512_mask_blend_epi8(std::uint64_t{1} << from_line, v,
                                           _mm512_set1_epi8('\n'));
            // The zero-masking permute with every lane kept: the plain one starts from an
            // undefined vector, which this compiler's own header makes it warn about.
            const __m512i high = _mm512_maskz_permutexvar_epi8(
                ~__mmask64{0}, _mm512_and_si512(_mm512_srli_epi16(v, 4), low_nibble), digits);
            const __m512i low = _mm512_maskz_permutexvar_epi8(
                ~__mmask64{0}, _mm512_and_si512(v, low_nibble), digits);
            // 3 bytes per dumped byte, but no space after the last.
            const std::size_t length = 3 * take - (i + take == dumped ? 1 : 0);
            char* const to = out + 3 * i;
            for (std::size_t block = 0; block < 3 && 64 * block < length; ++block) {
                const __m512i pairs = _mm512_permutex2var_epi8(
                    high, _mm512_load_si512(kHexDumpLayout.from[block]), low);
                const __m512i text =
                    _mm512_mask_blend_epi8(kHexDumpLayout.spaces[block], pairs, space);
                const std::size_t left = length - 64 * block;
                _mm512_mask_storeu_epi8(
                    to + 64 * block,
                    _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(left < 64 ? left : 64)),
                    text);
            }
        }
    }
};

// The push loop compiled for AVX2 or AVX-512, with the search and the sink inlined into it.
__attribute__((target("avx2"), flatten)) void push_lines_avx2(LineFramer& framer,
                                                              std::span<const std::uint8_t> bytes,
                                                              const BatchSink<>& sink) {
    framer.push<FindLfAndAsciiAvx2>(bytes, sink);
}
MORVEL_TARGET_AVX512_VBMI __attribute__((flatten)) void push_lines_avx512(
    LineFramer& framer, std::span<const std::uint8_t> bytes, const BatchSink<>& plain) {
    const BatchSink<Avx512HexDump> sink{plain.text_lines, plain.hex_lines, plain.hex_enabled};
    framer.push<FindLfAndAsciiAvx512>(bytes, sink);
}

const bool kHasAvx2 = cpu_has_avx2();
const bool kHasAvx512 = kHasAvx2 && cpu_has_avx512bw() && cpu_has_avx512vbmi();
#endif

}  // namespace

#if defined(MORVEL_FRAMING_AVX2)
bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

bool cpu_has_avx512bw() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("bmi2") != 0;
}

bool cpu_has_avx512vbmi() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512vbmi") != 0;
}
#endif

FramedBatch split_device_lines(LineFramer& framer, std::span<const std::uint8_t> bytes,
                               std::uint64_t batch_sequence, bool hex_enabled) {
    TextQueue text_lines;
    TextQueue hex_lines;
    // Most reads are whole lines of valid text: their texts take at most the read's size and
    // the pending line's, and lines are seldom shorter than 32 bytes. The room left over takes
    // the odd line shown in the invalid form.
    const std::size_t held = framer.pending_line().bytes.size();
    const std::size_t lines = bytes.size() / 32 + 1;
    text_lines.reserve(held + bytes.size(), lines);
    if (hex_enabled)
        hex_lines.reserve(3 * (held + bytes.size()), lines);
    const BatchSink<> sink{text_lines, hex_lines, hex_enabled};
#if defined(MORVEL_FRAMING_AVX2)
    if (kHasAvx512) {
        push_lines_avx512(framer, bytes, sink);
        return finish_framed_batch(batch_sequence, std::move(text_lines), std::move(hex_lines));
    }
    if (kHasAvx2) {
        push_lines_avx2(framer, bytes, sink);
        return finish_framed_batch(batch_sequence, std::move(text_lines), std::move(hex_lines));
    }
#endif
    framer.push<FindLfAndAscii>(bytes, sink);
    return finish_framed_batch(batch_sequence, std::move(text_lines), std::move(hex_lines));
}

void push_framed_line(const FramedLine& line, TextQueue& text_lines, TextQueue& hex_lines,
                      bool hex_enabled) {
    BatchSink<>{text_lines, hex_lines, hex_enabled}(line);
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
