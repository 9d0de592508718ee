#include "domain/journal/journal_writer.hpp"

#include <array>
#include <limits>

#include "support/hex.hpp"

namespace morvel {

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr int kIdentityAttempts = 16;

constexpr const char* kQuotaOutOfRange = "file quota must be between 127 bytes and 64 MiB";
constexpr const char* kDirectoryIsLink = "journal directory must not be a symlink or reparse point";
constexpr const char* kNoFreshIdentity = "could not allocate a fresh journal identity";
constexpr const char* kEmptyIdentity = "random journal identity was empty";
constexpr const char* kInvalidOpen = "invalid identity, epoch or file quota";
constexpr const char* kBlockSize = "raw blocks must contain 1..=4096 bytes";
constexpr const char* kSequenceExhausted = "block sequence exhausted";
constexpr const char* kOffsetExhausted = "raw byte offset exhausted";

// A write through the hashing file: every byte written also goes into the SHA-256 state.
Result<void, JournalFault> write_hashed(JournalWriterCore& core,
                                        std::span<const std::uint8_t> bytes) {
    auto written = core.file.write_all(bytes);
    if (!written) {
        return err(JournalFault::io(written.error()));
    }
    core.written.update(bytes);
    return {};
}

// Claims the sidecar or the journal: a lock held elsewhere means another capture or
// recovery owns the journal.
Result<void, JournalFault> lock_exclusively(platform::File& file) {
    if (auto locked = file.try_lock(platform::LockKind::Exclusive); !locked) {
        return err(JournalFault::lock_refused(locked.error()));
    }
    return {};
}

Result<RawJournalWriter, JournalFault> create_journal_files(const std::filesystem::path& directory,
                                                            std::uint64_t quota,
                                                            const SharedJournalStatus& status,
                                                            const JournalWriterSystem& system) {
    if (quota < kJournalMinQuota || quota > kJournalMaxQuota) {
        return err(JournalFault::invalid_operation(kQuotaOutOfRange));
    }
    if (auto made = platform::create_directory_with_parents(directory); !made) {
        return err(JournalFault::io(made.error()));
    }
    auto attributes = platform::read_path_attributes(directory);
    if (!attributes) {
        return err(JournalFault::io(attributes.error()));
    }
    if (attributes->kind != platform::PathKind::Directory) {
        return err(JournalFault::invalid_operation(kDirectoryIsLink));
    }

    for (int attempt = 0; attempt < kIdentityAttempts; ++attempt) {
        std::array<std::uint8_t, 32> random{};
        if (auto filled = system.random(random); !filled) {
            return err(JournalFault::io(filled.error()));
        }
        JournalIdentity identity;
        std::copy(random.begin(), random.begin() + 16, identity.recording.begin());
        std::copy(random.begin() + 16, random.end(), identity.stream.begin());
        if (journal_id_is_zero(identity.recording) || journal_id_is_zero(identity.stream)) {
            return err(JournalFault::invalid_operation(kEmptyIdentity));
        }

        std::string name = journal_file_name(identity);
        std::filesystem::path journal_path = directory / name;
        std::filesystem::path lock_path = directory / journal_lock_file_name(name);

        auto sidecar = platform::create_new_file(lock_path);
        if (!sidecar) {
            if (sidecar.error().kind == platform::SystemErrorKind::AlreadyExists) {
                continue;
            }
            return err(JournalFault::io(sidecar.error()));
        }
        if (auto locked = lock_exclusively(*sidecar); !locked) {
            return err(locked.error());
        }

        auto journal = platform::create_new_file(journal_path);
        if (!journal) {
            // The sidecar was made for this journal alone: take it away again, while it is
            // still locked, rather than leave a claim on a name that is not ours.
            (void)platform::remove_file(lock_path);
            if (journal.error().kind == platform::SystemErrorKind::AlreadyExists) {
                continue;
            }
            return err(JournalFault::io(journal.error()));
        }
        if (auto locked = lock_exclusively(*journal); !locked) {
            return err(locked.error());
        }

        auto core = open_journal_writer(std::move(*journal), identity, quota, system.flush);
        if (!core) {
            return err(core.error());
        }
        // The new names must survive a crash as well as the bytes under them.
        if (auto synced = platform::sync_directory(directory); !synced) {
            return err(JournalFault::io(synced.error()));
        }
        return RawJournalWriter(std::move(*core), journal_path, std::move(*sidecar), status);
    }
    return err(JournalFault::invalid_operation(kNoFreshIdentity));
}

// Publishes a fault: its sentence becomes the status's failure text.
std::string publish_fault(JournalStatus& status, const JournalFault& fault) {
    std::string text = journal_fault_text(fault);
    record_journal_failure(status, text);
    return text;
}

Result<void, JournalFault> append_block(JournalWriterCore& core, std::span<const std::uint8_t> data,
                                        std::uint64_t receive_time) {
    if (core.closed) {
        return err(JournalFault::closed_or_faulted());
    }
    const std::uint64_t n = data.size();
    if (n == 0 || n > kJournalMaxBlockData) {
        return err(JournalFault::invalid_operation(kBlockSize));
    }
    if (core.position.blocks == kU64Max) {
        return err(JournalFault::invalid_operation(kSequenceExhausted));
    }
    if (core.position.bytes > kU64Max - n) {
        return err(JournalFault::invalid_operation(kOffsetExhausted));
    }
    std::vector<std::uint8_t> payload =
        encode_raw_block_payload(core.position.blocks + 1, core.position.bytes, receive_time, data);
    if (auto written = write_journal_frame(core, payload, kJournalBlockReserve); !written) {
        return err(written.error());
    }
    core.running_checksum = advance_running_checksum(core.running_checksum, payload);
    core.position = Position{core.position.blocks + 1, core.position.bytes + n};
    if (auto flushed = write_journal_checkpoint(core); !flushed) {
        return err(flushed.error());
    }
    return {};
}

Result<void, JournalFault> write_final_marker(JournalWriterCore& core, bool clean) {
    if (core.closed) {
        return err(JournalFault::closed_or_faulted());
    }
    auto payload = encode_final_marker_payload(core.position, core.running_checksum, clean);
    if (auto written = write_journal_frame(core, payload, 0); !written) {
        return err(written.error());
    }
    core.closed = true;  // no frame may follow the final marker
    if (auto flushed = flush_journal_file(core, core.position); !flushed) {
        return err(flushed.error());
    }
    core.proof.final_clean = clean;
    return {};
}

}  // namespace

