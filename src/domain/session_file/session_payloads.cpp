#include "domain/session_file/session_payloads.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/journal/saved_journal_records.hpp"
#include "domain/session_file/session_frame.hpp"
#include "domain/session_file/session_payload_writer.hpp"
#include "framing/ascii_scan.hpp"
#include "support/hex.hpp"
#include "support/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvel {

namespace {

// The stored names of the levels and recovery outcomes, in value order.
const std::array<std::string_view, 6>& level_names() {
    static const auto names = [] {
        std::array<std::string_view, 6> out{};
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = log_level_name(kLogLevels[i]);
        }
        return out;
    }();
    return names;
}

const std::array<std::string_view, 8>& outcome_names() {
    static const auto names = [] {
        std::array<std::string_view, 8> out{};
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = recovery_outcome_name(static_cast<RecoveryOutcome>(i));
        }
        return out;
    }();
    return names;
}

constexpr JsonRecordKey kNotesKeys[] = {
    {"recovery", 0, false},
    {"mixed_with_capture", 1, true},
    {"capture_interrupted", 2, true},
    {"preview_omitted_rows", 3, true},
    {"saved_while_draining", 4, true},
};
constexpr JsonRecordShape kNotesShape{"struct SourceNotes", kNotesKeys};

constexpr JsonRecordKey kHandoffKeys[] = {
    {"records", 0, true},
    {"source", 1, true},
};
constexpr JsonRecordShape kHandoffShape{"struct Handoff", kHandoffKeys};

constexpr JsonRecordKey kRecordKeys[] = {
    {"id", 0, true},      {"timestamp", 1, true}, {"level", 2, true},
    {"tag", 3, false},    {"message", 4, true},   {"raw", 5, true},
};
constexpr JsonRecordShape kRecordShape{"struct WireRecord", kRecordKeys};

JsonRead<std::optional<std::string>> read_optional_string(JsonValue value) {
    if (value.is_null()) {
        return std::optional<std::string>();
    }
    if (value.kind() != JsonKind::String) {
        return err(json_type_error(value, "a string or null"));
    }
    return std::optional<std::string>(std::string(value.string()));
}

JsonRead<std::optional<RecoveryOutcome>> read_optional_outcome(JsonValue value) {
    if (value.is_null()) {
        return std::optional<RecoveryOutcome>();
    }
    auto index = read_saved_variant(value, outcome_names(), "RecoveryOutcome");
    if (!index) {
        return err(std::move(index).error());
    }
    return std::optional<RecoveryOutcome>(static_cast<RecoveryOutcome>(*index));
}

JsonRead<SourceNotes> read_source_notes(JsonValue value) {
    SourceNotes notes;
    auto r = read_saved_record(
        value, kNotesShape, UnknownKeys::Refuse, [&](std::uint8_t slot, JsonValue v) {
            switch (slot) {
                case 0:
                    return json_assign(read_optional_outcome(v), notes.recovery);
                case 1:
                    return json_assign(read_json_bool(v), notes.mixed_with_capture);
                case 2:
                    return json_assign(read_json_bool(v), notes.capture_interrupted);
                case 3:
                    return json_assign(read_json_bool(v), notes.preview_omitted_rows);
                default:
                    return json_assign(read_json_bool(v), notes.saved_while_draining);
            }
        });
    if (!r) {
        return err(std::move(r).error());
    }
    return notes;
}

std::string_view bool_text(bool value) {
    return value ? "true" : "false";
}

// The end of the run of plain string bytes that starts at `from` (the first quote, backslash
// or control byte, or the end of `text`), and whether the run holds a byte beyond ASCII.
struct StringRun {
    std::size_t end = 0;
    bool high = false;
};

