// CaptureStopReason: why a capture ended, with the title and text the monitor shows for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/serial_port.hpp"

namespace morvel {

enum class CaptureStopCode : std::uint8_t {
    StopRequested = 0,
    ControlClosed = 1,
    QueueFull = 2,
    ReceiverClosed = 3,
    ReadFailed = 4,   // message, error kind
    WriteFailed = 5,  // message, error kind, confirmed bytes
    CommandTooLarge = 6,
    BatchLimitReached = 7,
    WorkerStopped = 8,  // never produced by the reader: the monitor's substitute
    StorageFailed = 9,  // message
};

struct CaptureStopReason {
    CaptureStopCode code = CaptureStopCode::StopRequested;
    std::string message;
    platform::PortErrorKind error_kind = platform::PortErrorKind::Other;
    std::uint64_t confirmed_bytes = 0;  // bytes of the failed command written before the failure

    static CaptureStopReason of(CaptureStopCode code) {
        CaptureStopReason reason;
        reason.code = code;
        return reason;
    }
    static CaptureStopReason read_failed(std::string message, platform::PortErrorKind kind) {
        CaptureStopReason reason = of(CaptureStopCode::ReadFailed);
        reason.message = std::move(message);
        reason.error_kind = kind;
        return reason;
    }
    static CaptureStopReason write_failed(std::string message, platform::PortErrorKind kind,
                                          std::uint64_t confirmed_bytes) {
        CaptureStopReason reason = read_failed(std::move(message), kind);
        reason.code = CaptureStopCode::WriteFailed;
        reason.confirmed_bytes = confirmed_bytes;
        return reason;
    }
    static CaptureStopReason storage_failed(std::string message) {
        CaptureStopReason reason = of(CaptureStopCode::StorageFailed);
        reason.message = std::move(message);
        return reason;
    }

    friend bool operator==(const CaptureStopReason&, const CaptureStopReason&) = default;
};

// The message of a read that gave zero bytes.
inline constexpr std::string_view kCaptureEndOfStream = "transport returned end of stream";
// The message of a write that accepted zero bytes.
inline constexpr std::string_view kCaptureWriteZero = "write zero";

// The short title of the monitor's end notice; none for a stop the operator asked for
// (StopRequested, ControlClosed), which shows no notice.
std::optional<std::string_view> capture_stop_title(const CaptureStopReason& reason);

// The long text of the end notice, with the reason's message and confirmed bytes filled in;
// none where the title is none.
std::optional<std::string> capture_stop_text(const CaptureStopReason& reason);

}  // namespace morvel
