#include "framing/line_rendering.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "framing/ascii_scan.hpp"
#include "framing_test_support.hpp"

namespace morvel {
namespace {

using framing_test::as_bytes;

TEST(LineRendering, TextAndHexDump) {
    struct Case {
        std::string bytes;
        bool terminated;
        std::string text;
        std::string hex;
    };
    const Case cases[] = {
        {"AB\r", true, "AB", "41 42 0D 0A"},
        {"", true, "", "0A"},
        {"", false, "", ""},
        {"\r", true, "", "0D 0A"},
        {"\r\r", true, "\r", "0D 0D 0A"},
        {"ab\r", false, "ab\r", "61 62 0D"},
        {"a\rb", true, "a\rb", "61 0D 62 0A"},
        {"\xFF"
         "A\r",
         true, "[Morvel invalid UTF-8 bytes: FF 41]", "FF 41 0D 0A"},
        // A remainder that stops inside a character lists every byte, valid ones included.
        {"a\xE2\x82", false, "[Morvel invalid UTF-8 bytes: 61 E2 82]", "61 E2 82"},
        // Valid UTF-8 stays exactly as it is: escapes, tabs and other controls included.
        {"\x1B[31mred\x1B[0m\t\xE2\x82\xAC", true, "\x1B[31mred\x1B[0m\t\xE2\x82\xAC",
         "1B 5B 33 31 6D 72 65 64 1B 5B 30 6D 09 E2 82 AC 0A"},
        // Overlong, surrogate and out-of-range forms are not well-formed.
        {"\xC0\xAF", true, "[Morvel invalid UTF-8 bytes: C0 AF]", "C0 AF 0A"},
        {"\xED\xA0\x80", true, "[Morvel invalid UTF-8 bytes: ED A0 80]", "ED A0 80 0A"},
        {"\xF4\x90\x80\x80", true, "[Morvel invalid UTF-8 bytes: F4 90 80 80]", "F4 90 80 80 0A"},
    };
    for (const Case& c : cases) {
        const FramedLine line{as_bytes(c.bytes), c.terminated};
        EXPECT_EQ(render_line_text(line), c.text) << c.text;
        EXPECT_EQ(render_line_hex_dump(line), c.hex) << c.hex;
    }
}

TEST(LineRendering, SizesOfLongLines) {
    // A long line with one invalid byte deep inside (past the eight-byte ASCII scan's words).
    std::string bytes(1001, 'q');
    bytes[997] = '\x80';
    const FramedLine line{as_bytes(bytes), false};
    const std::string text = render_line_text(line);
    EXPECT_EQ(text.size(), 29 + 3 * bytes.size());
    EXPECT_EQ(text.substr(28 + 3 * 997, 3), " 80");
    EXPECT_EQ(render_line_hex_dump(line).size(), 3 * bytes.size() - 1);

    bytes[997] = 'q';
    EXPECT_EQ(render_line_text(FramedLine{as_bytes(bytes), false}), bytes);
}

// One byte beyond ASCII anywhere in a run, whatever the run's length, is found where it is:
// the runs cover the lengths below, at and around the sixteen-byte loads and the eight-byte
// words. A well-formed character there is told from a broken one.
TEST(LineRendering, TheFirstByteBeyondAsciiIsFoundAtEveryPlace) {
    for (std::size_t size = 0; size <= 50; ++size) {
        std::vector<std::uint8_t> run(size, 'a');
        EXPECT_EQ(ascii_prefix_length(run), size);
        EXPECT_TRUE(is_all_ascii(run));
        EXPECT_TRUE(is_well_formed_utf8(run));
        for (std::size_t at = 0; at < size; ++at) {
            run[at] = 0x80;
            EXPECT_EQ(ascii_prefix_length(run), at) << size;
            EXPECT_FALSE(is_all_ascii(run)) << size << " " << at;
            EXPECT_FALSE(is_well_formed_utf8(run)) << size << " " << at;
            if (at + 1 < size) {
                run[at] = 0xC3;
                run[at + 1] = 0xA9;
                EXPECT_TRUE(is_well_formed_utf8(run)) << size << " " << at;
                run[at + 1] = 0xFF;
                EXPECT_FALSE(is_well_formed_utf8(run)) << size << " " << at;
                run[at + 1] = 'a';
            }
            run[at] = 0x7F;
            EXPECT_EQ(ascii_prefix_length(run), size) << at;
            run[at] = 'a';
        }
    }
}

// The last place of a byte, against the standard search: runs of every length around the
// sixteen-byte loads, the byte at one place, two places or none, and bytes beyond ASCII
// beside it. The runs are exactly as long as the text, so a read past them shows under the
// address checker.
TEST(LineRendering, TheLastPlaceOfAByteIsFoundAtEveryPlace) {
    for (std::size_t size = 0; size <= 50; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
            for (const std::size_t second : {std::size_t{0}, at / 3, size}) {
                std::vector<char> run(size, '\xE9');
                if (at < size)
                    run[at] = ']';
                if (second < size)
                    run[second] = ']';
                const std::string_view text(run.data(), run.size());
                ASSERT_EQ(find_last_byte(text, ']'), text.rfind(']'))
                    << size << " " << at << " " << second;
            }
        }
    }
}

// The first LF and the ASCII answer (in halves of sixteen bytes, or thirty-two or sixty-four at
// once where the processor has AVX2 or AVX-512), against a plain search, for runs of every length
// up to past the part that answers the ASCII question, an LF at every place (or none) and a byte
// beyond ASCII before it, after it or nowhere. The runs are exactly as long as the bytes, so that a
// read past them shows under the address checker.
TEST(LineRendering, LineEndAndAsciiAnswerAtEveryPlace) {
    for (std::size_t size = 0; size <= kLineEndAsciiBytes + 40; ++size) {
        for (std::size_t lf = 0; lf <= size; ++lf) {
            for (const int high : {-1, 0, 1}) {
                std::vector<std::uint8_t> run(size, 'a');
                if (lf < size)
                    run[lf] = '\n';
                if (high < 0 && lf > 0)
                    run[lf * 7 / 11] = 0xC3;  // before the LF, at a place that moves with it
                if (high > 0 && lf + 1 < size)
                    run[size - 1] = 0xFF;  // after it
                const std::size_t expected = std::find(run.begin(), run.end(), '\n') - run.begin();
                const bool ascii = std::all_of(run.begin(), run.begin() + expected,
                                               [](std::uint8_t b) { return b < 0x80; });
                const std::uint8_t* const expected_lf =
                    expected == size ? nullptr : run.data() + expected;
                const LineEnd found = find_line_end(run.data(), run.size());
                ASSERT_EQ(found.lf, expected_lf) << size << " " << lf << " " << high;
                EXPECT_EQ(find_line_end_only(run.data(), run.size()).lf, expected_lf);
#if defined(MORVEL_FRAMING_AVX2)
                if (cpu_has_avx2()) {
                    const LineEnd wide = find_line_end_avx2(run.data(), run.size());
                    ASSERT_EQ(wide.lf, expected_lf) << size << " " << lf << " " << high;
                    ASSERT_EQ(wide.all_ascii, found.all_ascii) << size << " " << lf << " " << high;
                }
                if (cpu_has_avx2() && cpu_has_avx512bw()) {
                    const LineEnd widest = find_line_end_avx512(run.data(), run.size());
                    ASSERT_EQ(widest.lf, expected_lf) << size << " " << lf << " " << high;
                    ASSERT_EQ(widest.all_ascii, found.all_ascii)
                        << size << " " << lf << " " << high;
                }
#endif
                // Never ASCII when it is not; always answered for a line short enough.
                if (found.all_ascii) {
                    ASSERT_TRUE(ascii) << size << " " << lf << " " << high;
                }
                if (ascii && expected < kLineEndAsciiBytes) {
                    ASSERT_TRUE(found.all_ascii) << size << " " << lf << " " << high;
                }
            }
        }
    }
}

// Every LF of a run, and for each whether the bytes since the one before are plain ASCII, as
// each form of the search that the processor runs finds them, against a plain search.
std::vector<std::uint16_t> plain_line_ends(const std::vector<std::uint8_t>& run, bool ascii) {
    std::vector<std::uint16_t> ends;
    bool high = false;
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (run[i] == '\n') {
            ends.push_back(static_cast<std::uint16_t>(i | (ascii && !high ? kLineEndAsciiBit : 0)));
            high = false;
        }
        high = high || run[i] >= 0x80;
    }
    return ends;
}