Result<RawJournalWriter, std::string> create_raw_journal(const std::filesystem::path& directory,
                                                         std::uint64_t quota,
                                                         SharedJournalStatus status,
                                                         JournalWriterSystem system) {
    auto writer = create_journal_files(directory, quota, status, system);
    if (!writer) {
        return err(publish_fault(*status, writer.error()));
    }
    const JournalWriterCore& core = writer->core();
    status->with_lock([&](JournalStatusFields& f) {
        f.journal_path = writer->path();
        f.identity = core.identity;
        f.proof = core.proof;
        f.recording_text = encode_hex_lower(core.identity.recording);
    });
    return std::move(*writer);
}

Result<JournalWriterCore, JournalFault> open_journal_writer(platform::File file,
                                                            const JournalIdentity& identity,
                                                            std::uint64_t quota,
                                                            JournalFlush flush) {
    if (quota < kJournalMinQuota || journal_id_is_zero(identity.recording) ||
        journal_id_is_zero(identity.stream)) {
        return err(JournalFault::invalid_operation(kInvalidOpen));
    }
    JournalWriterCore core;
    core.file = std::move(file);
    core.flush = std::move(flush);
    core.identity = identity;
    core.quota = quota;
    auto header = encode_journal_header(identity);
    if (auto written = write_hashed(core, header); !written) {
        return err(written.error());
    }
    core.file_offset = kJournalHeaderBytes;
    if (auto flushed = write_journal_checkpoint(core); !flushed) {
        return err(flushed.error());
    }
    return core;
}

