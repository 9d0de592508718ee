#include "domain/log/line_scan.hpp"

#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MORVEL_LINE_SCAN_VECTORS 1
#endif

namespace morvel {

namespace {

constexpr char kEsc = '\x1B';

// For every byte: whether it may begin a tag (an ASCII letter) and whether it may continue one
// (a letter, a digit or "_").
struct TagCharTable {
    bool starts[256];
    bool continues[256];
};
constexpr TagCharTable make_tag_char_table() {
    TagCharTable table{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        table.starts[c] = letter;
        table.continues[c] = letter || (c >= '0' && c <= '9') || c == '_';
    }
    return table;
}
constexpr TagCharTable kTagChars = make_tag_char_table();

bool starts_tag(char c) {
    return kTagChars.starts[static_cast<unsigned char>(c)];
}
bool continues_tag(char c) {
    return kTagChars.continues[static_cast<unsigned char>(c)];
}

// For every byte, 1 + the index of the level word that starts with it (either case), else 0.
struct FirstLetterTable {
    std::uint8_t word[256];
};
constexpr FirstLetterTable make_first_letter_table() {
    FirstLetterTable table{};
    for (std::size_t k = 0; k < kLevelWords.size(); ++k) {
        const char lower = kLevelWords[k].lower[0];
        table.word[static_cast<unsigned char>(lower)] = static_cast<std::uint8_t>(k + 1);
        table.word[static_cast<unsigned char>(lower - 'a' + 'A')] =
            static_cast<std::uint8_t>(k + 1);
    }
    return table;
}
constexpr FirstLetterTable kFirstLetter = make_first_letter_table();

#if defined(MORVEL_LINE_SCAN_VECTORS)
bool detect_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
// Read once at start-up; a scan that runs before this is set simply takes the narrower form.
const bool kHasAvx2 = detect_avx2();

// The places among sixteen starting positions where the first two letters of
// a level word stand (er, wa, in, de, ve, tr in either case), given the bytes at the positions
// and the bytes one further on, both with 0x20 OR-ed in.
__m128i word_starts(__m128i a, __m128i b) {
    const auto is = [](__m128i v, char letter) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(letter)); };
    return _mm_or_si128(
        _mm_or_si128(_mm_and_si128(is(b, 'r'), _mm_or_si128(is(a, 'e'), is(a, 't'))),
                     _mm_and_si128(is(b, 'a'), is(a, 'w'))),
        _mm_or_si128(_mm_and_si128(is(b, 'n'), is(a, 'i')),
                     _mm_and_si128(is(b, 'e'), _mm_or_si128(is(a, 'd'), is(a, 'v')))));
}

