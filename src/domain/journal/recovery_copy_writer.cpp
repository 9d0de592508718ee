/*
 * Appends frames to a recovery copy within a quota. The writer tracks the offset and whether more
 * frames may follow, while the destination holds the file and a running account of the bytes
 * written. Only the offset advances here; the caller keeps the position and running checksum
 * current, because the final marker records them.
 */
#include "domain/journal/recovery_copy_writer.hpp"

#include <vector>

namespace morvel {

Result<void, platform::SystemError> write_recovery_copy(RecoveryCopyDestination& destination,
                                                        std::span<const std::uint8_t> bytes) {
    auto written = destination.file->write_all(bytes);
    if (!written) {
        return written;
    }
    // Updated only after the whole write succeeds, so bytes of a failed write are not counted.
    destination.written.update(bytes);
    return {};
}

Result<void, JournalFault> write_copy_frame(RecoveryCopyWriter& writer,
                                            RecoveryCopyDestination& destination,
                                            std::span<const std::uint8_t> payload,
                                            std::uint64_t reserve) {
    if (writer.closed) {
        return err(JournalFault::closed_or_faulted());
    }
    if (!journal_frame_fits(writer.file_offset, payload.size(), reserve, writer.quota)) {
        return err(JournalFault::quota_reached(writer.quota));
    }
    const std::uint64_t frame = payload.size() + kJournalFrameOverhead;
    auto head = encode_frame_head(payload);
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    if (auto written = write_recovery_copy(destination, bytes); !written) {
        // A failed write may leave part of a frame in the file, so nothing may be appended after
        // it. A quota refusal writes nothing and leaves the writer open.
        writer.closed = true;
        return err(JournalFault::io(written.error().text));
    }
    writer.file_offset += frame;
    return {};
}

Result<void, JournalFault> write_final_marker_copy(RecoveryCopyWriter& writer,
                                                   RecoveryCopyDestination& destination) {
    // The marker says interrupted, not clean, and needs no reserve because no frame follows it.
    auto payload = encode_final_marker_payload(writer.position, writer.running_checksum, false);
    if (auto written = write_copy_frame(writer, destination, payload, 0); !written) {
        return written;
    }
    writer.closed = true;
    return {};
}

}  // namespace morvel
