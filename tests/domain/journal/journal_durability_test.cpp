// The journal writer against power losses: a disk that keeps only what was flushed (and, when
// asked, part of the write after the last flush) must give back exactly the blocks the
// writer had reported durable at the moment the power went, never fewer and never more.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "domain/journal/journal_reader.hpp"
#include "domain/journal/journal_writer.hpp"
#include "platform/power_loss_file_layer.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using testing::PowerLossDisk;
using testing::TempFolder;
using Bytes = std::vector<std::uint8_t>;

// What a reader finds on a disk image: the blocks up to the last checkpoint or final
// marker, the only ones a reader may take as committed.
struct Recovered {
    Position committed;
    std::vector<Bytes> blocks;
};

Recovered recover(const Bytes& image) {
    Recovered out;
    auto reader = read_journal_header_from(std::make_unique<platform::MemoryByteSource>(image));
    if (!reader) {
        return out;  // the header never reached the disk: nothing is committed
    }
    std::vector<Bytes> read;
    for (;;) {
        auto block = read_journal_frame(*reader);
        if (!block || !*block) {
            break;
        }
        read.push_back((*block)->data);
    }
    out.committed = reader->last_checkpoint().value_or(Position{});
    read.resize(std::min<std::size_t>(read.size(), out.committed.blocks));
    out.blocks = std::move(read);
    return out;
}

Bytes chunk(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(seed + 7 * i);
    }
    return b;
}

TEST(JournalDurability, APowerLossAnywhereKeepsExactlyTheReportedDurableBlocks) {
    TempFolder dir;
    PowerLossDisk disk;
    platform::OsSeam os;
    os.files = disk.layer();
    auto status = make_journal_status();

    // After each step: how many disk events had happened and what the writer then reported
    // as durable.
    struct Claim {
        std::size_t events;
        Position durable;
    };
    std::vector<Claim> claims;
    auto claim = [&] {
        claims.push_back({disk.event_count(), snapshot_journal_status(*status).committed_position});
    };

    auto created = create_raw_journal(dir.path(), kJournalMaxQuota, status, os);
    ASSERT_TRUE(created.ok()) << format_journal_fault(created.error());
    RawJournalWriter writer = std::move(*created);
    claim();
    std::vector<Bytes> chunks;
    for (std::size_t i = 0; i < 10; ++i) {
        chunks.push_back(chunk(i % 3 == 0 ? 4096 : 1 + 37 * i, static_cast<std::uint8_t>(i)));
        ASSERT_TRUE(append_raw_block(writer, chunks.back(), 1000 + i).ok());
        claim();
    }
    ASSERT_TRUE(finish_raw_journal(writer, true).ok());
    claim();
    ASSERT_EQ(claims.back().durable, (Position{10, snapshot_journal_status(*status).received_bytes}));

    for (std::size_t events = 0; events <= disk.event_count(); ++events) {
        // The claim standing when the power went.
        Position claimed;
        for (const Claim& c : claims) {
            if (c.events <= events) {
                claimed = c.durable;
            }
        }
        const std::size_t unflushed = disk.unflushed_bytes(events);
        std::vector<std::size_t> tears = {0};
        if (unflushed > 1) {
            tears.insert(tears.end(), {1, unflushed / 2, unflushed - 1});
        }
        for (std::size_t torn : tears) {
            SCOPED_TRACE(::testing::Message() << "after " << events << " events, " << torn
                                              << " unflushed bytes kept");
            Recovered r = recover(disk.image_after(events, torn));
            EXPECT_EQ(r.committed, claimed);
            ASSERT_LE(r.blocks.size(), chunks.size());
            for (std::size_t b = 0; b < r.blocks.size(); ++b) {
                EXPECT_EQ(r.blocks[b], chunks[b]) << "block " << b;
            }
        }
    }
}

}  // namespace
}  // namespace morvel
