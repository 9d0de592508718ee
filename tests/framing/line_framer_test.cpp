/*
 * Feeds byte streams to a LineFramer and checks the lines it emits and the bytes it keeps pending.
 * Tables of small cases fix the cut rules, most of them around kFramedLineBound. Random streams
 * are then cut into pushes of many sizes and compared with ReferenceFramer, or with one push of
 * the whole stream. Lines arrive through a sink called during push, usually LineRecorder, which
 * copies their bytes so that they can be compared afterwards. The stream comparisons look at the
 * pending bytes too, because a byte lost or repeated after the last cut shows only there.
 */
#include "framing/line_framer.hpp"

#include <gtest/gtest.h>

#include <random>

#include "framing/ascii_scan.hpp"
#include "framing/line_rendering.hpp"
#include "framing_test_support.hpp"

namespace morvel {
namespace {

using framing_test::as_text;
using framing_test::Line;
using framing_test::LineRecorder;
using framing_test::push_all;
using framing_test::random_stream;
using framing_test::ReferenceFramer;

constexpr std::size_t kBound = kFramedLineBound;

// A search that runs one given form of the line-end search, with or without the ASCII answer.
struct FindWithForm {
    // Not owned: the form has to outlive the push that uses this search.
    const LineEndSearchForm* form;
    bool ascii;
    // A search for a single LF goes to the default functions whatever `form` is, so only collect()
    // exercises the chosen form.
    LineEnd operator()(const std::uint8_t* p, std::size_t n) const {
        return ascii ? find_line_end(p, n) : find_line_end_only(p, n);
    }
    // Writes the offset of each LF to `ends` and returns how many there are. A run of nothing but
    // LFs needs `n` entries there.
    std::size_t collect(const std::uint8_t* p, std::size_t n, std::uint16_t* ends) const {
        return (ascii ? form->lf_and_ascii : form->lf)(p, n, ends);
    }
};

// Copies the bytes, so the result stays valid when the framer is pushed to or cleared.
std::string pending_of(const LineFramer& framer) {
    return as_text(framer.pending_line().bytes);
}

TEST(LineFramer, ShortLines) {
    struct Case {
        std::string input;
        std::vector<Line> lines;
        std::string pending;
    };
    // The framer drops the LF but keeps a CR before it: "abc\r\n" yields "abc\r", and removing
    // that CR is left to the rendering.
    const Case cases[] = {
        {"abc\n", {{"abc", true}}, ""},
        {"abc", {}, "abc"},
        {"\n\n", {{"", true}, {"", true}}, ""},
        {"abc\r\n", {{"abc\r", true}}, ""},
        {"a\rb\n", {{"a\rb", true}}, ""},
        {"one\ntwo\nthr", {{"one", true}, {"two", true}}, "thr"},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        LineFramer framer;
        EXPECT_EQ(push_all(framer, c.input), c.lines) << c.input;
        EXPECT_EQ(pending_of(framer), c.pending) << c.input;
    }
}

TEST(LineFramer, PendingLineCarriesOverPushes) {
    LineFramer framer;
    EXPECT_TRUE(push_all(framer, "ab").empty());
    EXPECT_TRUE(push_all(framer, "c").empty());
    // "ab", "c" and "d" join into one line, and "e" stays pending. Clearing discards it, so the LF
    // pushed last ends an empty line and not "e".
    EXPECT_EQ(push_all(framer, "d\ne"), (std::vector<Line>{{"abcd", true}}));
    EXPECT_TRUE(framer.has_pending());
    framer.clear_pending();
    EXPECT_FALSE(framer.has_pending());
    EXPECT_EQ(push_all(framer, "\n"), (std::vector<Line>{{"", true}}));
}

// Each case: the stream, then the lines it yields and what stays pending.
TEST(LineFramer, LineBound) {
    const std::string full(kBound, 'a');
    const std::string euro = "\xE2\x82\xAC";  // a three-byte character
    std::string invalid_then_split = std::string(kBound - 2, 'b');
    invalid_then_split[10] = '\xFF';
    // Now exactly kBound bytes, so the next byte forces a cut. The 0xFF at 10 is the first problem
    // the UTF-8 check meets, so the tail doesn't count as an unfinished character and the cut
    // isn't moved back.
    invalid_then_split += "\xE2\x82";  // the first two bytes of the euro sign

    struct Case {
        const char* name;
        std::string input;
        std::vector<Line> lines;
        std::string pending;
    };
    // A cut waits for the byte that doesn't fit, so exactly kBound bytes stay pending. One CR may
    // sit beyond the bound, since an LF may follow: with "\rx" the CR moves on with the x. For the
    // euro sign, kBound - 1 letters and E2 fill the bound; 82 then forces a cut before E2, keeping
    // the character whole.
    const Case cases[] = {
        {"bound then LF", full + "\n", {{full, true}}, ""},
        {"bound then CR LF", full + "\r\n", {{full + "\r", true}}, ""},
        {"bound then CR and a letter", full + "\rx", {{full, false}}, "\rx"},
        {"one byte over", full + "z", {{full, false}}, "z"},
        {"CR as the last byte below the bound moves on",
         std::string(kBound - 1, 'a') + "\rx",
         {{std::string(kBound - 1, 'a'), false}},
         "\rx"},
        {"unfinished character moves on whole",
         std::string(kBound - 1, 'a') + euro + "!",
         {{std::string(kBound - 1, 'a'), false}},
         euro + "!"},
        {"invalid byte earlier: cut through the character",
         invalid_then_split + "\xAC",
         {{invalid_then_split, false}},
         "\xAC"},
        {"two fragments", full + full + "q", {{full, false}, {full, false}}, "q"},
        {"CR at the bound, then CR, then LF", full + "\r\r\n", {{full, false}, {"\r\r", true}}, ""},
    };
    for (const Case& c : cases) {
        LineFramer framer;
        EXPECT_EQ(push_all(framer, c.input), c.lines) << c.name;
        EXPECT_EQ(pending_of(framer), c.pending) << c.name;
    }
}

TEST(LineFramer, CutPiecesRender) {
    // Bound plus CR LF: one line whose display text is the bound's bytes.
    const std::string full(kBound, 'a');
    LineFramer framer;
    std::vector<std::string> texts;
    // Rendered inside the sink because the line may view the pushed string, a temporary that is
    // gone after this statement.
    framer.push(framing_test::as_bytes(full + "\r\n"),
                [&](const FramedLine& line) { texts.push_back(render_line_text(line)); });
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], full);

