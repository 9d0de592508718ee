#include "domain/log/line_scan.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define MORVEL_LINE_SCAN_VECTORS 1
#endif

namespace morvel {

namespace {

constexpr char kEsc = '\x1B';
constexpr std::size_t kNone = std::string_view::npos;

// A level word as an eight-byte pattern: its letters in lower case, and which bytes they fill.
struct WordPattern {
    std::uint64_t lower;
    std::uint64_t bytes;
};

// The scan's tables, in one object (the vector forms reach all of them from one address).
struct ScanTables {
    bool tag_starts[256];            // an ASCII letter
    bool tag_continues[256];         // a letter, a digit or "_"
    std::uint8_t first_letter[256];  // 1 + the index of the level word starting with it, or 0
    WordPattern words[kLevelWords.size()];
};
constexpr ScanTables make_scan_tables() {
    ScanTables tables{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        tables.tag_starts[c] = letter;
        tables.tag_continues[c] = letter || (c >= '0' && c <= '9') || c == '_';
    }
    for (std::size_t k = 0; k < kLevelWords.size(); ++k) {
        const std::string_view word = kLevelWords[k].lower;
        const auto first = static_cast<unsigned char>(word[0]);
        tables.first_letter[first] = static_cast<std::uint8_t>(k + 1);
        tables.first_letter[first - 'a' + 'A'] = static_cast<std::uint8_t>(k + 1);
        for (std::size_t i = 0; i < word.size(); ++i) {
            tables.words[k].lower |= std::uint64_t{static_cast<unsigned char>(word[i])} << (8 * i);
            tables.words[k].bytes |= std::uint64_t{0xFF} << (8 * i);
        }
    }
    return tables;
}
constexpr ScanTables kTables = make_scan_tables();

bool starts_tag(char c) {
    return kTables.tag_starts[static_cast<unsigned char>(c)];
}
bool continues_tag(char c) {
    return kTables.tag_continues[static_cast<unsigned char>(c)];
}
// 1 + the index of the level word that starts with `c` (either case), or 0.
std::size_t word_starting_with(char c) {
    return kTables.first_letter[static_cast<unsigned char>(c)];
}

// The end of the run of tag characters in `text` from `from`, byte by byte.
std::size_t tag_run_end(std::string_view text, std::size_t from) {
    while (from < text.size() && continues_tag(text[from]))
        ++from;
    return from;
}

// Whether level word `k`, whose first letter stands at `pos` of `text` (in either case), stands
// there whole, byte by byte. OR-ing 0x20 maps exactly the two cases of a letter onto its
// lower-case form and no other byte onto a letter.
bool level_word_at(std::string_view text, std::size_t pos, std::size_t k) {
    const std::string_view word = kLevelWords[k].lower;
    if (text.size() - pos < word.size())
        return false;
    for (std::size_t i = 1; i < word.size(); ++i) {
        if ((static_cast<unsigned char>(text[pos + i]) | 0x20) !=
            static_cast<unsigned char>(word[i]))
            return false;
    }
    return true;
}

// What a scan has found so far; turned into the caller's result once, at the end.
struct Findings {
    std::size_t level_word = kLevelWords.size();
    const char* tag = nullptr;
    std::size_t tag_size = 0;
    std::size_t last_bracket = kNone;
    bool ascii = true;
    bool escape = false;

    LineScan result() const {
        return LineScan{level_word,
                        tag != nullptr ? std::optional<std::string_view>(std::in_place, tag, tag_size)
                                       : std::nullopt,
                        last_bracket, ascii, escape};
    }
};

// A scan that stopped at an ESC answers only that the line holds one.
LineScan escape_only() {
    LineScan scan;
    scan.escape = true;
    return scan;
}

// ---- Byte by byte -----------------------------------------------------------------------------

class ByteScanner {
  public:
    explicit ByteScanner(std::string_view text) : text_(text) {}

    LineScan run(bool stop_at_escape) {
        for (std::size_t pos = 0; pos < text_.size(); ++pos) {
            const char c = text_[pos];
            if (static_cast<unsigned char>(c) >= 0x80)
                found_.ascii = false;
            if (c == kEsc) {
                if (stop_at_escape)
                    return escape_only();
                found_.escape = true;
            }
            if (c == ']') {
                found_.last_bracket = pos;
                tag_after(pos);
            }
            word_at(pos);
        }
        return found_.result();
    }

