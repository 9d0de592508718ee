// CaptureLimits: the fixed bounds of one capture, handed to its reader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvel {

// The reader's one buffer: the largest read and the largest raw journal block.
inline constexpr std::size_t kCaptureReadBufferBytes = 4096;

// The quota of a capture's raw journal (64 MiB).
inline constexpr std::uint64_t kCaptureJournalQuota = 67'108'864;

// Bounds of the record queue and the control queue that capture start creates.
inline constexpr std::size_t kCaptureRecordQueueCapacity = 128;
inline constexpr std::size_t kCaptureControlQueueCapacity = 16;

struct CaptureLimits {
    // FramedBatch messages on the record queue not yet released by the monitor.
    std::uint64_t max_queued_batches = kCaptureRecordQueueCapacity;
    // The estimated_bytes of those messages together (4 MiB).
    std::uint64_t max_queued_bytes = 4'194'304;
    // The line_count of those messages together.
    std::uint64_t max_queued_lines = 32'768;
    // Bytes asked of one port read; at most the reader's buffer.
    std::uint64_t read_chunk_bytes = kCaptureReadBufferBytes;
    std::uint64_t control_queue_capacity = kCaptureControlQueueCapacity;
    // The longest command the reader writes.
    std::uint64_t max_command_bytes = 4096;
};

}  // namespace morvel
