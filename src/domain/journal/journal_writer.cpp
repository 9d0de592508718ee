/*
 * Creates a journal with its locked sidecar, appends received chunks to it as frames and ends it
 * with a final marker. create_raw_journal comes first, append_raw_block then takes each chunk, and
 * finish_raw_journal comes last. Below them the frame functions share one JournalFrameWriter: a
 * write advances the offset and the hash, and a flush turns the current position into the durable
 * position and the proof, which are then copied into JournalStatus. A failed write or flush sets
 * `closed`, so no later frame can follow one that may be incomplete.
 */
#include "domain/journal/journal_writer.hpp"

#include <array>
#include <limits>
#include <vector>

#include "domain/journal/journal_frame_rules.hpp"
#include "support/hex.hpp"
#include "support/text_helpers.hpp"

namespace morvel {

namespace {

constexpr std::uint64_t kWriterU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr int kIdentityAttempts = 16;

constexpr const char* kQuotaOutOfRange = "file quota must be between 127 bytes and 64 MiB";
constexpr const char* kDirectoryIsLink = "journal directory must not be a symlink or reparse point";
constexpr const char* kNoFreshIdentity = "could not allocate a fresh journal identity";
constexpr const char* kEmptyIdentity = "random journal identity was empty";
constexpr const char* kInvalidOpen = "invalid identity, epoch or file quota";
constexpr const char* kBlockSize = "raw blocks must contain 1..=4096 bytes";
constexpr const char* kSequenceExhausted = "block sequence exhausted";
constexpr const char* kOffsetExhausted = "raw byte offset exhausted";

// Claims the sidecar or the journal: a lock held elsewhere means another capture or
// recovery owns the journal.
Result<void, JournalFault> lock_exclusively(platform::File& file) {
    if (auto locked = file.try_lock(platform::LockKind::Exclusive); !locked) {
        return err(JournalFault::lock_refused(locked.error()));
    }
    return {};
}

// Returns a writer only once the header, the first checkpoint and the new directory entries have
// been flushed. Failures after the journal file exists go through `abandon`; a failure before that
// has at most the sidecar to remove. The status is only handed on to the writer here: publishing
// the result or the fault is left to create_raw_journal.
Result<RawJournalWriter, JournalFault> create_journal_files(const std::filesystem::path& directory,
                                                            std::uint64_t quota,
                                                            const SharedJournalStatus& status,
                                                            const platform::OsSeam& os) {
    // Checked before anything touches the disk, so a refused quota creates no directory.
    if (quota < kJournalMinQuota || quota > kJournalMaxQuota) {
        return err(JournalFault::invalid_operation(kQuotaOutOfRange));
    }
    if (auto made = platform::create_directory_durably(directory); !made) {
        return err(JournalFault::io(made.error()));
    }
    auto attributes = platform::read_path_attributes(directory);
    if (!attributes) {
        return err(JournalFault::io(attributes.error()));
    }
    if (attributes->kind != platform::PathKind::Directory) {
        return err(JournalFault::invalid_operation(kDirectoryIsLink));
    }
    remove_empty_journal_claims(directory);

    // Only a name that is already taken leads to another attempt with a new identity; other
    // failures return at once.
    for (int attempt = 0; attempt < kIdentityAttempts; ++attempt) {
        std::array<std::uint8_t, 32> random{};
        if (auto filled = os.random(random); !filled) {
            return err(JournalFault::io(filled.error()));
        }
        JournalIdentity identity;
        // One draw supplies both ids: bytes 0 to 15 become the recording id and bytes 16 to 31 the
        // stream id.
        std::copy(random.begin(), random.begin() + 16, identity.recording.begin());
        std::copy(random.begin() + 16, random.end(), identity.stream.begin());
        // open_journal_writer refuses a zero id as well, but at this point there are no files to
        // take away again.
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
            sidecar->close();
            (void)platform::remove_file(lock_path);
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
        // A journal that could not be made whole (a full disk, a failing flush) holds no
        // byte of the capture: both names go again, the journal first and its claim last,
        // while both are still locked, so no empty journal or stale claim stays behind.
        auto file = std::make_unique<platform::File>(std::move(*journal));
        auto abandon = [&](JournalFault fault) -> Result<RawJournalWriter, JournalFault> {
            (void)platform::remove_file(journal_path);
            file.reset();
            (void)platform::remove_file(lock_path);
            return err(std::move(fault));
        };
        if (auto locked = lock_exclusively(*file); !locked) {
            return abandon(locked.error());
        }
        // The frame writer keeps a plain pointer to this file. That is why the file sits behind a
        // unique_ptr: moving the RawJournalWriter moves the ownership and leaves the File at its
        // address.
        auto frames = open_journal_writer(*file, identity, quota, os.files);
        if (!frames) {
            return abandon(frames.error());
        }
        // open_journal_writer has just written the checkpoint at (0, 0), so none is due and this
        // call only flushes. The flush also builds the first proof, which create_raw_journal
        // publishes.
        if (auto flushed = write_journal_checkpoint(*frames); !flushed) {
            return abandon(flushed.error());
        }
        // The new names must survive a crash as well as the bytes under them.
        if (auto synced = platform::sync_directory(directory); !synced) {
            return abandon(JournalFault::io(synced.error()));
        }
        return RawJournalWriter(std::move(file), std::move(*frames), journal_path,
                                std::move(*sidecar), status);
    }
    return err(JournalFault::invalid_operation(kNoFreshIdentity));
}

// "Morvel-" + 64 lower-case hexadecimal digits + "-0.mvlraw": the name of a capture journal.
bool is_capture_journal_name(const std::string& name) {
    constexpr std::size_t kHexDigits = 64;
    const std::string prefix = "Morvel-";
    const std::string suffix = "-0.mvlraw";
    // The exact length is 7 + 64 + 9 = 80 characters. With it fixed, prefix and suffix cannot
    // overlap, and the substr below covers precisely the digits.
    if (name.size() != prefix.size() + kHexDigits + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix)) {
        return false;
    }
    return decode_hex_lower(std::string_view(name).substr(prefix.size(), kHexDigits)).has_value();
}

// Whether the path names a regular file of no bytes (a link is not followed, and is not one).
bool is_empty_file(const std::filesystem::path& path) {
    // Attributes that cannot be read count as "not empty", so a file that cannot be inspected is
    // kept.
    auto attributes = platform::read_path_attributes(path);
    return attributes && attributes->kind == platform::PathKind::Regular && attributes->size == 0;
}

// Publishes a fault: its sentence becomes the status's failure text.
std::string publish_fault(JournalStatus& status, const JournalFault& fault) {
    // The caller gets the same sentence that the status now holds, so both reports of a fault
    // agree.
    std::string text = as_sentence(format_journal_fault(fault));
    record_journal_failure(status, text);
    return text;
}

}  // namespace