  private:
    // A "]" at `pos` followed by "[" and a tag-like word closed by "] ": the tag found there
    // replaces any found before, so the last qualifying tag wins.
    void tag_after(std::size_t pos) {
        const std::size_t start = pos + 2;
        if (start >= text_.size() || text_[pos + 1] != '[' || !starts_tag(text_[start]))
            return;
        const std::size_t end = tag_run_end(text_, start);
        if (end + 1 < text_.size() && text_[end] == ']' && text_[end + 1] == ' ') {
            found_.tag = text_.data() + start;
            found_.tag_size = end - start;
        }
    }

    // A level word that may start at `pos`; only words earlier in the order than the best so
    // far are worth checking.
    void word_at(std::size_t pos) {
        const std::size_t k = word_starting_with(text_[pos]);
        if (k != 0 && k - 1 < found_.level_word && level_word_at(text_, pos, k - 1))
            found_.level_word = k - 1;
    }

    std::string_view text_;
    Findings found_;
};

#if defined(MORVEL_LINE_SCAN_VECTORS)

// ---- In windows of 64 positions -------------------------------------------------------------
//
// The vector forms look at a line through windows of up to 64 starting positions, each window
// described by bit masks (bit k for position base + k): ESC bytes, "]", "]" followed by "[" and
// the places where the first two letters of a level word may stand (the form also keeps whether
// it has seen a byte beyond ASCII). A form
// fills a window from chunks of `kWidth` positions; a chunk reads the byte after its last
// position too, except the line's last chunk, which ends with the line and may overlap the
// chunk before it. The last window may overlap the one before it as well: every finding is the
// same for a position seen twice, so looking again changes nothing. A form that reads a whole
// window at once takes the windows one after the other instead, the last one by masked loads
// that stop with the line.

struct WindowMasks {
    std::uint64_t escapes = 0;  // only whether there is one counts
    std::uint64_t brackets = 0;
    std::uint64_t opens = 0;
    std::uint64_t starts = 0;

    // Takes a chunk's masks as the positions from `offset` on.
    [[gnu::always_inline]] void add(const WindowMasks& chunk, unsigned offset) {
        escapes |= chunk.escapes;
        brackets |= chunk.brackets << offset;
        opens |= chunk.opens << offset;
        starts |= chunk.starts << offset;
    }
};

// The eight bytes from `p`, the first in the lowest byte (as this processor stores them).
std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Near the end of a line, apart from the scan's own code.
[[gnu::noinline, gnu::cold]] bool level_word_near_end(const char* text, std::size_t size,
                                                      std::size_t pos, std::size_t k) {
    return level_word_at(std::string_view(text, size), pos, k);
}
[[gnu::noinline, gnu::cold]] std::size_t long_tag_run_end(const char* text, std::size_t size,
                                                          std::size_t from) {
    return tag_run_end(std::string_view(text, size), from);
}

// Whether level word `k` stands at `pos`, by one eight-byte load where eight bytes are left.
[[gnu::always_inline]] inline bool word_at(const char* text, std::size_t size, std::size_t pos,
                                           std::size_t k) {
    if (pos + 8 > size)
        return level_word_near_end(text, size, pos, k);
    return ((load8(text + pos) | 0x2020202020202020) & kTables.words[k].bytes) ==
           kTables.words[k].lower;
}

// A form that reads a whole window of 64 positions at once, by masked loads that read no byte
// beyond the line: it gives the masks of the window from a place with any number (at least 1)
// of bytes left (`window`) and the length of a run of tag characters (`tag_run_end`) itself.
template <class Form>
concept WholeWindowForm = requires(Form form, const char* p, std::size_t left) {
    form.window(p, left);
    form.tag_run_end(p, left);
};

// The scan of a line of at least `Form::kWidth` bytes (of any length for a whole-window form).
// `Form` gives the chunk's masks (`chunk`, reading one byte beyond; `last_chunk`, ending with
// the line), whether the chunks it gave held only ASCII (`ascii`), and the mask of tag
// characters (letters, digits, "_") of `kWidth` positions (`tag_chars`). Everything here is
// inlined into the form's own scan function, which may use instructions that the rest of the
// program does not.
template <class Form>
class WindowScanner {
  public:
    [[gnu::always_inline]] WindowScanner(const char* text, std::size_t size)
        : text_(text), size_(size) {}