// The same for thirty-two positions, by table: each byte's low and high half look up the set
// of level words (one bit each, in the order of kLevelWords) whose first (or second) letter it
// may be, and a position is a start where the four sets share a word. The high halves of upper
// and lower case (4 and 6, 5 and 7) give the same sets, so no case folding is needed.
__attribute__((target("avx2"))) __m256i word_starts_256(__m256i at, __m256i next) {
    // error 1, warn 2, info 4, debug 8, verbose 16, trace 32.
    const __m256i first_low = _mm256_setr_epi8(
        0, 0, 0, 0, 8 | 32, 1, 16, 2, 0, 4, 0, 0, 0, 0, 0, 0,  //
        0, 0, 0, 0, 8 | 32, 1, 16, 2, 0, 4, 0, 0, 0, 0, 0, 0);
    const __m256i first_high = _mm256_setr_epi8(
        0, 0, 0, 0, 1 | 4 | 8, 2 | 16 | 32, 1 | 4 | 8, 2 | 16 | 32, 0, 0, 0, 0, 0, 0, 0, 0,  //
        0, 0, 0, 0, 1 | 4 | 8, 2 | 16 | 32, 1 | 4 | 8, 2 | 16 | 32, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i second_low = _mm256_setr_epi8(
        0, 2, 1 | 32, 0, 0, 8 | 16, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0,  //
        0, 2, 1 | 32, 0, 0, 8 | 16, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0);
    const __m256i second_high = _mm256_setr_epi8(
        0, 0, 0, 0, 2 | 4 | 8 | 16, 1 | 32, 2 | 4 | 8 | 16, 1 | 32, 0, 0, 0, 0, 0, 0, 0, 0,  //
        0, 0, 0, 0, 2 | 4 | 8 | 16, 1 | 32, 2 | 4 | 8 | 16, 1 | 32, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const auto low = [nibble](__m256i v) __attribute__((target("avx2"))) {
        return _mm256_and_si256(v, nibble);
    };
    const auto high = [nibble](__m256i v) __attribute__((target("avx2"))) {
        return _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
    };
    const __m256i first = _mm256_and_si256(_mm256_shuffle_epi8(first_low, low(at)),
                                           _mm256_shuffle_epi8(first_high, high(at)));
    const __m256i second = _mm256_and_si256(_mm256_shuffle_epi8(second_low, low(next)),
                                            _mm256_shuffle_epi8(second_high, high(next)));
    return _mm256_cmpgt_epi8(_mm256_and_si256(first, second), _mm256_setzero_si256());
}
#endif

// Writes its findings straight into the caller's result: a copy of the result, written field
// by field and read back whole, would stall the processor's store forwarding on every line.
class LineScanner {
  public:
    LineScanner(std::string_view text, bool stop_at_escape, LineScan& scan)
        : text_(text), stop_at_escape_(stop_at_escape), scan_(scan) {}

    void run(LineScanWidth width) {
#if defined(MORVEL_LINE_SCAN_VECTORS)
        if (width == LineScanWidth::Avx2 && text_.size() >= 32)
            return run_avx2();
        if (width != LineScanWidth::Bytes && text_.size() >= 16)
            return run_sse2();
#endif
        (void)width;
        scan_bytes(0);
    }

  private:
    void scan_bytes(std::size_t from) {
        for (std::size_t pos = from; pos < text_.size(); ++pos) {
            if (!scan_byte(pos))
                break;
        }
    }

    // Looks at one position; false when the scan ends at an ESC.
    bool scan_byte(std::size_t pos) {
        const char c = text_[pos];
        if (static_cast<unsigned char>(c) >= 0x80)
            scan_.ascii = false;
        if (c == kEsc) {
            scan_.escape = true;
            if (stop_at_escape_)
                return false;
        }
        if (c == ']')
            bracket_at(pos);
        word_at(pos);
        return true;
    }

    // A "]" at `pos`: the last one so far, and perhaps the end of a tag's opening (below).
    void bracket_at(std::size_t pos) {
        scan_.last_bracket = pos;
        tag_after(pos);
    }

    // A "]" at `pos` followed by "[" and a tag-like word closed by "] ": the tag found there
    // replaces any found before, so the last qualifying tag wins. True when one was found.
    bool tag_after(std::size_t pos) {
        const std::size_t start = pos + 2;
        if (start >= text_.size() || text_[pos + 1] != '[' || !starts_tag(text_[start]))
            return false;
        std::size_t end = start;
        while (end < text_.size() && continues_tag(text_[end]))
            ++end;
        if (end + 1 < text_.size() && text_[end] == ']' && text_[end + 1] == ' ') {
            scan_.tag = text_.substr(start, end - start);
            return true;
        }
        return false;
    }

    // A level word that may start at `pos`; only words earlier in the order than the best so
    // far are worth checking. OR-ing 0x20 maps exactly the two cases of a letter onto its
    // lower-case form and no other byte onto a letter.
    void word_at(std::size_t pos) {
        const std::size_t k = kFirstLetter.word[static_cast<unsigned char>(text_[pos])];
        if (k == 0 || k - 1 >= scan_.level_word)
            return;
        const std::string_view word = kLevelWords[k - 1].lower;
        if (text_.size() - pos < word.size())
            return;
        for (std::size_t i = 1; i < word.size(); ++i) {
            if ((static_cast<unsigned char>(text_[pos + i]) | 0x20) !=
                static_cast<unsigned char>(word[i]))
                return;
        }
        scan_.level_word = k - 1;
    }

    // The positions of one chunk starting at `at` that matter, as bit masks (bit k for position
    // at + k): bytes beyond ASCII, ESC bytes, "]", "]" followed by "[" and level-word starts.
    // False when the scan ends at an ESC. Positions come in increasing order from chunk to
    // chunk, so within a chunk only the last "]" and the last tag found count: the candidates
    // are tried from the end and the first tag found ends the search.
    bool take_chunk(std::size_t at, std::uint32_t high, std::uint32_t escapes,
                    std::uint32_t brackets, std::uint32_t tag_opens, std::uint32_t starts) {
        if (high != 0)
            scan_.ascii = false;
        if (escapes != 0) {
            scan_.escape = true;
            if (stop_at_escape_)
                return false;
        }
        if (brackets != 0)
            scan_.last_bracket = at + static_cast<std::size_t>(31 - __builtin_clz(brackets));
        while (tag_opens != 0) {
            const int bit = 31 - __builtin_clz(tag_opens);
            if (tag_after(at + static_cast<std::size_t>(bit)))
                break;
            tag_opens &= ~(std::uint32_t{1} << bit);
        }
        while (starts != 0) {
            word_at(at + static_cast<std::size_t>(__builtin_ctz(starts)));
            starts &= starts - 1;
        }
        return true;
    }

#if defined(MORVEL_LINE_SCAN_VECTORS)
    // The vector forms take the text in chunks of 16 or 32 starting positions, each chunk also
    // reading the byte after its last position. The last chunk ends with the text and may
    // overlap the one before (`keep` masks out the positions already taken); it has no byte
    // after its last position, so its following bytes are its own shifted by one, with a zero
    // at the end.
    bool take_sse2(std::size_t at, __m128i raw, __m128i next, std::uint32_t keep) {
        const __m128i fold = _mm_set1_epi8(0x20);
        const __m128i words = word_starts(_mm_or_si128(raw, fold), _mm_or_si128(next, fold));
        const __m128i escapes = _mm_cmpeq_epi8(raw, _mm_set1_epi8(kEsc));
        const __m128i brackets = _mm_cmpeq_epi8(raw, _mm_set1_epi8(']'));
        const __m128i opens = _mm_and_si128(brackets, _mm_cmpeq_epi8(next, _mm_set1_epi8('[')));
        const __m128i any = _mm_or_si128(_mm_or_si128(raw, escapes), _mm_or_si128(brackets, words));
        const auto mask = [keep](int bits) { return static_cast<std::uint32_t>(bits) & keep; };
        if (mask(_mm_movemask_epi8(any)) == 0)
            return true;
        return take_chunk(at, mask(_mm_movemask_epi8(raw)), mask(_mm_movemask_epi8(escapes)),
                          mask(_mm_movemask_epi8(brackets)), mask(_mm_movemask_epi8(opens)),
                          mask(_mm_movemask_epi8(words)));
    }

    void run_sse2() {
        const auto load = [](const char* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        };
        const std::size_t last = text_.size() - 16;
        std::size_t at = 0;
        for (; at < last; at += 16) {
            const char* p = text_.data() + at;
            if (!take_sse2(at, load(p), load(p + 1), ~std::uint32_t{0}))
                return;
        }
        const __m128i raw = load(text_.data() + last);
        take_sse2(last, raw, _mm_srli_si128(raw, 1), ~std::uint32_t{0} << (at - last));
    }

    __attribute__((target("avx2"))) bool take_avx2(std::size_t at, __m256i raw, __m256i next,
                                                   std::uint32_t keep) {
        const __m256i words = word_starts_256(raw, next);
        const __m256i escapes = _mm256_cmpeq_epi8(raw, _mm256_set1_epi8(kEsc));
        const __m256i brackets = _mm256_cmpeq_epi8(raw, _mm256_set1_epi8(']'));
        const __m256i opens =
            _mm256_and_si256(brackets, _mm256_cmpeq_epi8(next, _mm256_set1_epi8('[')));
        const __m256i any =
            _mm256_or_si256(_mm256_or_si256(raw, escapes), _mm256_or_si256(brackets, words));
        const auto mask = [keep](int bits) { return static_cast<std::uint32_t>(bits) & keep; };
        if (mask(_mm256_movemask_epi8(any)) == 0)
            return true;
        return take_chunk(at, mask(_mm256_movemask_epi8(raw)), mask(_mm256_movemask_epi8(escapes)),
                          mask(_mm256_movemask_epi8(brackets)), mask(_mm256_movemask_epi8(opens)),
                          mask(_mm256_movemask_epi8(words)));
    }

    __attribute__((target("avx2"))) void run_avx2() {
        const std::size_t last = text_.size() - 32;
        std::size_t at = 0;
        for (; at < last; at += 32) {
            const char* p = text_.data() + at;
            if (!take_avx2(at, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1)),
                           ~std::uint32_t{0}))
                return;
        }
        const __m256i raw =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text_.data() + last));
        const __m256i next = _mm256_alignr_epi8(_mm256_permute2x128_si256(raw, raw, 0x81), raw, 1);
        take_avx2(last, raw, next, ~std::uint32_t{0} << (at - last));
    }
#endif

    std::string_view text_;
    bool stop_at_escape_;
    LineScan& scan_;
};

}  // namespace

bool line_scan_width_available(LineScanWidth width) {
#if defined(MORVEL_LINE_SCAN_VECTORS)
    return width != LineScanWidth::Avx2 || kHasAvx2;
#else
    return width == LineScanWidth::Bytes;
#endif
}

LineScan scan_line(std::string_view text, bool stop_at_escape) {
#if defined(MORVEL_LINE_SCAN_VECTORS)
    const LineScanWidth width = kHasAvx2 ? LineScanWidth::Avx2 : LineScanWidth::Sse2;
#else
    const LineScanWidth width = LineScanWidth::Bytes;
#endif
    LineScan scan;
    LineScanner(text, stop_at_escape, scan).run(width);
    return scan;
}

LineScan scan_line_with(LineScanWidth width, std::string_view text, bool stop_at_escape) {
    LineScan scan;
    LineScanner(text, stop_at_escape, scan).run(width);
    return scan;
}

}  // namespace morvel