void remove_empty_journal_claims(const std::filesystem::path& directory) {
    std::error_code ec;
    // The error_code overloads make an unreadable directory, or a failing step through it, end the
    // loop instead of throwing.
    std::filesystem::directory_iterator it(directory, ec);
    bool removed = false;
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!is_capture_journal_name(name)) {
            continue;
        }
        const std::filesystem::path journal = it->path();
        const std::filesystem::path lock_path = directory / journal_lock_file_name(name);
        // A first look without the lock, which spares the sidecars of journals with content from
        // being opened and locked. Its answer may be out of date by the time the claim is held, so
        // the same test is repeated below.
        if (!is_empty_file(journal) || !is_empty_file(lock_path)) {
            continue;
        }
        // A capture that is creating this journal holds its claim: then it is left alone. The
        // claim is taken before the journal is looked at again, so a journal that a live
        // capture has begun to write is never taken for an empty one.
        auto sidecar = platform::open_file(lock_path, platform::FileAccess::ReadWrite);
        if (!sidecar || !sidecar->try_lock(platform::LockKind::Exclusive)) {
            continue;
        }
        if (!is_empty_file(journal) || !is_empty_file(lock_path)) {
            continue;
        }
        // The journal first and its claim last, while the claim is still held.
        if (platform::remove_file(journal)) {
            (void)platform::remove_file(lock_path);
            removed = true;
        }
    }
    // One sync after the loop covers every removal.
    if (removed) {
        (void)platform::sync_directory(directory);
    }
}

