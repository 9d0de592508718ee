// The copy road: joined at once up to 512 rows and 128 KiB of estimated text, on a copy worker
// beyond; a newer copy abandons an older worker; a worker that cannot start is a failure.
#include "app/session/monitors/copy_job.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace morvel {
namespace {

// The record is handed out as const, so its fields must be chosen here; the default Info level is
// the one copied as [INF].
std::shared_ptr<const LogRecord> record(std::uint64_t id, std::string timestamp,
                                        std::string message, LogLevel level = LogLevel::Info) {
    auto r = std::make_shared<LogRecord>();
    r->id = id;
    r->set_timestamp(std::move(timestamp));
    r->level = level;
    r->set_message(std::move(message));
    return r;
}

// `count` rows whose estimated text (timestamp + message + 10 each) totals `bytes`.
RowsToCopy rows_of(std::size_t count, std::size_t bytes) {
    RowsToCopy rows;
    // Integer division leaves a remainder that the loop gives to the first row, so `count` must
    // not be zero. For 300 rows and 131073 bytes each row gets 436, and the first gets 436 + 273 =
    // 709.
    const std::size_t each = bytes / count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t line = each + (i == 0 ? bytes % count : 0);
        // The 11 is the one-letter timestamp plus the 10 counted per row. `line` must be at least
        // 11, or the unsigned subtraction wraps to a huge length; the smallest used here is 20,
        // giving nine letters.
        rows.records.push_back(record(i + 1, "t", std::string(line - 11, 'm')));
    }
    return rows;
}

// Starts no thread: keeps each body so the test runs it when it likes.
struct HeldWorkers {
    // Bodies stay here after they have run, so an index is the order of starts over the whole
    // test.
    std::vector<std::function<void()>> bodies;
    platform::SpawnThread spawn() {
        // The lambda holds a pointer to this object, which must outlive every call of it.
        return [this](std::string name,
                      std::function<void()> body) -> Result<WorkerHandle<void>, std::string> {
            EXPECT_EQ(name, "morvel-copy");
            bodies.push_back(std::move(body));
            // An empty handle counts as a successful start, so the copy stays pending until the
            // test runs the body.
            return WorkerHandle<void>();
        };
    }
};

TEST(CopyJob, DirectUpTo512RowsAnd128KiB) {
    struct Case {
        std::size_t rows;
        std::size_t bytes;
        bool direct;
    };
    // The first two cases stay near 10 KiB, so only the row count decides. The others stay under
    // 512 rows, where 256 * 512 = 131072 bytes is still direct and one byte more is not.
    const Case cases[] = {
        {512, 512 * 20, true}, {513, 513 * 20, false}, {256, 131072, true},
        {256, 131073, false},  {300, 131073, false},   {1, 131072, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << " rows, " << c.bytes << " bytes");
        const RowsToCopy rows = rows_of(c.rows, c.bytes);
        EXPECT_EQ(copies_directly(rows), c.direct);

        HeldWorkers workers;
        RowCopy copy;
        copy.spawn = workers.spawn();
        const CopyStart start = start_row_copy(copy, rows);
        EXPECT_EQ(start.clipboard_text.has_value(), c.direct);
        EXPECT_EQ(workers.bodies.size(), c.direct ? 0u : 1u);
        if (c.direct) {
            EXPECT_EQ(*start.clipboard_text, format_rows_for_copy(rows));
        } else {
            EXPECT_TRUE(copy_job_pending(*copy.cell));
            workers.bodies.front()();
            EXPECT_EQ(take_copy_outcome(*copy.cell).clipboard_text, format_rows_for_copy(rows));
            EXPECT_FALSE(take_copy_outcome(*copy.cell).clipboard_text);  // taken once
        }
    }
}