StringRun plain_run_sse2(std::string_view text, std::size_t from) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = from;
    bool high = false;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    // The stops among the 16 bytes at `at` and the bytes beyond ASCII, as bit masks; bits
    // below `skip` (bytes already passed) are dropped.
    const auto scan = [&](std::size_t at, unsigned skip, unsigned& highs) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, last_control), last_control);
        highs = static_cast<unsigned>(_mm_movemask_epi8(v)) >> skip;
        return static_cast<unsigned>(_mm_movemask_epi8(
                   _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                control))) >>
               skip;
    };
    const auto stop_at = [&](std::size_t at, unsigned stops, unsigned highs) {
        const auto first = static_cast<unsigned>(std::countr_zero(stops));
        return StringRun{at + first, high || (highs & ((1u << first) - 1)) != 0};
    };
    for (; i + 16 <= n; i += 16) {
        unsigned highs = 0;
        const unsigned stops = scan(i, 0, highs);
        if (stops != 0)
            return stop_at(i, stops, highs);
        high = high || highs != 0;
    }
    // The last bytes: the final 16 bytes of the text, those already passed left out.
    if (i < n && n >= 16) {
        const auto skip = static_cast<unsigned>(i - (n - 16));
        unsigned highs = 0;
        const unsigned stops = scan(n - 16, skip, highs);
        if (stops != 0)
            return stop_at(i, stops, highs);
        return {n, high || highs != 0};
    }
#endif
    for (; i < n; ++i) {
        const unsigned char byte = p[i];
        if (byte == '"' || byte == '\\' || byte < 0x20)
            break;
        high = high || byte >= 0x80;
    }
    return {i, high};
}

#if defined(MORVEL_FRAMING_AVX2)
// The same, thirty-two bytes at a time; the rest of fewer than thirty-two bytes as above.
__attribute__((target("avx2"))) StringRun plain_run_avx2(std::string_view text,
                                                         std::size_t from) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = from;
    bool high = false;
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i last_control = _mm256_set1_epi8(0x1F);
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i control =
            _mm256_cmpeq_epi8(_mm256_max_epu8(v, last_control), last_control);
        const auto stops = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash)),
            control)));
        const auto highs = static_cast<unsigned>(_mm256_movemask_epi8(v));
        if (stops != 0) {
            const auto first = static_cast<unsigned>(std::countr_zero(stops));
            const unsigned before = first == 0 ? 0u : highs & (~0u >> (32 - first));
            return StringRun{i + first, high || before != 0};
        }
        high = high || highs != 0;
    }
    StringRun rest = plain_run_sse2(text, i);
    rest.high = rest.high || high;
    return rest;
}

// The same, sixty-four bytes at a time in mask registers; the last bytes by a masked load that
// reads none beyond the text.
MORVEL_TARGET_AVX512 StringRun plain_run_avx512(std::string_view text, std::size_t from) {
    const char* const p = text.data();
    const std::size_t n = text.size();
    const __m512i quote = _mm512_set1_epi8('"');
    const __m512i backslash = _mm512_set1_epi8('\\');
    const __m512i last_control = _mm512_set1_epi8(0x1F);
    bool high = false;
    for (std::size_t i = from;; i += 64) {
        const std::size_t left = n - i;
        const __mmask64 inside =
            _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(left < 64 ? left : 64));
        const __m512i v = _mm512_maskz_loadu_epi8(inside, p + i);
        const std::uint64_t stops =
            _mm512_mask_cmple_epu8_mask(inside, v, last_control) |
            _mm512_cmpeq_epi8_mask(v, quote) | _mm512_cmpeq_epi8_mask(v, backslash);
        const std::uint64_t highs = _mm512_movepi8_mask(v);
        if (stops != 0) {
            const auto first = static_cast<unsigned>(_tzcnt_u64(stops));
            return StringRun{i + first, high || _bzhi_u64(highs, first) != 0};
        }
        high = high || highs != 0;
        if (left <= 64)
            return StringRun{n, high};
    }
}

#endif

// Reads a record payload in the one form the writer produces: the six keys in their order, no
// white space, the id in plain digits, the level by its name, and strings whose escapes are
// the writer's own (\" \\ \/ \b \f \n \r \t and \u00XX below U+0080) with no raw control
// character. Nothing for anything else, valid or not: the full reader decides those, and gives
// the same record for this form. Texts with escapes are unescaped one after another from
// `unescaped` on, which has room for as many bytes as the payload (no text grows when it is
// unescaped). `Scan` passes over a string's plain bytes (see plain_run_sse2).
template <StringRun (*Scan)(std::string_view, std::size_t)>
class CanonicalRecordReader {
  public:
    CanonicalRecordReader(std::string_view text, char* unescaped)
        : text_(text), out_(unescaped) {}