    // With `kStop`, the scan ends at the first ESC. Without `kLong`, the line must be at most 128
    // bytes long (two windows), which saves the loop of a form that fills windows from chunks.
    template <bool kStop, bool kLong>
    [[gnu::always_inline]] LineScan run() {
        if constexpr (WholeWindowForm<Form>) {
            for (std::size_t at = 0; at < size_; at += 64) {
                if (!take<kStop>(form_.window(text_ + at, size_ - at), at))
                    return escape_only();
            }
            return result();
        } else {
            return run_chunks<kStop, kLong>();
        }
    }

    // The same for a whole-window form, which also stores every window's 64 bytes at `copy_to`
    // onwards as it reads them (those beyond the line as zeros): the text is copied when the scan
    // runs to the end, and up to 63 bytes past it are overwritten.
    template <bool kStop>
    [[gnu::always_inline]] LineScan run_copying(char* copy_to) requires WholeWindowForm<Form> {
        for (std::size_t at = 0; at < size_; at += 64) {
            if (!take<kStop>(form_.window(text_ + at, size_ - at, copy_to + at), at))
                return escape_only();
        }
        return result();
    }

  private:
    static constexpr std::size_t kWidth = Form::kWidth;

    // The forms that fill a window from chunks.
    template <bool kStop, bool kLong>
    [[gnu::always_inline]] LineScan run_chunks() {
        std::size_t at = 0;
        for (; (kLong || at == 0) && size_ - at > 64; at += 64) {
            WindowMasks window = form_.chunk(text_ + at);
            for (unsigned offset = kWidth; offset < 64; offset += kWidth)
                window.add(form_.chunk(text_ + at + offset), offset);
            if (!take<kStop>(window, at))
                return escape_only();
        }
        // The rest, in as few chunks as cover it, ending with the line.
        const std::size_t rest = size_ - at;
        std::size_t base = size_ - kWidth;
        WindowMasks window;
        if (rest <= kWidth) {
            window = form_.last_chunk(text_ + base);
        } else {
            base = at == 0 ? 0 : size_ - (rest + kWidth - 1) / kWidth * kWidth;
            unsigned offset = 0;
            for (; base + offset + kWidth < size_; offset += kWidth)
                window.add(form_.chunk(text_ + base + offset), offset);
            window.add(form_.last_chunk(text_ + size_ - kWidth),
                       static_cast<unsigned>(size_ - kWidth - base));
        }
        if (!take<kStop>(window, base))
            return escape_only();
        return result();
    }

    [[gnu::always_inline]] LineScan result() const {
        return LineScan{level_word_,
                        tag_start_ != kNone
                            ? std::optional<std::string_view>(std::in_place, text_ + tag_start_,
                                                              tag_end_ - tag_start_)
                            : std::nullopt,
                        last_bracket_, form_.ascii(), escape_};
    }

    // The place of the highest set bit of a mask that has one.
    [[gnu::always_inline]] static std::size_t highest_bit(std::uint64_t mask) {
        return 63 ^ static_cast<std::size_t>(__builtin_clzll(mask));
    }

    // Takes the findings of the window from `base`; false when the scan ends at an ESC.
    template <bool kStop>
    [[gnu::always_inline]] bool take(const WindowMasks& window, std::size_t base) {
        if (window.escapes != 0) {
            if (kStop)
                return false;
            escape_ = true;
        }
        if (window.brackets != 0) {
            last_bracket_ = base + highest_bit(window.brackets);
            // Only the last tag counts: the candidates are tried from the end.
            for (std::uint64_t opens = window.opens; opens != 0;) {
                const std::size_t bit = highest_bit(opens);
                if (tag_after(base + bit))
                    break;
                opens ^= std::uint64_t{1} << bit;
            }
        }
        for (std::uint64_t starts = window.starts; starts != 0 && level_word_ != 0;
             starts &= starts - 1) {
            const std::size_t pos = base + static_cast<std::size_t>(__builtin_ctzll(starts));
            const std::size_t k = word_starting_with(text_[pos]) - 1;
            if (k < level_word_ && word_at(text_, size_, pos, k))
                level_word_ = k;
        }
        return true;
    }

    // Whether the "][" at `pos` opens a tag; if so, it is the latest.
    [[gnu::always_inline]] bool tag_after(std::size_t pos) {
        const std::size_t start = pos + 2;
        if (start >= size_ || !starts_tag(text_[start]))
            return false;
        const std::size_t end = tag_end(start + 1);
        if (end + 1 >= size_ || text_[end] != ']' || text_[end + 1] != ' ')
            return false;
        tag_start_ = start;
        tag_end_ = end;
        return true;
    }