Result<void, JournalFault> HashingSink::write(std::span<const std::uint8_t> bytes) {
    // This `written` is the result of the file write and goes out of scope with the if; after it
    // the name means the member hash again.
    if (auto written = files.write(*file, bytes); !written) {
        return err(JournalFault::io(written.error()));
    }
    written.update(bytes);
    return {};
}

Result<void, JournalFault> HashingSink::flush() {
    if (auto flushed = files.flush(*file); !flushed) {
        return err(JournalFault::io(flushed.error()));
    }
    return {};
}

Result<JournalFrameWriter, JournalFault> open_journal_writer(platform::File& file,
                                                             const JournalIdentity& identity,
                                                             std::uint64_t quota,
                                                             platform::FileLayer files) {
    // Only the lower quota limit is tested here; the upper one is tested in create_journal_files.
    if (quota < kJournalMinQuota || journal_id_is_zero(identity.recording) ||
        journal_id_is_zero(identity.stream)) {
        return err(JournalFault::invalid_operation(kInvalidOpen));
    }
    JournalFrameWriter writer;
    writer.sink = HashingSink{&file, std::move(files), {}};
    writer.identity = identity;
    writer.quota = quota;
    if (auto written = writer.sink.write(encode_journal_header(identity)); !written) {
        writer.closed = true;
        return err(written.error());
    }
    // Set by hand because the header is not a frame: it goes straight to the sink, past
    // write_journal_frame, which does the counting for frames. The first frame's quota test
    // already needs this offset.
    writer.file_offset = kJournalHeaderBytes;
    auto checkpoint = encode_checkpoint_payload(writer.position, writer.running_checksum);
    if (auto written = write_journal_frame(writer, checkpoint, kJournalCheckpointReserve);
        !written) {
        return err(written.error());
    }
    writer.last_checkpoint = writer.position;
    return writer;
}

Result<void, JournalFault> write_journal_frame(JournalFrameWriter& writer,
                                               std::span<const std::uint8_t> payload,
                                               std::uint64_t reserve) {
    if (writer.closed) {
        return err(JournalFault::closed_or_faulted());
    }
    // With a quota of 1000, an offset of 700 and a frame of 100 bytes in all, a reserve of 150
    // fits (950) and a reserve of 250 does not (1050). A refusal leaves `closed` unset, since
    // nothing was written: a frame with a smaller reserve, such as the final marker, may still
    // follow.
    if (!journal_frame_fits(writer.file_offset, payload.size(), reserve, writer.quota)) {
        return err(JournalFault::quota_reached(writer.quota));
    }
    const std::uint64_t frame = payload.size() + kJournalFrameOverhead;
    // Length, checksum and payload go out in that order, handed to the system as one write.
    auto head = encode_frame_head(payload);
    std::uint8_t buffer[kJournalFrameOverhead + kJournalMaxPayload];
    std::span<const std::uint8_t> bytes;
    std::vector<std::uint8_t> large;
    // `buffer` has room for the overhead and kJournalMaxPayload bytes, no more; a longer payload
    // would run past its end and is put together in the vector instead.
    if (payload.size() <= kJournalMaxPayload) {
        std::copy(head.begin(), head.end(), buffer);
        std::copy(payload.begin(), payload.end(), buffer + kJournalFrameOverhead);
        bytes = std::span<const std::uint8_t>(buffer, frame);
    } else {
        large.assign(head.begin(), head.end());
        large.insert(large.end(), payload.begin(), payload.end());
        bytes = large;
    }
    if (auto written = writer.sink.write(bytes); !written) {
        // Part of the frame may have reached the file, so `file_offset` no longer tells where the
        // next frame would start.
        writer.closed = true;
        return written;
    }
    writer.file_offset += frame;
    return {};
}

