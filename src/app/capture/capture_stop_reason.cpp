/*
 * Turns a stop reason into the words of the end notice. Two parallel switches over the same code
 * give a short fixed title and a longer text, and both give none for the same two codes. The read,
 * write and storage failures put the reason's message into the text, and the write failure also
 * adds its byte count; the other texts are fixed.
 */
#include "app/capture/capture_stop_reason.hpp"

#include <utility>

#include "support/text_helpers.hpp"

namespace morvel {

namespace {
// The opening words and the lower layer's message as one sentence, followed by a space for the
// sentences after it.
std::string ended(std::string opening, const std::string& message) {
    return as_sentence(std::move(opening) + message) + " ";
}
}  // namespace

// The views point at string literals, so they stay valid after the reason is gone.
std::optional<std::string_view> capture_stop_title(const CaptureStopReason& reason) {
    // There is no default label, so a compiler that checks enum switches can report a code without
    // a title. A new code needs a case here and in capture_stop_text.
    switch (reason.code) {
        case CaptureStopCode::StopRequested:
        case CaptureStopCode::ControlClosed:
            return std::nullopt;
        case CaptureStopCode::QueueFull:
            return "Capture queue full";
        case CaptureStopCode::ReceiverClosed:
            return "Capture receiver closed";
        case CaptureStopCode::ReadFailed:
            return "Device read failed";
        case CaptureStopCode::WriteFailed:
            return "Command write failed";
        case CaptureStopCode::CommandTooLarge:
            return "Command too large";
        case CaptureStopCode::BatchLimitReached:
            return "Batch limit reached";
        case CaptureStopCode::WorkerStopped:
            return "Capture worker stopped";
        case CaptureStopCode::StorageFailed:
            return "Raw storage failed";
    }
    // Reached only when the code holds a value outside the enumerators, such as 10 cast to the
    // enum; that counts as no notice.
    return std::nullopt;
}

std::optional<std::string> capture_stop_text(const CaptureStopReason& reason) {
    switch (reason.code) {
        case CaptureStopCode::StopRequested:
        case CaptureStopCode::ControlClosed:
            return std::nullopt;
        case CaptureStopCode::QueueFull:
            return "Capture stopped because processing could not keep up. Received data is "
                   "retained pending processing; additional device output may be missing.";
        case CaptureStopCode::ReceiverClosed:
            return "Capture stopped because its consumer closed.";
        case CaptureStopCode::ReadFailed:
            return ended("Capture stopped after a read failure: ", reason.message) +
                   "Received data is retained; continuity is unknown.";
        case CaptureStopCode::WriteFailed:
            // The count is printed even when it is zero. With confirmed_bytes at 12, the text goes
            // on with "Confirmed command prefix: 12 bytes."
            return ended("Capture stopped after a command write failure: ", reason.message) +
                   "Confirmed command prefix: " + std::to_string(reason.confirmed_bytes) +
                   " bytes. Received data is retained.";
        case CaptureStopCode::CommandTooLarge:
            return "Capture stopped after an oversized command was rejected.";
        case CaptureStopCode::BatchLimitReached:
            return "Capture stopped because batch identifiers were exhausted.";
        case CaptureStopCode::WorkerStopped:
            return "Capture worker ended unexpectedly. Queued records remain retained, but an "
                   "unfinished read or frame may be missing; continuity is unknown.";
        case CaptureStopCode::StorageFailed:
            return ended("Raw capture storage failed: ", reason.message) +
                   "Capture stopped; the last received read remains in memory. Additional "
                   "device output may be missing.";
    }
    // Gives none for an unlisted value, as the title does, so the two agree on whether there is a
    // notice.
    return std::nullopt;
}

}  // namespace morvel