    // The end of the run of tag characters from `from`, by the chunk from there; a run that goes
    // on beyond it (or a chunk that would go beyond the line) is followed byte by byte.
    [[gnu::always_inline]] std::size_t tag_end(std::size_t from) const {
        if constexpr (WholeWindowForm<Form>) {
            return from + form_.tag_run_end(text_ + from, size_ - from);
        } else {
            constexpr std::uint64_t kAll = (std::uint64_t{1} << kWidth) - 1;
            if (from + kWidth <= size_) {
                const std::uint64_t chars = form_.tag_chars(text_ + from);
                if (chars != kAll)
                    return from + static_cast<std::size_t>(__builtin_ctzll(~chars));
                from += kWidth;
            }
            return long_tag_run_end(text_, size_, from);
        }
    }

    Form form_;
    const char* text_;
    std::size_t size_;
    std::size_t level_word_ = kLevelWords.size();
    std::size_t tag_start_ = kNone;
    std::size_t tag_end_ = 0;
    std::size_t last_bracket_ = kNone;
    bool escape_ = false;
};

// LZCNT is reported in CPUID leaf 0x80000001 (ECX bit 5); not every compiler's
// __builtin_cpu_supports knows it by name, so it is read directly.
bool detect_lzcnt() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
}

// The 32-position form also uses the bit instructions that came with AVX2.
bool detect_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && detect_lzcnt();
}
// Read once at start-up; a scan that runs before this is set simply takes the narrower form.
const bool kHasAvx2 = detect_avx2();

// ---- Sixteen positions a chunk ----------------------------------------------------------------

class Sse2Form {
  public:
    static constexpr std::size_t kWidth = 16;

    static __m128i load(const char* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static __m128i is(__m128i v, char c) {
        return _mm_cmpeq_epi8(v, _mm_set1_epi8(c));
    }
    static std::uint64_t bits(__m128i v) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(v));
    }

    // The places where the first two letters of a level word stand (er, wa, in, de, ve, tr in
    // either case), given the bytes at the positions and the bytes one further on.
    static __m128i word_starts(__m128i at, __m128i next) {
        const __m128i fold = _mm_set1_epi8(0x20);
        const __m128i a = _mm_or_si128(at, fold);
        const __m128i b = _mm_or_si128(next, fold);
        return _mm_or_si128(
            _mm_or_si128(_mm_and_si128(is(b, 'r'), _mm_or_si128(is(a, 'e'), is(a, 't'))),
                         _mm_and_si128(is(b, 'a'), is(a, 'w'))),
            _mm_or_si128(_mm_and_si128(is(b, 'n'), is(a, 'i')),
                         _mm_and_si128(is(b, 'e'), _mm_or_si128(is(a, 'd'), is(a, 'v')))));
    }

    WindowMasks masks(__m128i raw, __m128i next) {
        const __m128i brackets = is(raw, ']');
        high_ = _mm_or_si128(high_, raw);
        WindowMasks chunk;
        chunk.escapes = bits(is(raw, kEsc));
        chunk.brackets = bits(brackets);
        chunk.opens = bits(_mm_and_si128(brackets, is(next, '[')));
        chunk.starts = bits(word_starts(raw, next));
        return chunk;
    }
    WindowMasks chunk(const char* p) {
        return masks(load(p), load(p + 1));
    }
    WindowMasks last_chunk(const char* p) {
        const __m128i raw = load(p);
        return masks(raw, _mm_srli_si128(raw, 1));
    }
    bool ascii() const {
        return _mm_movemask_epi8(high_) == 0;
    }

    // Letters (0x20 OR-ed in, in a..z), digits and "_", by signed compares of shifted bytes.
    static std::uint64_t tag_chars(const char* p) {
        const __m128i raw = load(p);
        const __m128i letter = _mm_add_epi8(_mm_or_si128(raw, _mm_set1_epi8(0x20)),
                                            _mm_set1_epi8(static_cast<char>(0x80 - 'a')));
        const __m128i digit = _mm_add_epi8(raw, _mm_set1_epi8(static_cast<char>(0x80 - '0')));
        const __m128i chars = _mm_or_si128(
            _mm_or_si128(_mm_cmplt_epi8(letter, _mm_set1_epi8(static_cast<char>(-128 + 26))),
                         _mm_cmplt_epi8(digit, _mm_set1_epi8(static_cast<char>(-128 + 10)))),
            is(raw, '_'));
        return bits(chars);
    }

  private:
    __m128i high_ = _mm_setzero_si128();  // every byte OR-ed in
};