Result<void, JournalFault> write_block_frame(JournalFrameWriter& writer,
                                             std::span<const std::uint8_t> data,
                                             std::uint64_t receive_time) {
    if (writer.closed) {
        return err(JournalFault::closed_or_faulted());
    }
    const std::uint64_t n = data.size();
    // This and the two limits below are tested before anything is written, so a refused chunk
    // leaves the counters as they were and the writer open.
    if (n == 0 || n > kJournalMaxBlockData) {
        return err(JournalFault::invalid_operation(kBlockSize));
    }
    if (writer.position.blocks == kWriterU64Max) {
        return err(JournalFault::invalid_operation(kSequenceExhausted));
    }
    // Compared by subtraction because the sum itself could wrap. For a chunk of 10 bytes, a
    // position of max - 10 is accepted and ends exactly at max, while max - 9 is refused.
    if (writer.position.bytes > kWriterU64Max - n) {
        return err(JournalFault::invalid_operation(kOffsetExhausted));
    }
    // Block numbers start at 1 and the offset is where the chunk begins: a first chunk of 100
    // bytes is block 1 at offset 0, and the next one is block 2 at offset 100.
    std::vector<std::uint8_t> payload = encode_raw_block_payload(
        writer.position.blocks + 1, writer.position.bytes, receive_time, data);
    if (auto written = write_journal_frame(writer, payload, kJournalBlockReserve); !written) {
        return err(written.error());
    }
    // Checksum and position move together, and only after the frame is written, so after a failure
    // both still describe the last complete block. The next checkpoint or final marker carries the
    // two as a pair.
    writer.running_checksum = advance_running_checksum(writer.running_checksum, payload);
    writer.position = Position{writer.position.blocks + 1, writer.position.bytes + n};
    return {};
}

Result<Position, JournalFault> write_journal_checkpoint(JournalFrameWriter& writer) {
    if (writer.closed) {
        return err(JournalFault::closed_or_faulted());
    }
    // An empty `last_checkpoint` differs from every position, so a writer without a checkpoint
    // always has one due. When the position has not moved since the last one, the call only
    // flushes.
    if (writer.last_checkpoint != writer.position) {
        auto payload = encode_checkpoint_payload(writer.position, writer.running_checksum);
        if (auto written = write_journal_frame(writer, payload, kJournalCheckpointReserve);
            !written) {
            return err(written.error());
        }
        writer.last_checkpoint = writer.position;
    }
    return flush_journal_file(writer, writer.position);
}

Result<Position, JournalFault> flush_journal_file(JournalFrameWriter& writer, Position position) {
    if (auto flushed = writer.sink.flush(); !flushed) {
        writer.closed = true;
        return err(flushed.error());
    }
    writer.durable_position = position;
    // The proof ties the position to the file's length and to the hash of everything written up to
    // it, so `position` must be the writer's current one. Each flush builds the proof anew, with
    // its last field empty.
    writer.proof =
        JournalProof{position, writer.file_offset, writer.sink.written.digest(), std::nullopt};
    return position;
}

Result<void, JournalFault> write_final_marker_frame(JournalFrameWriter& writer, bool clean) {
    if (writer.closed) {
        return err(JournalFault::closed_or_faulted());
    }
    auto payload = encode_final_marker_payload(writer.position, writer.running_checksum, clean);
    // The reserve is 0 because nothing comes after the marker: it may use the room that the
    // reserves of earlier frames kept free.
    if (auto written = write_journal_frame(writer, payload, 0); !written) {
        return err(written.error());
    }
    writer.closed = true;  // no frame may follow the final marker
    return {};
}