TEST(CopyJob, TheWorkerJoinsLinesInOrderWithoutAFinalLineFeed) {
    RowsToCopy rows;
    for (std::uint64_t id = 1; id <= 600; ++id)
        rows.records.push_back(record(id, "10:00:00.000", "line " + std::to_string(id)));
    rows.records.push_back(nullptr);
    rows.records.push_back(record(601, "unknown", "boom", LogLevel::Error));
    HeldWorkers workers;
    RowCopy copy;
    copy.spawn = workers.spawn();
    start_row_copy(copy, rows);
    ASSERT_EQ(workers.bodies.size(), 1u);
    workers.bodies.front()();
    const std::string text = *take_copy_outcome(*copy.cell).clipboard_text;
    // Two lines of 27 characters and one line feed make 55.
    EXPECT_EQ(text.substr(0, 55), "[10:00:00.000] [INF] line 1\n[10:00:00.000] [INF] line 2");
    // 29 + 1 + 20 = 50 characters, and ending on "boom" shows that no line feed follows the last
    // row.
    EXPECT_EQ(text.substr(text.size() - 50), "[10:00:00.000] [INF] line 600\n[unknown] [ERR] boom");
}

TEST(CopyJob, ANewerCopyAbandonsTheOlderWorker) {
    HeldWorkers workers;
    RowCopy copy;
    copy.spawn = workers.spawn();
    // Both exceed 512 rows and so need a worker; the different row counts keep the two texts
    // apart.
    RowsToCopy first = rows_of(600, 600 * 30);
    RowsToCopy second = rows_of(700, 700 * 30);
    start_row_copy(copy, first);
    start_row_copy(copy, second);
    ASSERT_EQ(workers.bodies.size(), 2u);

    // The second finishes first, then the first: only the second text is delivered.
    workers.bodies[1]();
    workers.bodies[0]();
    EXPECT_EQ(take_copy_outcome(*copy.cell).clipboard_text, format_rows_for_copy(second));

    // In the other order the first finds its job abandoned and delivers nothing.
    start_row_copy(copy, first);
    start_row_copy(copy, second);
    // Bodies 0 and 1 have already run above, so this round's workers are 2 and 3.
    workers.bodies[2]();
    EXPECT_TRUE(copy_job_pending(*copy.cell));
    EXPECT_FALSE(take_copy_outcome(*copy.cell).clipboard_text);
    workers.bodies[3]();
    EXPECT_EQ(take_copy_outcome(*copy.cell).clipboard_text, format_rows_for_copy(second));

    // A direct copy removes the entry: the pending worker's text is dropped.
    start_row_copy(copy, first);
    // Two rows of 20 bytes are joined at once and add no body, so body 4 belongs to the copy
    // started just before.
    const CopyStart direct = start_row_copy(copy, rows_of(2, 40));
    EXPECT_TRUE(direct.clipboard_text);
    workers.bodies[4]();
    EXPECT_FALSE(copy_job_pending(*copy.cell));
    EXPECT_FALSE(take_copy_outcome(*copy.cell).clipboard_text);
}

TEST(CopyJob, AWorkerThatCannotStartIsAFailureTakenOnce) {
    RowCopy copy;
    copy.spawn = [](std::string, std::function<void()>) -> Result<WorkerHandle<void>, std::string> {
        return err(std::string("Resource temporarily unavailable"));
    };
    const CopyStart start = start_row_copy(copy, rows_of(513, 513 * 20));
    EXPECT_FALSE(start.clipboard_text);
    EXPECT_TRUE(start.repaint_now);
    CopyOutcome outcome = take_copy_outcome(*copy.cell);
    EXPECT_EQ(outcome.failure, "Resource temporarily unavailable");
    EXPECT_FALSE(outcome.clipboard_text);
    EXPECT_FALSE(take_copy_outcome(*copy.cell).failure);
}

TEST(CopyJob, ARealWorkerDeliversItsText) {
    RowCopy copy;  // the real "morvel-copy" thread
    const RowsToCopy rows = rows_of(2000, 2000 * 40);
    start_row_copy(copy, rows);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::optional<std::string> text;
    // Taking empties the cell, so the loop must stop at the first text or the next pass would
    // overwrite it with nothing. On a timeout `text` stays empty and the comparison below fails.
    while (!text && std::chrono::steady_clock::now() < deadline) {
        text = take_copy_outcome(*copy.cell).clipboard_text;
        std::this_thread::yield();
    }
    EXPECT_EQ(text, format_rows_for_copy(rows));
}

}  // namespace
}  // namespace morvel