[[gnu::flatten]] LineScan scan_sse2(std::string_view text, bool stop_at_escape) {
    WindowScanner<Sse2Form> scanner(text.data(), text.size());
    return stop_at_escape ? scanner.run<true, true>() : scanner.run<false, true>();
}

// A vector form's constants are read where they are used, through a pointer that the compiler
// cannot see through: built from immediates instead, each would cost three instructions, and
// kept in registers, they would be spilled and reloaded anyway.
template <class Constants>
[[gnu::always_inline]] inline const Constants& read_in_place(const Constants& constants) {
    const Constants* c = &constants;
    asm("" : "+r"(c));
    return *c;
}

// ---- Thirty-two positions a chunk -------------------------------------------------------------

#define MORVEL_AVX2 __attribute__((target("avx2,bmi,bmi2,lzcnt")))

// The vectors of the 32-position form: byte tables that a byte's low or high half looks up, and
// the bytes it compares with.
//
// Level words: a byte's low half looks up the set of level words (bit k for kLevelWords[k])
// whose first letter has that low half, and the next byte's low half the set whose second letter
// has it; a position where the two sets share a word may start one. That takes in some other
// pairs of bytes too (such as "52" for "er"), which the exact comparison that follows turns away.
// Tag characters: each half looks up the classes it may belong to (A-O, P-Z, digits, "_", in
// either case for letters), and a byte is a tag character when its two sets share a class.
struct alignas(32) Avx2Constants {
    std::uint8_t first_low[32];
    std::uint8_t second_low[32];
    std::uint8_t tag_low[32];
    std::uint8_t tag_high[32];
    std::uint8_t low_half[32];
    std::uint8_t escape[32];
    std::uint8_t close[32];
    std::uint8_t open[32];
};
constexpr Avx2Constants make_avx2_constants() {
    Avx2Constants c{};
    const auto set = [](std::uint8_t(&table)[32], unsigned index, unsigned bits) {
        table[index] |= static_cast<std::uint8_t>(bits);
        table[index + 16] |= static_cast<std::uint8_t>(bits);
    };
    for (std::size_t k = 0; k < kLevelWords.size(); ++k) {
        set(c.first_low, static_cast<unsigned char>(kLevelWords[k].lower[0]) & 0x0F, 1u << k);
        set(c.second_low, static_cast<unsigned char>(kLevelWords[k].lower[1]) & 0x0F, 1u << k);
    }
    constexpr unsigned kAtoO = 1, kPtoZ = 2, kDigit = 4, kUnderscore = 8;
    for (unsigned low = 0; low < 16; ++low) {
        set(c.tag_low, low, (low >= 1 ? kAtoO : 0) | (low <= 10 ? kPtoZ : 0) |
                                (low <= 9 ? kDigit : 0) | (low == 15 ? kUnderscore : 0));
    }
    set(c.tag_high, 3, kDigit);
    set(c.tag_high, 4, kAtoO);
    set(c.tag_high, 5, kPtoZ | kUnderscore);
    set(c.tag_high, 6, kAtoO);
    set(c.tag_high, 7, kPtoZ);
    for (unsigned i = 0; i < 32; ++i) {
        c.low_half[i] = 0x0F;
        c.escape[i] = static_cast<std::uint8_t>(kEsc);
        c.close[i] = ']';
        c.open[i] = '[';
    }
    return c;
}
constexpr Avx2Constants kAvx2Constants = make_avx2_constants();

class Avx2Form {
  public:
    static constexpr std::size_t kWidth = 32;

    MORVEL_AVX2 Avx2Form() : high_(_mm256_setzero_si256()) {}

    MORVEL_AVX2 WindowMasks chunk(const char* p) {
        return masks(load(p), load(p + 1));
    }
    MORVEL_AVX2 WindowMasks last_chunk(const char* p) {
        const __m256i raw = load(p);
        return masks(raw, _mm256_alignr_epi8(_mm256_permute2x128_si256(raw, raw, 0x81), raw, 1));
    }
    MORVEL_AVX2 bool ascii() const {
        return _mm256_movemask_epi8(high_) == 0;
    }
    MORVEL_AVX2 std::uint64_t tag_chars(const char* p) const {
        const __m256i raw = load(p);
        return bits(_mm256_cmpgt_epi8(
            _mm256_and_si256(lookup(constants().tag_low, low_half(raw)),
                             lookup(constants().tag_high, high_half(raw))),
            _mm256_setzero_si256()));
    }