    // A character cut through after an invalid byte: both pieces render in the invalid form.
    std::string stream = std::string(kBound - 2, 'b');
    stream[0] = '\xFF';
    stream += "\xE2\x82\xAC\n";
    texts.clear();
    // The same framer serves again, as the LF that ended the first push left nothing pending. The
    // cut falls after E2 82, leaving AC alone as the second line.
    framer.push(framing_test::as_bytes(stream),
                [&](const FramedLine& line) { texts.push_back(render_line_text(line)); });
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[0].starts_with(kInvalidUtf8Prefix));
    EXPECT_TRUE(texts[0].ends_with(" E2 82]"));
    EXPECT_EQ(texts[1], "[Morvel invalid UTF-8 bytes: AC]");
}

TEST(LineFramer, AnySplitGivesTheSameLines) {
    // The fixed seed repeats the same streams and splits on each run, so a reported round can be
    // reproduced.
    std::mt19937_64 rng(20240611);
    for (int round = 0; round < 12; ++round) {
        const std::string stream = random_stream(rng, 60);

        ReferenceFramer reference;
        const std::vector<Line> expected = reference.push(stream);

        LineFramer whole;
        EXPECT_EQ(push_all(whole, stream), expected) << "round " << round;
        EXPECT_EQ(pending_of(whole), reference.pending());

        // Random pushes, empty ones included, mostly small with the odd large one; in every
        // other round the framer also marks the lines it saw to be plain ASCII. The pushes go
        // through the default search and every form of it that the processor runs.
        const bool marked = round % 2 == 1;
        // The null entry stands for the framer's default search, chosen by template argument below
        // instead of through FindWithForm.
        std::vector<const LineEndSearchForm*> forms{nullptr};
        for (const LineEndSearchForm& form : line_end_search_forms())
            forms.push_back(&form);
        for (const LineEndSearchForm* form : forms) {
            const std::string name = form == nullptr ? "default" : form->name;
            LineFramer split;
            std::vector<Line> lines;
            std::size_t marked_lines = 0;
            const auto record = [&](const FramedLine& line) {
                // Checked in one direction only: a marked line must be ASCII, while an ASCII line
                // left unmarked is accepted.
                if (line.all_ascii) {
                    ++marked_lines;
                    EXPECT_TRUE(is_all_ascii(line.bytes)) << "round " << round << " " << name;
                }
                LineRecorder{&lines}(line);
            };
            std::size_t at = 0;
            while (at < stream.size()) {
                // About one push in four may reach 70000 bytes, the rest 4096. A size of 0 is
                // possible and leaves `at` in place, which tests the empty push.
                const std::size_t limit = rng() % 4 == 0 ? 70000 : 4096;
                const std::size_t size =
                    std::min<std::size_t>(rng() % (limit + 1), stream.size() - at);
                const auto push = framing_test::as_bytes(std::string_view(stream).substr(at, size));
                if (form != nullptr)
                    split.push(push, record, FindWithForm{form, marked});
                else if (marked)
                    split.push<FindLfAndAscii>(push, record);
                else
                    split.push(push, record);
                at += size;
            }
            EXPECT_EQ(lines, expected) << "round " << round << " " << name;
            EXPECT_EQ(pending_of(split), reference.pending()) << name;
            // Without the ASCII search no line may carry the mark; with it at least one must, or
            // the check in the sink would pass without testing anything.
            EXPECT_EQ(marked_lines != 0, marked) << "round " << round << " " << name;
        }
    }
}

TEST(LineFramer, OneBytePerPushAroundTheBound) {
    std::mt19937_64 rng(7);
    const std::string stream = random_stream(rng, 30);
    LineFramer whole;
    const std::vector<Line> expected = push_all(whole, stream);
    LineFramer bytewise;
    std::vector<Line> lines;
    // With one byte per push, no line of two or more bytes arrives whole, so each is built up
    // through the pending bytes, cuts at the bound included.
    for (std::size_t i = 0; i < stream.size(); ++i) {
        bytewise.push(framing_test::as_bytes(std::string_view(stream).substr(i, 1)),
                      LineRecorder{&lines});
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(pending_of(bytewise), pending_of(whole));
}

}  // namespace
}  // namespace morvel
