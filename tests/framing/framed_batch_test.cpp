#include "framing/framed_batch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "framing/line_rendering.hpp"
#include "framing/remote_record_lines.hpp"
#include "framing_test_support.hpp"

namespace morvel {
namespace {

using framing_test::as_bytes;

std::vector<std::string> texts_of(const TextQueue& queue) {
    return {queue.begin(), queue.end()};
}

TEST(FramedBatch, LinesOfOnePush) {
    LineFramer framer;
    FramedBatch batch = split_device_lines(framer, as_bytes("one\r\ntwo\nthr"), 41, true);
    EXPECT_EQ(batch.batch_sequence, 41u);
    EXPECT_EQ(batch.message_weight, 1u);
    EXPECT_EQ(batch.line_count, 2u);
    EXPECT_EQ(texts_of(batch.text_lines), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(texts_of(batch.hex_lines),
              (std::vector<std::string>{"6F 6E 65 0D 0A", "74 77 6F 0A"}));

    batch = split_device_lines(framer, as_bytes("ee"), 42, false);
    EXPECT_EQ(batch.line_count, 0u);
    EXPECT_TRUE(batch.text_lines.empty());

    batch = split_device_lines(framer, as_bytes("\n"), 43, false);
    EXPECT_EQ(texts_of(batch.text_lines), (std::vector<std::string>{"three"}));
    EXPECT_TRUE(batch.hex_lines.empty());
}

// estimated_bytes = reserved text bytes + 24 × reserved slots + 96.
TEST(FramedBatch, EstimatedBytes) {
    struct Case {
        const char* name;
        std::string input;
        bool hex;
        std::uint64_t lines;
        std::uint64_t estimate;
    };
    const Case cases[] = {
        {"no line", "abc", false, 0, 96},
        {"one line, four slots", "abc\n", false, 1, 3 + 24 * 4 + 96},
        {"four lines fill four slots", "a\nb\nc\nd\n", false, 4, 4 + 24 * 4 + 96},
        {"five lines take eight slots", "a\nb\nc\nd\ne\n", false, 5, 5 + 24 * 8 + 96},
        {"nine lines take sixteen slots", std::string(9, '\n'), false, 9, 24 * 16 + 96},
        // The hex dump "41 42 0D 0A" is 11 bytes, 12 reserved.
        {"hex dump", "AB\r\n", true, 1, 2 + 12 + 24 * 8 + 96},
        {"invalid UTF-8 rendering", "\xFF\n", false, 1, (29 + 3) + 24 * 4 + 96},
    };
    for (const Case& c : cases) {
        LineFramer framer;
        const FramedBatch batch = split_device_lines(framer, as_bytes(c.input), 1, c.hex);
        EXPECT_EQ(batch.line_count, c.lines) << c.name;
        EXPECT_EQ(batch.estimated_bytes, c.estimate) << c.name;
    }
}

// The slots a queue of `count` texts reserves by the rule: none, then 4, doubling.
std::uint64_t slots_for(std::size_t count) {
    std::uint64_t slots = 0;
    while (slots < count)
        slots = slots == 0 ? 4 : 2 * slots;
    return slots;
}

// Batches against the cut rules written out plainly and the renderings of each line on their
// own: the same texts, hex dumps, counts and estimates, whatever the stream and its pushes.
TEST(FramedBatch, MatchesTheLinesRenderedOneByOne) {
    std::mt19937_64 rng(4411);
    for (int round = 0; round < 8; ++round) {
        const std::string stream = framing_test::random_stream(rng, 60);
        const bool hex = round % 2 == 1;
        LineFramer framer;
        framing_test::ReferenceFramer reference;
        std::size_t at = 0;
        while (at < stream.size()) {
            const std::size_t limit = rng() % 8 == 0 ? 70000 : 4096;
            const std::size_t size = std::min<std::size_t>(rng() % (limit + 1), stream.size() - at);
            const std::string_view push = std::string_view(stream).substr(at, size);
            at += size;

            std::vector<std::string> texts;
            std::vector<std::string> dumps;
            std::uint64_t bytes = 0;
            for (const framing_test::Line& line : reference.push(push)) {
                const FramedLine framed{as_bytes(line.bytes), line.terminated};
                texts.push_back(render_line_text(framed));
                bytes += texts.back().size();
                if (hex) {
                    dumps.push_back(render_line_hex_dump(framed));
                    bytes += reserved_hex_dump_bytes(dumps.back());
                }
            }
            const FramedBatch batch = split_device_lines(framer, as_bytes(push), 7, hex);
            ASSERT_EQ(texts_of(batch.text_lines), texts) << "round " << round << " at " << at;
            ASSERT_EQ(texts_of(batch.hex_lines), dumps) << "round " << round << " at " << at;
            EXPECT_EQ(batch.line_count, texts.size());
            EXPECT_EQ(batch.estimated_bytes,
                      bytes + 24 * (slots_for(texts.size()) + slots_for(dumps.size())) + 96);
        }
        EXPECT_EQ(framing_test::as_text(framer.pending_line().bytes), reference.pending());
    }
}

// Hex dumps of lines of every length across the blocks that the dump is written in, with
// every byte value but LF, whether the line arrives whole in one push or goes on from an
// earlier one, against the dump of the line on its own.
TEST(FramedBatch, HexDumpsOfEveryLength) {
    for (std::size_t size = 0; size <= 200; ++size) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] =
                static_cast<char>((i * 37 + size) % 256 == '\n' ? 0xFF : (i * 37 + size) % 256);
        const std::string dump = render_line_hex_dump(FramedLine{as_bytes(bytes), true});
        for (const std::size_t split : {std::size_t{0}, size / 2}) {
            LineFramer framer;
            const std::string first = bytes.substr(0, split);
            (void)split_device_lines(framer, as_bytes(first), 1, true);
            const std::string rest = bytes.substr(split) + "\n" + bytes + "\n";
            const FramedBatch batch = split_device_lines(framer, as_bytes(rest), 2, true);
            ASSERT_EQ(texts_of(batch.hex_lines), (std::vector<std::string>{dump, dump}))
                << size << " " << split;
        }
    }
}

TEST(FramedBatch, DrainAtTheEndOfACapture) {
    LineFramer framer;
    (void)split_device_lines(framer, as_bytes("done\nabc\r"), 1, true);
    ASSERT_TRUE(framer.has_pending());

    // One slot per queue: text "abc\r" (4), hex "61 62 63 0D" (11, 12 reserved).
    FramedBatch batch = drain_framed_lines(framer.pending_line(), 2, true);
    framer.clear_pending();
    EXPECT_EQ(texts_of(batch.text_lines), (std::vector<std::string>{"abc\r"}));
    EXPECT_EQ(texts_of(batch.hex_lines), (std::vector<std::string>{"61 62 63 0D"}));
    EXPECT_EQ(batch.line_count, 1u);
    EXPECT_EQ(batch.batch_sequence, 2u);
    EXPECT_EQ(batch.estimated_bytes, 4 + 12 + 24 * 2 + 96u);

    const FramedLine line{as_bytes("abc"), false};
    EXPECT_EQ(drain_framed_lines(line, 3, false).estimated_bytes, 3 + 24 * 1 + 96u);
}

TEST(FramedBatch, QueueSlotsFollowTheRule) {
    TextQueue queue;
    EXPECT_EQ(queue.reserved_slots(), 0u);
    const std::size_t expected[] = {4, 4, 4, 4, 8, 8, 8, 8, 16};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        queue.push_back("x");
        EXPECT_EQ(queue.reserved_slots(), expected[i]) << i;
    }
    TextQueue one = TextQueue::with_slots(1);
    one.push_back("a");
    EXPECT_EQ(one.reserved_slots(), 1u);
    one.push_back("b");
    EXPECT_EQ(one.reserved_slots(), 2u);
    TextQueue moved = std::move(one);
    EXPECT_EQ(moved.reserved_slots(), 2u);
    EXPECT_EQ(moved.take_texts(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(moved.reserved_slots(), 0u);
}

// Texts of every length up to past the fixed-size copies, empty ones included, through the
// buffer's growth, a copy, a copy assigned over a queue and a move.
TEST(FramedBatch, QueueKeepsItsTextsThroughGrowthAndCopies) {
    TextQueue queue;
    std::vector<std::string> texts;
    for (std::size_t size = 0; size <= 200; ++size) {
        std::string text;
        for (std::size_t k = 0; k < size; ++k)
            text += static_cast<char>('A' + (size + k) % 26);  // every byte in its place
        texts.push_back(text);
        queue.push_back(texts.back());
    }
    EXPECT_EQ(texts_of(queue), texts);

    const TextQueue copy = queue;
    TextQueue assigned;
    assigned.push_back("overwritten");
    assigned = copy;
    queue.push_back("only in the first");
    EXPECT_EQ(texts_of(copy), texts);
    EXPECT_EQ(texts_of(assigned), texts);
    EXPECT_EQ(copy.reserved_slots(), 256u);
    EXPECT_EQ(copy.chars_size(), queue.chars_size() - 17);

    // A queue with room reserved but no text copies as an empty queue with its slots.
    TextQueue reserved = TextQueue::with_slots(3);
    reserved.reserve(100, 3);
    const TextQueue reserved_copy = reserved;
    EXPECT_TRUE(reserved_copy.empty());
    EXPECT_EQ(reserved_copy.reserved_slots(), 3u);

    const TextQueue moved = std::move(assigned);
    EXPECT_EQ(texts_of(moved), texts);
    EXPECT_TRUE(assigned.empty());  // NOLINT(bugprone-use-after-move): left empty by the move
    EXPECT_EQ(assigned.reserved_slots(), 0u);
}

TEST(RemoteRecordLines, FramesAndEndsAStream) {
    LineFramer framer;
    std::vector<std::string> texts;
    frame_remote_record_lines(framer, as_bytes("a\r\n\xFF\nb"), texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "[Morvel invalid UTF-8 bytes: FF]"}));
    frame_remote_record_lines(framer, as_bytes("c\r"), texts);
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_EQ(take_pending_text(framer), std::optional<std::string>("bc\r"));
    EXPECT_EQ(take_pending_text(framer), std::nullopt);
}

}  // namespace
}  // namespace morvel
