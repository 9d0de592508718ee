#include "domain/log/line_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace morvel {
namespace {

constexpr LineScanWidth kVectorWidths[] = {LineScanWidth::Sse2, LineScanWidth::Avx2,
                                           LineScanWidth::Avx512};

// Where a found tag stands in the line (the forms must find the same place, not only the same
// letters), or -1.
long tag_offset(const LineScan& scan, std::string_view text) {
    return scan.tag ? static_cast<long>(scan.tag->data() - text.data()) : -1;
}

bool same_scan(const LineScan& a, const LineScan& b, std::string_view text) {
    return a.level_word == b.level_word && tag_offset(a, text) == tag_offset(b, text) &&
           a.tag == b.tag && a.last_bracket == b.last_bracket && a.ascii == b.ascii &&
           a.escape == b.escape;
}

// Bytes that would change every finding if a scan took them for part of the line.
constexpr std::string_view kBeyondTheEnd = "][tag] error\x1B\xFF]";

// The scan that copies gives `bytes`, what the byte-by-byte form gives with `stop_at_escape`,
// and where it says it copied, the line stands at the place given; it writes nothing before
// that place and nothing beyond the room the caller keeps (a buffer of exactly that size, so
// that the address sanitizer sees a write past it).
void expect_copying_scan_agrees(std::string_view text, const LineScan& bytes) {
    constexpr char kUntouched = '#';
    const std::size_t room = 1 + text.size() + kScanCopySlack - 1;
    const std::unique_ptr<char[]> copy(new char[room]);
    std::fill(copy.get(), copy.get() + room, kUntouched);
    bool copied = false;
    const LineScan scan = scan_line_copying(text, copy.get() + 1, copied);
    ASSERT_TRUE(same_scan(scan, bytes, text)) << text;
    EXPECT_EQ(copy[0], kUntouched);
    if (copied) {
        ASSERT_EQ(std::string_view(copy.get() + 1, text.size()), text);
    }
    // The widest form copies every line it reads to the end.
    if (line_scan_width_available(LineScanWidth::Avx512)) {
        EXPECT_EQ(copied, !scan.escape) << text;
    }
}

// Every available vector form gives what the byte-by-byte form gives for `line`. A scan that
// stops at an ESC answers only that the line holds one. The line is scanned in a buffer of its
// own size, so that the address sanitizer sees any read beyond its end, and once more followed
// by bytes that no scan may take in (the sanitizer does not see the masked loads of the
// 64-position form).
void expect_forms_agree(const std::string& line) {
    const std::unique_ptr<char[]> exact(new char[line.size()]);
    std::copy(line.begin(), line.end(), exact.get());
    const std::string followed = line + std::string(kBeyondTheEnd);
    for (const std::string_view text : {std::string_view(exact.get(), line.size()),
                                        std::string_view(followed).substr(0, line.size())}) {
        for (const bool stop_at_escape : {false, true}) {
            const LineScan bytes = scan_line_with(LineScanWidth::Bytes, text, stop_at_escape);
            if (stop_at_escape && bytes.escape) {
                ASSERT_TRUE(same_scan(bytes, LineScan{.escape = true}, text)) << line;
            }
            if (stop_at_escape && text.data() == exact.get())
                expect_copying_scan_agrees(text, bytes);
            for (const LineScanWidth width : kVectorWidths) {
                if (!line_scan_width_available(width))
                    continue;
                ASSERT_TRUE(same_scan(scan_line_with(width, text, stop_at_escape), bytes, text))
                    << "width " << static_cast<int>(width) << ", stop " << stop_at_escape
                    << ", size " << line.size() << (text.data() == exact.get() ? "" : " (followed)")
                    << ": " << line;
            }
        }
    }
}

// Each piece that the scan looks for, at every place of lines of every length up to 140 (the
// chunks of 16 and 32 positions, the windows of 64, the overlapping last chunk and window, the
// masked last window), in a filler that holds nothing of interest and in one full of near
// misses. The pieces include tags (one longer than a window) and level words that cross a chunk
// or window, end with the line or are cut off by it, pairs of bytes that look like the start of
// a level word without being one (two letters of one, or three), ESC and bytes beyond ASCII.
TEST(LineScan, VectorFormsMatchTheBytesAtEveryPlaceOfEveryLength) {
    const std::vector<std::string> words = {
        "ERROR", "eRror", "warn", "InFo", "debuG", "verbose", "VErbose", "TRACE",
        "erro",  "verbos", "52EBur", "^u~qbgyf", "eRx", "\xE5rror",
    };
    std::vector<std::string> others = {
        "]",  "] ", "][t] ", "][tag_1] ", "][a]", "][1x] ", "][a] ][b] ", "][a][b] ", "][Ab9_",
        "][ab]", "][" + std::string("Tag_") + std::string(40, 'x') + "9] ",
        "][" + std::string(70, 'T') + "] ", "\x1B", "\x1B[31m",
        "\xC3\xA9", "\xFF",
    };
    others.insert(others.end(), words.begin(), words.end());
    const struct {
        std::string filler;
        const std::vector<std::string>& pieces;
    } cases[] = {{".", others}, {"ewidvt", words}};
    for (const auto& [filler, pieces] : cases) {
        for (std::size_t size = 0; size <= 140; ++size) {
            for (const std::string& piece : pieces) {
                for (std::size_t at = 0; at + piece.size() <= size; ++at) {
                    std::string line;
                    while (line.size() < size)
                        line += filler;
                    line.resize(size);
                    line.replace(at, piece.size(), piece);
                    expect_forms_agree(line);
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
            }
        }
    }
}

TEST(LineScan, VectorFormsMatchTheBytesOnRandomLines) {
    const std::vector<std::string> pieces = {
        "ERROR", "error", "ErRoR", "ERRO", "warn", "WaRn", "WAR",     "info", "INFO", "inf",
        "debug", "DEBU",  "verbose", "VERBOS", "trace", "TRAC", "e", "r",      "[",    "]",
        "][",    "] ",    "][tag] ", "][a1_] ", "][1x] ", " ", "\t",   "x",     "_",    "9",
        "\x1B[31m", "\x1B[m", "\x1B", "\xC3\xA9", "\xE3\x80\x80", "\xFF", "0123456789abcdef",
    };
    std::mt19937 random(20261214);
    for (int round = 0; round < 20000; ++round) {
        std::string line;
        const int count = static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k)
            line += pieces[random() % pieces.size()];
        expect_forms_agree(line);
        if (::testing::Test::HasFatalFailure())
            return;
        // scan_line runs the widest form there is.
        const LineScanWidth widest = line_scan_width_available(LineScanWidth::Avx512)
                                         ? LineScanWidth::Avx512
                                     : line_scan_width_available(LineScanWidth::Avx2)
                                         ? LineScanWidth::Avx2
                                         : LineScanWidth::Sse2;
        for (const bool stop_at_escape : {false, true}) {
            ASSERT_TRUE(same_scan(scan_line(line, stop_at_escape),
                                  scan_line_with(widest, line, stop_at_escape), line));
        }
    }
}

}  // namespace
}  // namespace morvel