    // The fields go straight to `fields` (which holds nothing to use when the payload is not
    // in this form): the record is not copied on its way out.
    bool read(WireRecordFields& fields) {
        fields.id = 0;
        fields.tag.reset();
        std::string_view level_name;
        if (!literal("{\"id\":") || !number(fields.id) || !literal(",\"timestamp\":") ||
            !string(fields.timestamp) || !literal(",\"level\":") ||
            !string(level_name) || !literal(",\"tag\":")) {
            return false;
        }
        if (!literal("null")) {
            std::string_view value;
            if (!string(value))
                return false;
            fields.tag = value;
        }
        if (!literal(",\"message\":") || !string(fields.message) ||
            !literal(",\"raw\":") || !string(fields.raw) || !literal("}") ||
            at_ != text_.size()) {
            return false;
        }
        const std::optional<LogLevel> level = level_named(level_name);
        if (!level)
            return false;
        fields.level = *level;
        return true;
    }

  private:
    // Taken by array so that the comparison is of a known size: two words that may overlap,
    // compared in registers rather than by a call.
    template <std::size_t N>
    bool literal(const char (&expected)[N]) {
        constexpr std::size_t size = N - 1;
        static_assert(size <= 16);
        if (text_.size() - at_ < size)
            return false;
        const char* const at = text_.data() + at_;
        const auto same = [&]<class Word>(Word) {
            constexpr std::size_t last = size - sizeof(Word);
            Word a{}, b{}, c{}, d{};
            std::memcpy(&a, at, sizeof(Word));
            std::memcpy(&b, expected, sizeof(Word));
            std::memcpy(&c, at + last, sizeof(Word));
            std::memcpy(&d, expected + last, sizeof(Word));
            return a == b && c == d;
        };
        bool equal = true;
        if constexpr (size >= 8)
            equal = same(std::uint64_t{});
        else if constexpr (size >= 4)
            equal = same(std::uint32_t{});
        else
            equal = std::equal(at, at + size, expected);
        if (!equal)
            return false;
        at_ += size;
        return true;
    }

    // Digits without a leading zero (but "0"), within 64 bits.
    bool number(std::uint64_t& value) {
        const std::size_t begin = at_;
        // Nineteen digits cannot overflow; only a longer number is checked digit by digit.
        const std::size_t unchecked_end = std::min(text_.size(), begin + 19);
        while (at_ < unchecked_end && text_[at_] >= '0' && text_[at_] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(text_[at_] - '0');
            ++at_;
        }
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                return false;
            value = value * 10 + digit;
            ++at_;
        }
        return at_ != begin && (text_[begin] != '0' || at_ == begin + 1);
    }

    // A string: its text in place when it has no escape, else unescaped at `out_` while it is
    // read.
    bool string(std::string_view& value) {
        if (at_ >= text_.size() || text_[at_] != '"')
            return false;
        const std::size_t begin = at_ + 1;
        // Plain bytes are passed over in runs; the runs' bytes beyond ASCII are noted.
        StringRun run = Scan(text_, begin);
        bool ascii = !run.high;
        std::size_t i = run.end;
        char* const unescaped = out_;
        char* end = out_;
        if (i < text_.size() && text_[i] == '\\') {
            // The text so far, then the character of each escape and the run after it.
            std::memcpy(end, text_.data() + begin, i - begin);
            end += i - begin;
            while (i < text_.size() && text_[i] == '\\') {
                const std::size_t length = unescape_one(text_.substr(i), end);
                if (length == 0)
                    return false;
                run = Scan(text_, i + length);
                ascii = ascii && !run.high;
                std::memcpy(end, text_.data() + i + length, run.end - i - length);
                end += run.end - i - length;
                i = run.end;
            }
        }
        if (i >= text_.size() || text_[i] != '"')
            return false;
        // Escapes stand for ASCII, so the body is valid UTF-8 exactly when its plain runs are.
        const std::string_view body = text_.substr(begin, i - begin);
        if (!ascii && !is_valid_utf8(body))
            return false;
        at_ = i + 1;
        if (end == unescaped) {
            value = body;
        } else {
            value = std::string_view(unescaped, static_cast<std::size_t>(end - unescaped));
            out_ = end;
        }
        return true;
    }

    // Writes the character of the escape that starts `text` (at its backslash) at `out` and
    // moves `out` on: the escape's length, or 0 when it is not one of the writer's.
    static std::size_t unescape_one(std::string_view text, char*& out) {
        if (text.size() < 2)
            return 0;
        char c = 0;
        switch (text[1]) {
            case '"':
            case '\\':
            case '/':
                c = text[1];
                break;
            case 'b':
                c = '\b';
                break;
            case 'f':
                c = '\f';
                break;
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'u': {
                const std::optional<std::uint16_t> code = decode_hex_u16(text.substr(2, 4));
                if (!code || *code >= 0x80)
                    return 0;
                *out++ = static_cast<char>(*code);
                return 6;
            }
            default:
                return 0;
        }
        *out++ = c;
        return 2;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    char* out_;  // where the next unescaped text goes
};

