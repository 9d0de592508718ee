#include "app/capture/capture_stop_reason.hpp"

namespace morvel {

namespace {
// The message followed by ". ": a message that is a sentence already keeps its one full stop.
std::string ended(const std::string& message) {
    if (!message.empty() && message.back() == '.') {
        return message + " ";
    }
    return message + ". ";
}
}  // namespace

std::optional<std::string_view> capture_stop_title(const CaptureStopReason& reason) {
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
            return "Capture stopped after a read failure: " + ended(reason.message) +
                   "Received data is retained; continuity is unknown.";
        case CaptureStopCode::WriteFailed:
            return "Capture stopped after a command write failure: " + ended(reason.message) +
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
            return "Raw capture storage failed: " + ended(reason.message) +
                   "Capture stopped; the last received read remains in memory. Additional "
                   "device output may be missing.";
    }
    return std::nullopt;
}

}  // namespace morvel
