#include "framing/framed_batch.hpp"

#include <gtest/gtest.h>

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