#if defined(MORVEL_FRAMING_AVX2)
// The whole reader built for AVX2, so that the string scan is inlined into it.
__attribute__((target("avx2"), flatten)) bool read_canonical_avx2(std::string_view payload,
                                                                  char* unescaped,
                                                                  WireRecordFields& fields) {
    return CanonicalRecordReader<plain_run_avx2>(payload, unescaped).read(fields);
}
MORVEL_TARGET_AVX512 __attribute__((flatten)) bool read_canonical_avx512(
    std::string_view payload, char* unescaped, WireRecordFields& fields) {
    return CanonicalRecordReader<plain_run_avx512>(payload, unescaped).read(fields);
}

const bool kCanonicalAvx2 = cpu_has_avx2();
const bool kCanonicalAvx512 = kCanonicalAvx2 && cpu_has_avx512bw();
#endif

bool read_canonical(std::string_view payload, char* unescaped, WireRecordFields& fields) {
#if defined(MORVEL_FRAMING_AVX2)
    if (kCanonicalAvx512)
        return read_canonical_avx512(payload, unescaped, fields);
    if (kCanonicalAvx2)
        return read_canonical_avx2(payload, unescaped, fields);
#endif
    return CanonicalRecordReader<plain_run_sse2>(payload, unescaped).read(fields);
}

}  // namespace

Result<std::string, SessionFileError> build_wire_record_payload(const LogRecord& record,
                                                                std::uint64_t frame_offset) {
    SessionPayloadWriter w;
    auto raw = [&](std::string_view bytes) { return bool(write_session_json_raw(w, bytes)); };
    auto field = [&](std::string_view key, std::string_view value) {
        return bool(write_session_json_field_bounded(w, key, value));
    };
    auto tag = [&] {
        if (record.tag()) {
            return field("tag", *record.tag());
        }
        return bool(write_session_json_string(w, "tag")) && raw(":") && raw("null");
    };
    const bool written =
        raw("{") && bool(write_session_json_string(w, "id")) && raw(":") &&
        raw(std::to_string(record.id)) && raw(",") && field("timestamp", record.timestamp()) &&
        raw(",") && field("level", log_level_name(record.level)) && raw(",") && tag() && raw(",") &&
        field("message", record.message()) && raw(",") && field("raw", record.raw()) && raw("}");
    if (!written) {
        return err(SessionFileError::of(SessionFileError::Kind::Length, frame_offset));
    }
    return std::move(w.payload);
}

Result<std::string, SessionFileError> build_handoff_payload(const Handoff& handoff) {
    std::string out;
    out.reserve(128);
    const SourceNotes& n = handoff.source;
    out += "{\"records\":";
    out += std::to_string(handoff.records);
    out += ",\"source\":{\"recovery\":";
    if (n.recovery) {
        out += '"';
        out += recovery_outcome_name(*n.recovery);
        out += '"';
    } else {
        out += "null";
    }
    out.append(",\"mixed_with_capture\":").append(bool_text(n.mixed_with_capture));
    out.append(",\"capture_interrupted\":").append(bool_text(n.capture_interrupted));
    out.append(",\"preview_omitted_rows\":").append(bool_text(n.preview_omitted_rows));
    out.append(",\"saved_while_draining\":").append(bool_text(n.saved_while_draining));
    out += "}}";
    if (out.size() > kHandoffPayloadLimit) {
        return err(SessionFileError::of(SessionFileError::Kind::Length, kSessionHeaderSize));
    }
    return out;
}