// Whether every form finds the plain search's ends; the first form that does not is reported.
bool every_form_finds_the_line_ends(const std::vector<std::uint8_t>& run) {
    static std::uint16_t ends[kLineEndRunBytes];
    for (const bool ascii : {false, true}) {
        const std::vector<std::uint16_t> expected = plain_line_ends(run, ascii);
        for (const LineEndSearchForm& form : line_end_search_forms()) {
            const LineEndSearch search = ascii ? form.lf_and_ascii : form.lf;
            const std::size_t count = search(run.data(), run.size(), ends);
            if (!std::equal(ends, ends + count, expected.begin(), expected.end())) {
                ADD_FAILURE() << form.name << (ascii ? " with" : " without") << " the ASCII answer";
                return false;
            }
        }
    }
    return true;
}

// Runs of every length across a few blocks (the runs exactly as long as their bytes, so that a
// read past them shows under the address checker), with LFs at and around the block edges, a
// byte beyond ASCII at every place, and lines that span blocks.
TEST(LineRendering, EveryLineEndOfARunAtEveryPlace) {
    for (std::size_t size = 0; size <= 160; ++size) {
        for (std::size_t high = 0; high <= size; ++high) {
            for (const std::size_t spacing : {1, 7, 64, 65, 150}) {
                std::vector<std::uint8_t> run(size, 'a');
                for (std::size_t lf = spacing - 1; lf < size; lf += spacing)
                    run[lf] = '\n';
                if (high < size)
                    run[high] = 0xC3;
                ASSERT_TRUE(every_form_finds_the_line_ends(run))
                    << size << " " << high << " " << spacing;
            }
        }
    }
    // Whole runs of random lines, an LF in every byte and no LF at all.
    std::mt19937_64 rng(41);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::uint8_t> run(kLineEndRunBytes - rng() % 3 * 17);
        for (std::uint8_t& b : run) {
            const std::uint64_t pick = rng() % 100;
            b = pick < 2 ? '\n' : pick < 3 ? 0xE2 : pick < 4 ? '\r' : 'a';
        }
        ASSERT_TRUE(every_form_finds_the_line_ends(run)) << "round " << round;
    }
    EXPECT_TRUE(every_form_finds_the_line_ends(std::vector<std::uint8_t>(kLineEndRunBytes, '\n')));
    EXPECT_TRUE(every_form_finds_the_line_ends(std::vector<std::uint8_t>(kLineEndRunBytes, 0xFF)));
}

}  // namespace
}  // namespace morvel