Result<RawJournalWriter, JournalFault> create_raw_journal(const std::filesystem::path& directory,
                                                          std::uint64_t quota,
                                                          SharedJournalStatus status,
                                                          const platform::OsSeam& os) {
    auto writer = create_journal_files(directory, quota, status, os);
    if (!writer) {
        (void)publish_fault(*status, writer.error());
        return err(std::move(writer.error()));
    }
    const JournalFrameWriter& frames = writer->core();
    // Published only after creation has fully succeeded, in one step, so a reader that sees the
    // identity also sees the path and the proof. next_sharing_request_id refuses requests until
    // the identity is set.
    status->with_lock([&](JournalStatusFields& f) {
        f.journal_path = writer->path();
        f.identity = frames.identity;
        f.proof = frames.proof;
        f.recording_text = encode_hex_lower(frames.identity.recording);
    });
    return std::move(*writer);
}

Result<void, std::string> append_raw_block(RawJournalWriter& writer,
                                           std::span<const std::uint8_t> data,
                                           std::uint64_t receive_time) {
    JournalStatus& status = *writer.status();
    // The chunk is recorded before the first write, so whichever step fails, its bytes are already
    // held in the status. With 300 bytes committed and a chunk of 100, a reader now sees 400
    // received, 300 committed and 100 pending.
    status.with_lock([&](JournalStatusFields& f) {
        f.received_bytes += data.size();
        f.pending_raw_bytes.assign(data.begin(), data.end());
    });
    JournalFrameWriter& frames = writer.core();
    auto appended = write_block_frame(frames, data, receive_time);
    if (appended) {
        if (auto flushed = write_journal_checkpoint(frames); !flushed) {
            appended = err(std::move(flushed.error()));
        }
    }
    if (!appended) {
        // The pending bytes are left in place on purpose: acknowledge_storage_failure refuses
        // while they are there.
        return err(publish_fault(status, appended.error()));
    }
    // Done in one locked step, so no snapshot shows the chunk as both committed and pending. In
    // the example above, the status now reads 400 committed and none pending.
    status.with_lock([&](JournalStatusFields& f) {
        f.committed_position = frames.durable_position;
        f.proof = frames.proof;
        f.pending_raw_bytes.clear();
    });
    return {};
}

Result<void, std::string> finish_raw_journal(RawJournalWriter& writer, bool clean) {
    JournalStatus& status = *writer.status();
    // An acknowledged failure stops the finish as well, because its text stays in the status.
    if (auto recorded = snapshot_journal_status(status).failure_text) {
        return err(*recorded);
    }
    JournalFrameWriter& frames = writer.core();
    auto finished = write_final_marker_frame(frames, clean);
    if (finished) {
        // Flushed directly because the marker has just set `closed`, and write_journal_checkpoint
        // would refuse a closed writer.
        if (auto flushed = flush_journal_file(frames, frames.position); !flushed) {
            finished = err(std::move(flushed.error()));
        }
    }
    if (!finished) {
        return err(publish_fault(status, finished.error()));
    }
    // Must come after the flush, which replaces the whole proof and would drop this value, and
    // before the copy into the status below.
    frames.proof.final_clean = clean;
    status.with_lock([&](JournalStatusFields& f) {
        f.committed_position = frames.durable_position;
        f.proof = frames.proof;
        f.finalized = true;
        f.final_status = clean ? kJournalFinalClean : kJournalFinalInterrupted;
        // Completes a request that was made while the capture was still running. One that already
        // has its final position keeps it.
        if (f.sharing_request && !f.sharing_request->final_position) {
            f.sharing_request->final_position = frames.durable_position;
        }
    });
    return {};
}

}  // namespace morvel
