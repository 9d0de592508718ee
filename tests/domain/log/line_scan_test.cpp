#include "domain/log/line_scan.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace morvel {
namespace {

constexpr LineScanWidth kVectorWidths[] = {LineScanWidth::Sse2, LineScanWidth::Avx2};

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

// Every available vector form gives what the byte-by-byte form gives for `text`. A scan that
// stops at an ESC answers only that the line holds one.
void expect_forms_agree(const std::string& text) {
    for (const bool stop_at_escape : {false, true}) {
        const LineScan bytes = scan_line_with(LineScanWidth::Bytes, text, stop_at_escape);
        for (const LineScanWidth width : kVectorWidths) {
            if (!line_scan_width_available(width))
                continue;
            const LineScan wide = scan_line_with(width, text, stop_at_escape);
            const bool agree = stop_at_escape && bytes.escape ? wide.escape
                                                               : same_scan(wide, bytes, text);
            ASSERT_TRUE(agree) << "width " << static_cast<int>(width) << ", stop "
                               << stop_at_escape << ", size " << text.size() << ": " << text;
        }
    }
}

// Each piece that the scan looks for, at every place of lines whose lengths lie around the
// chunk sizes (16 and 32 positions, the two-byte tail, the overlapping last chunk), in a
// filler that holds nothing of interest and in one full of near misses.
TEST(LineScan, VectorFormsMatchTheBytesAtEveryPlaceOfEveryLength) {
    const std::string pieces[] = {
        "ERROR", "eRror", "warn", "Warn", "InFo", "iNFO", "debuG", "DEBUG", "verbose",
        "VErbose", "TRACE", "trace", "err", "wa", "i", "^u~qbgyf",
        "]",     "][t] ", "][tag_1] ", "][a]", "][1x] ", "\x1B", "\x1B[31m", "\xC3\xA9",
        "\xFF",  "] ",     "][a] ][b] ", "][a][b] ",
    };
    const std::string fillers[] = {std::string(1, '.'), std::string("ewidvt")};
    for (const std::string& filler : fillers) {
        for (std::size_t size = 0; size <= 84; size += size % 16 == 4 ? 11 : 1) {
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
    }
}

}  // namespace
}  // namespace morvel