  private:
    MORVEL_AVX2 static __m256i load(const void* p) {
        return _mm256_loadu_si256(static_cast<const __m256i*>(p));
    }
    MORVEL_AVX2 static std::uint64_t bits(__m256i v) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
    }
    MORVEL_AVX2 static __m256i lookup(const std::uint8_t (&table)[32], __m256i halves) {
        return _mm256_shuffle_epi8(load(table), halves);
    }
    MORVEL_AVX2 static __m256i low_half(__m256i v) {
        return _mm256_and_si256(v, load(constants().low_half));
    }
    MORVEL_AVX2 static __m256i high_half(__m256i v) {
        return _mm256_and_si256(_mm256_srli_epi16(v, 4), load(constants().low_half));
    }

    MORVEL_AVX2 static const Avx2Constants& constants() {
        return read_in_place(kAvx2Constants);
    }

    MORVEL_AVX2 WindowMasks masks(__m256i raw, __m256i next) {
        high_ = _mm256_or_si256(high_, raw);
        const Avx2Constants& c = constants();
        const __m256i starts = _mm256_and_si256(lookup(c.first_low, low_half(raw)),
                                                lookup(c.second_low, low_half(next)));
        const __m256i brackets = _mm256_cmpeq_epi8(raw, load(c.close));
        WindowMasks chunk;
        chunk.escapes = bits(_mm256_cmpeq_epi8(raw, load(c.escape)));
        chunk.brackets = bits(brackets);
        chunk.opens = bits(_mm256_and_si256(brackets, _mm256_cmpeq_epi8(next, load(c.open))));
        chunk.starts = bits(_mm256_cmpgt_epi8(starts, _mm256_setzero_si256()));
        return chunk;
    }

    __m256i high_;  // every byte OR-ed in
};

#undef MORVEL_AVX2

// ---- Sixty-four positions a window, in one vector -----------------------------------------------

#define MORVEL_AVX512 \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,bmi,bmi2,lzcnt")))

// The 64-position form needs AVX-512 with the byte instructions, the byte permutes of VBMI and
// the bit instructions that came with AVX2.
bool detect_avx512() {
    __builtin_cpu_init();
    return kHasAvx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
}
const bool kHasAvx512 = detect_avx512();

// Tables of 128 bytes that a byte looks up by its low seven bits (one two-register permute).
// Level words: bit k of `first` … `fourth` marks the first … fourth letter of kLevelWords[k] in
// either case, so a position starts the first four letters of a level word exactly where the
// byte there and the three after it share a bit. Four letters rather than two or three turn
// away the words of device output that merely hold a pair or a triple ("link", "buffer",
// "overflow", "software", "version"), each of which would cost a comparison and, as they come
// at random, a mispredicted branch; and "warn" and "info" are whole words at four. A byte
// beyond ASCII looks up the entry of its low seven bits, so such a byte may make a start too;
// the checks that follow turn those away (the first letter by the byte table, a later one by
// the exact comparison).
// Tag characters: 0x80 for a letter, a digit or "_"; a byte beyond ASCII is taken out by its own
// high bit.
struct alignas(64) Avx512Constants {
    std::uint8_t first[128];
    std::uint8_t second[128];
    std::uint8_t third[128];
    std::uint8_t fourth[128];
    std::uint8_t tag[128];
};
constexpr Avx512Constants make_avx512_constants() {
    Avx512Constants c{};
    for (std::size_t k = 0; k < kLevelWords.size(); ++k) {
        for (const unsigned fold : {0x00u, 0x20u}) {
            c.first[static_cast<unsigned char>(kLevelWords[k].lower[0]) ^ fold] |=
                static_cast<std::uint8_t>(1u << k);
            c.second[static_cast<unsigned char>(kLevelWords[k].lower[1]) ^ fold] |=
                static_cast<std::uint8_t>(1u << k);
            c.third[static_cast<unsigned char>(kLevelWords[k].lower[2]) ^ fold] |=
                static_cast<std::uint8_t>(1u << k);
            c.fourth[static_cast<unsigned char>(kLevelWords[k].lower[3]) ^ fold] |=
                static_cast<std::uint8_t>(1u << k);
        }
    }
    for (unsigned b = 0; b < 128; ++b)
        c.tag[b] = kTables.tag_continues[b] ? 0x80 : 0;
    return c;
}
constexpr Avx512Constants kAvx512Constants = make_avx512_constants();
static_assert(kLevelWords.size() <= 8, "a level word's bit must fit in a byte");
static_assert(std::ranges::all_of(kLevelWords,
                                  [](const LevelWord& w) { return w.lower.size() >= 4; }),
              "the vector scan finds a level word by its first four letters");