Result<void, std::string> append_raw_block(RawJournalWriter& writer,
                                           std::span<const std::uint8_t> data,
                                           std::uint64_t receive_time) {
    JournalStatus& status = *writer.status();
    status.with_lock([&](JournalStatusFields& f) {
        f.received_bytes += data.size();
        f.pending_raw_bytes.assign(data.begin(), data.end());
    });
    JournalWriterCore& core = writer.core();
    if (auto appended = append_block(core, data, receive_time); !appended) {
        return err(publish_fault(status, appended.error()));
    }
    status.with_lock([&](JournalStatusFields& f) {
        f.committed_position = core.durable_position;
        f.proof = core.proof;
        f.pending_raw_bytes.clear();
    });
    return {};
}

Result<void, std::string> finish_raw_journal(RawJournalWriter& writer, bool clean) {
    JournalStatus& status = *writer.status();
    if (auto recorded = snapshot_journal_status(status).failure_text) {
        return err(*recorded);
    }
    JournalWriterCore& core = writer.core();
    if (auto finished = write_final_marker(core, clean); !finished) {
        return err(publish_fault(status, finished.error()));
    }
    status.with_lock([&](JournalStatusFields& f) {
        f.committed_position = core.durable_position;
        f.proof = core.proof;
        f.finalized = true;
        f.final_status = clean ? kJournalFinalClean : kJournalFinalInterrupted;
        if (f.sharing_request && !f.sharing_request->final_position) {
            f.sharing_request->final_position = core.durable_position;
        }
    });
    return {};
}

Result<Position, JournalFault> write_journal_checkpoint(JournalWriterCore& core) {
    if (core.closed) {
        return err(JournalFault::closed_or_faulted());
    }
    if (core.last_checkpoint != core.position) {
        auto payload = encode_checkpoint_payload(core.position, core.running_checksum);
        if (auto written = write_journal_frame(core, payload, kJournalCheckpointReserve);
            !written) {
            return err(written.error());
        }
        core.last_checkpoint = core.position;
    }
    return flush_journal_file(core, core.position);
}

Result<Position, JournalFault> flush_journal_file(JournalWriterCore& core, Position position) {
    if (auto flushed = core.flush(core.file); !flushed) {
        core.closed = true;
        return err(JournalFault::io(flushed.error()));
    }
    core.durable_position = position;
    core.proof = JournalProof{position, core.file_offset, core.written.digest(), std::nullopt};
    return position;
}

Result<void, JournalFault> write_journal_frame(JournalWriterCore& core,
                                               std::span<const std::uint8_t> payload,
                                               std::uint64_t reserve) {
    if (!journal_frame_fits(core.file_offset, payload.size(), reserve, core.quota)) {
        return err(JournalFault::quota_reached(core.quota));
    }
    const std::uint64_t frame = payload.size() + kJournalFrameOverhead;
    // Length, checksum and payload go out in that order, handed to the system as one write.
    auto head = encode_frame_head(payload);
    std::uint8_t buffer[kJournalFrameOverhead + kJournalMaxPayload];
    std::span<const std::uint8_t> bytes;
    std::vector<std::uint8_t> large;
    if (payload.size() <= kJournalMaxPayload) {
        std::copy(head.begin(), head.end(), buffer);
        std::copy(payload.begin(), payload.end(), buffer + kJournalFrameOverhead);
        bytes = std::span<const std::uint8_t>(buffer, frame);
    } else {
        large.assign(head.begin(), head.end());
        large.insert(large.end(), payload.begin(), payload.end());
        bytes = large;
    }
    if (auto written = write_hashed(core, bytes); !written) {
        core.closed = true;
        return written;
    }
    core.file_offset += frame;
    return {};
}

}  // namespace morvel
