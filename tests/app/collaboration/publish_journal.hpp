// A capture journal written by the real journal writer for the publishing tests: its blocks
// as the readers give them back, its identity and the snapshot of its status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/local_publication/publish_target.hpp"
#include "domain/journal/journal_status.hpp"
#include "domain/journal/journal_writer.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"

namespace morvel::testing {

struct WrittenJournal {
    std::filesystem::path path;
    JournalIdentity identity;
    JournalSnapshot snapshot;
    std::vector<RawBlock> blocks;

    std::string recording_hex() const { return encode_hex_lower(identity.recording); }
    std::string stream_hex() const { return encode_hex_lower(identity.stream); }
    // The SHA-256 of the data bytes of blocks [from, to), in lower-case hex.
    std::string data_sha256(std::size_t from, std::size_t to) const {
        Sha256 digest;
        for (std::size_t i = from; i < to; ++i)
            digest.update(blocks[i].data);
        return encode_hex_lower(digest.digest());
    }
};

// Block i holds `sizes[i]` bytes of a pattern that differs from block to block. `finish`
// writes the final marker (clean or not); without it the capture has not terminated.
inline WrittenJournal write_journal(const std::filesystem::path& folder,
                                    const std::vector<std::size_t>& sizes, bool finish = true,
                                    bool clean = true) {
    auto status = make_journal_status();
    auto writer = create_raw_journal(folder, kJournalMaxQuota, status);
    if (!writer)
        throw std::runtime_error("the journal could not be created");
    WrittenJournal out;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::vector<std::uint8_t> data(sizes[i]);
        for (std::size_t k = 0; k < data.size(); ++k)
            data[k] = static_cast<std::uint8_t>(i * 31 + k * 7);
        const std::uint64_t time = 1'700'000'000'000'000 + i * 1000;
        if (!append_raw_block(writer.value(), data, time))
            throw std::runtime_error("a block could not be appended");
        out.blocks.push_back(RawBlock{data, i + 1, offset, time});
        offset += data.size();
    }
    if (finish && !finish_raw_journal(writer.value(), clean))
        throw std::runtime_error("the journal could not be finished");
    out.path = writer.value().path();
    out.snapshot = snapshot_journal_status(*status);
    out.identity = *out.snapshot.identity;
    return out;
}

// The target that publishes the whole of `j` into `project` of `organization`.
inline PublishTarget publish_target_of(const WrittenJournal& j, const std::string& project,
                                       const std::string& organization) {
    PublishTarget t;
    t.project = project;
    t.organization = organization;
    t.can_publish = true;
    t.recording = j.recording_hex();
    t.stream = j.stream_hex();
    t.title = "Bench rig · port 3";
    t.epoch = j.identity.epoch;
    t.first_sequence = 1;
    t.first_offset = 0;
    return t;
}

}  // namespace morvel::testing