Result<Handoff, JsonError> read_handoff_payload(std::string_view payload) {
    return read_json_text<Handoff>(payload, [](JsonValue root) -> JsonRead<Handoff> {
        Handoff h;
        auto r = read_saved_record(
            root, kHandoffShape, UnknownKeys::Refuse, [&](std::uint8_t slot, JsonValue v) {
                if (slot == 0) {
                    return json_assign(read_json_integer<std::uint64_t>(v), h.records);
                }
                return json_assign(read_source_notes(v), h.source);
            });
        if (!r) {
            return err(std::move(r).error());
        }
        return h;
    });
}

Result<void, JsonError> WireRecordReader::read(std::string_view payload,
                                              WireRecordFields& out) {
    // Room for every text of the payload unescaped; a buffer that grew for an unusually long
    // payload is given back.
    constexpr std::size_t kKeptRoom = 64 * 1024;
    // GCC 12 false positive: it follows the swap's copy between two short strings, a path a
    // string longer than kKeptRoom never takes, and warns of overflowing the short buffer.
    // Clang (the fuzz build) knows no -Wstringop-overflow, so the pragmas are GCC's alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
    if (unescaped_.size() > kKeptRoom && payload.size() <= kKeptRoom)
        std::string().swap(unescaped_);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    if (unescaped_.size() < payload.size())
        unescaped_.resize(payload.size());
    if (read_canonical(payload, unescaped_.data(), out))
        return {};
    auto full = read_json_text<WireRecordFields>(
        payload, [this](JsonValue root) -> JsonRead<WireRecordFields> {
            WireRecordFields fields;
            std::string timestamp;
            std::optional<std::string> tag;
            std::string message;
            std::string raw;
            auto r = read_saved_record(
                root, kRecordShape, UnknownKeys::Refuse, [&](std::uint8_t slot, JsonValue v) {
                    switch (slot) {
                        case 0:
                            return json_assign(read_json_integer<std::uint64_t>(v), fields.id);
                        case 1:
                            return json_assign(read_json_string(v), timestamp);
                        case 2: {
                            auto index = read_json_variant(v, level_names(), "LogLevel");
                            if (!index) {
                                return JsonRead<Unit>(err(std::move(index).error()));
                            }
                            fields.level = static_cast<LogLevel>(*index);
                            return JsonRead<Unit>(Unit{});
                        }
                        case 3:
                            return json_assign(read_optional_string(v), tag);
                        case 4:
                            return json_assign(read_json_string(v), message);
                        default:
                            return json_assign(read_json_string(v), raw);
                    }
                });
            if (!r) {
                return err(std::move(r).error());
            }
            const std::size_t room =
                timestamp.size() + (tag ? tag->size() : 0) + message.size() + raw.size();
            if (unescaped_.size() < room)
                unescaped_.resize(room);
            char* next = unescaped_.data();
            const auto keep = [&](const std::string& text) {
                std::memcpy(next, text.data(), text.size());
                next += text.size();
                return std::string_view(next - text.size(), text.size());
            };
            fields.timestamp = keep(timestamp);
            if (tag)
                fields.tag = keep(*tag);
            fields.message = keep(message);
            fields.raw = keep(raw);
            return fields;
        });
    if (!full) {
        return err(std::move(full).error());
    }
    out = *full;
    return {};
}

Result<LogRecord, JsonError> read_wire_record_payload(std::string_view payload) {
    WireRecordReader reader;  // holds the unescaped texts until the record has copied them
    WireRecordFields fields;
    if (auto read = reader.read(payload, fields); !read) {
        return err(std::move(read).error());
    }
    return log_record_of(fields);
}

LogRecord log_record_of(const WireRecordFields& fields) {
    return LogRecord::from_texts(fields.id, fields.timestamp, fields.level, fields.tag,
                                 fields.message, fields.raw);
}

SessionFileError session_error_from_json(const JsonError& error) {
    return SessionFileError::payload(kSessionHeaderSize, error.text());
}

}  // namespace morvel