class Avx512Form {
  public:
    MORVEL_AVX512 Avx512Form() : high_(_mm512_setzero_si512()) {}

    // The masks of the window from `p`, with `left` (at least 1) bytes of the line from there;
    // a full window also reads the three bytes after it where the line has them, and never a
    // byte beyond the line.
    // With `copy_to`, the window's 64 bytes (zeros beyond the line) are also stored there.
    MORVEL_AVX512 WindowMasks window(const char* p, std::size_t left, char* copy_to = nullptr) {
        if (left > 66) {
            const __m512i raw = _mm512_loadu_si512(p);
            if (copy_to != nullptr)
                _mm512_storeu_si512(copy_to, raw);
            return masks(raw, _mm512_loadu_si512(p + 1), _mm512_loadu_si512(p + 2),
                         _mm512_loadu_si512(p + 3));
        }
        const __m512i raw = _mm512_maskz_loadu_epi8(first_bytes(left), p);
        if (copy_to != nullptr)
            _mm512_storeu_si512(copy_to, raw);
        return masks(raw, _mm512_maskz_loadu_epi8(first_bytes(left - 1), p + 1),
                     _mm512_maskz_loadu_epi8(first_bytes(left < 2 ? 0 : left - 2), p + 2),
                     _mm512_maskz_loadu_epi8(first_bytes(left < 3 ? 0 : left - 3), p + 3));
    }
    MORVEL_AVX512 bool ascii() const {
        return _mm512_movepi8_mask(high_) == 0;
    }
    // The length of the run of tag characters at `p`, which has `left` bytes of the line.
    MORVEL_AVX512 std::size_t tag_run_end(const char* p, std::size_t left) const {
        const Avx512Constants& c = constants();
        const __m512i low = _mm512_load_si512(c.tag);
        const __m512i high = _mm512_load_si512(c.tag + 64);
        for (std::size_t length = 0;; length += 64) {
            const __m512i raw = _mm512_maskz_loadu_epi8(first_bytes(left - length), p + length);
            const std::uint64_t chars =
                _mm512_movepi8_mask(_mm512_permutex2var_epi8(low, raw, high)) &
                ~_mm512_movepi8_mask(raw);
            if (chars != ~std::uint64_t{0})
                return length + static_cast<std::size_t>(_tzcnt_u64(~chars));
        }
    }

  private:
    // The mask of the first `count` of 64 bytes (all of them for 64 or more).
    MORVEL_AVX512 static __mmask64 first_bytes(std::size_t count) {
        return _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(count < 64 ? count : 64));
    }

    MORVEL_AVX512 static const Avx512Constants& constants() {
        return read_in_place(kAvx512Constants);
    }

    MORVEL_AVX512 WindowMasks masks(__m512i raw, __m512i next, __m512i after_next,
                                    __m512i third_next) {
        high_ = _mm512_or_si512(high_, raw);
        const Avx512Constants& c = constants();
        const __m512i first = _mm512_permutex2var_epi8(_mm512_load_si512(c.first), raw,
                                                       _mm512_load_si512(c.first + 64));
        const __m512i second = _mm512_permutex2var_epi8(_mm512_load_si512(c.second), next,
                                                        _mm512_load_si512(c.second + 64));
        const __m512i third = _mm512_permutex2var_epi8(_mm512_load_si512(c.third), after_next,
                                                       _mm512_load_si512(c.third + 64));
        const __m512i fourth = _mm512_permutex2var_epi8(_mm512_load_si512(c.fourth), third_next,
                                                        _mm512_load_si512(c.fourth + 64));
        WindowMasks window;
        window.escapes = _mm512_cmpeq_epi8_mask(raw, _mm512_set1_epi8(kEsc));
        window.brackets = _mm512_cmpeq_epi8_mask(raw, _mm512_set1_epi8(']'));
        window.opens = _mm512_mask_cmpeq_epi8_mask(window.brackets, next, _mm512_set1_epi8('['));
        window.starts =
            _mm512_test_epi8_mask(_mm512_and_si512(first, second), _mm512_and_si512(third, fourth));
        return window;
    }

    __m512i high_;  // every byte OR-ed in
};

