// Sample journals for reader tests: well-formed bytes built field by field, with the file
// offset where every frame starts and the raw blocks in order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "domain/journal/expected_journal.hpp"
#include "domain/journal/raw_journal_format.hpp"

namespace morvel::testing {

inline Bytes sample_id(std::uint8_t first) {
    Bytes b(16);
    for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<std::uint8_t>(first + i);
    }
    return b;
}

inline JournalIdentity sample_identity(std::uint64_t epoch = 0) {
    JournalIdentity id;
    Bytes r = sample_id(0x10), s = sample_id(0xA0);
    std::copy(r.begin(), r.end(), id.recording.begin());
    std::copy(s.begin(), s.end(), id.stream.begin());
    id.epoch = epoch;
    return id;
}

// A journal being built, remembering where each frame starts and what blocks it holds.
struct SampleJournal {
    ExpectedJournal journal{sample_id(0x10), sample_id(0xA0)};
    std::vector<std::uint64_t> frame_starts;  // one per frame, in order
    std::vector<bool> frame_is_block;
    std::vector<RawBlock> blocks;

    explicit SampleJournal(std::uint64_t epoch = 0)
        : journal(sample_id(0x10), sample_id(0xA0), epoch) {}

    SampleJournal& checkpoint() {
        start(false);
        journal.checkpoint();
        return *this;
    }
    SampleJournal& block(const std::string& text, std::uint64_t time = 1000) {
        start(true);
        Bytes data = text_bytes(text);
        blocks.push_back(RawBlock{data, journal.blocks + 1, journal.raw_bytes, time});
        journal.block(data, time);
        return *this;
    }
    SampleJournal& final_marker(bool clean) {
        start(false);
        journal.final_marker(clean);
        return *this;
    }
    const Bytes& bytes() const { return journal.bytes; }

    // The blocks whose frames end at or before `offset`.
    std::vector<RawBlock> blocks_before(std::uint64_t offset) const {
        std::vector<RawBlock> out;
        std::size_t b = 0;
        for (std::size_t f = 0; f < frame_starts.size(); ++f) {
            std::uint64_t end =
                f + 1 < frame_starts.size() ? frame_starts[f + 1] : journal.bytes.size();
            if (frame_is_block[f]) {
                if (end <= offset) {
                    out.push_back(blocks[b]);
                }
                ++b;
            }
        }
        return out;
    }
    // The start of the frame that holds `offset`.
    std::uint64_t frame_start_of(std::uint64_t offset) const {
        std::uint64_t start = kJournalHeaderBytes;
        for (std::uint64_t s : frame_starts) {
            if (s <= offset) {
                start = s;
            }
        }
        return start;
    }

  private:
    void start(bool is_block) {
        frame_starts.push_back(journal.bytes.size());
        frame_is_block.push_back(is_block);
    }
};

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace morvel::testing