// Every length: a line shorter than a window is one masked window.
[[gnu::flatten]] MORVEL_AVX512 LineScan scan_avx512(std::string_view text, bool stop_at_escape) {
    WindowScanner<Avx512Form> scanner(text.data(), text.size());
    return stop_at_escape ? scanner.run<true, true>() : scanner.run<false, true>();
}

// The scan that stops at an ESC, copying the line as it goes.
[[gnu::flatten]] MORVEL_AVX512 LineScan scan_avx512_copying(std::string_view text, char* copy_to,
                                                            bool& copied) {
    WindowScanner<Avx512Form> scanner(text.data(), text.size());
    const LineScan scan = scanner.run_copying<true>(copy_to);
    copied = !scan.escape;
    return scan;
}

#undef MORVEL_AVX512

// Lines too short for the 32-position form.
[[gnu::noinline]] LineScan scan_narrow(std::string_view text, bool stop_at_escape) {
    if (text.size() >= Sse2Form::kWidth)
        return scan_sse2(text, stop_at_escape);
    return ByteScanner(text).run(stop_at_escape);
}

// Lines longer than two windows.
[[gnu::noinline]] __attribute__((target("avx2,bmi,bmi2,lzcnt"), flatten)) LineScan scan_avx2_long(
    std::string_view text, bool stop_at_escape) {
    WindowScanner<Avx2Form> scanner(text.data(), text.size());
    return stop_at_escape ? scanner.run<true, true>() : scanner.run<false, true>();
}

// Flattened: the scanner and the form's pieces are all inlined here.
__attribute__((target("avx2,bmi,bmi2,lzcnt"), flatten)) LineScan scan_avx2(
    std::string_view text, bool stop_at_escape) {
    if (text.size() < Avx2Form::kWidth)
        return scan_narrow(text, stop_at_escape);
    if (text.size() > 128)
        return scan_avx2_long(text, stop_at_escape);
    WindowScanner<Avx2Form> scanner(text.data(), text.size());
    return stop_at_escape ? scanner.run<true, false>() : scanner.run<false, false>();
}

#else

LineScan scan_narrow(std::string_view text, bool stop_at_escape) {
    return ByteScanner(text).run(stop_at_escape);
}

#endif

}  // namespace

namespace {

// The copying scan of a form that does not copy: the caller copies.
LineScan scan_not_copying(std::string_view text, char*, bool& copied) {
    copied = false;
    return line_scan_detail::widest_form(text, true);
}

}  // namespace

namespace line_scan_detail {
LineScan (*widest_form)(std::string_view text, bool stop_at_escape) = &scan_narrow;
LineScan (*widest_copying_form)(std::string_view text, char* copy_to,
                                bool& copied) = &scan_not_copying;
}  // namespace line_scan_detail

#if defined(MORVEL_LINE_SCAN_VECTORS)
namespace {
[[maybe_unused]] const bool kWidened =
    kHasAvx512 ? (line_scan_detail::widest_form = &scan_avx512,
                  line_scan_detail::widest_copying_form = &scan_avx512_copying, true)
               : kHasAvx2 && (line_scan_detail::widest_form = &scan_avx2);
}  // namespace
#endif

bool line_scan_width_available(LineScanWidth width) {
#if defined(MORVEL_LINE_SCAN_VECTORS)
    switch (width) {
    case LineScanWidth::Avx2:
        return kHasAvx2;
    case LineScanWidth::Avx512:
        return kHasAvx512;
    default:
        return true;
    }
#else
    return width == LineScanWidth::Bytes;
#endif
}

LineScan scan_line_with(LineScanWidth width, std::string_view text, bool stop_at_escape) {
#if defined(MORVEL_LINE_SCAN_VECTORS)
    if (width == LineScanWidth::Avx512)
        return scan_avx512(text, stop_at_escape);
    if (width == LineScanWidth::Avx2)
        return scan_avx2(text, stop_at_escape);
    if (width == LineScanWidth::Sse2)
        return scan_narrow(text, stop_at_escape);
#endif
    (void)width;
    return ByteScanner(text).run(stop_at_escape);
}

}  // namespace morvel
