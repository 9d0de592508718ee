// SerialPort: one open serial port, read and written as a byte stream.
//
// The capture reader talks to every port through this interface, whether it was opened
// here by path or handed over by another part of the program, and tests drive the reader
// through scripted ports of their own.
//
// Reads wait at most the port's read time-out. An idle port answers a read with the
// TimedOut kind, never with zero bytes: a read of zero bytes means the other end is gone
// (hang-up, unplugged adapter, closed pseudo-terminal) and no more bytes will come.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "support/result.hpp"

namespace morvel::platform {

// What went wrong with a port operation. TimedOut and Interrupted are not failures of the
// port: the caller simply tries again.
enum class PortErrorKind : std::uint8_t {
    TimedOut,
    Interrupted,
    UnexpectedEof,     // the stream ended where bytes were expected
    WriteZero,         // a write accepted no byte
    NotFound,          // no port at that path
    PermissionDenied,  // the user may not open it
    Busy,              // another program holds it
    InvalidInput,      // a setting the port or driver refuses
    Other,
};

// The error of a port operation. `message` is shown to the operator as it is, after a
// prefix of the caller's ("Could not connect to serial port: …"), so it is a clause in
// lower case without a closing full stop.
struct PortError {
    PortErrorKind kind = PortErrorKind::Other;
    std::string message;

    friend bool operator==(const PortError&, const PortError&) = default;
};

// What one exchange with a port did: how much of the outgoing bytes it took and what it read.
struct PortExchange {
    // How many of the outgoing bytes the port took, counted from their start.
    std::size_t written = 0;
    // Why the port took no more of them, when that is a failure; a port that simply has no
    // room yet leaves this empty. The read is made all the same.
    std::optional<PortError> write_error;
    // How many bytes were read (0 = end of stream), or TimedOut when none had arrived.
    Result<std::size_t, PortError> read = err(PortError{PortErrorKind::TimedOut, "no input"});
};

// The short name of an error kind, for diagnostics ("timed out", "interrupted", …).
const char* port_error_kind_name(PortErrorKind kind);

class SerialPort {
  public:
    virtual ~SerialPort() = default;

    // Reads at most buffer.size() bytes, waiting at most the read time-out for the first.
    // Gives the number of bytes read (0 = end of stream) or the error.
    virtual Result<std::size_t, PortError> read(std::span<std::uint8_t> buffer) = 0;

    // Writes some of the bytes, waiting at most the read time-out for room. Gives how many
    // were accepted (at least one unless the buffer was empty) or the error. TimedOut means
    // the device took nothing yet (a slow line, or flow control held back), not a failure:
    // the caller writes the rest again later.
    virtual Result<std::size_t, PortError> write(std::span<const std::uint8_t> bytes) = 0;

    // One turn of a reader that also writes: waits once, at most the read time-out, until input
    // has arrived or, when there are outgoing bytes, the port has room for some of them,
    // whichever comes first; then writes what the port takes of `outgoing` and reads what has
    // arrived into `buffer`, neither waiting again. So a device that holds our bytes back never
    // keeps its own output waiting, and a caller that checks for a stop between turns notices
    // it within one time-out. (Overlapped I/O answers the same: a write and a read in flight,
    // one wait on either, the other cancelled with what it did so far.)
    virtual PortExchange exchange(std::span<std::uint8_t> buffer,
                                  std::span<const std::uint8_t> outgoing) = 0;

    // Waits until everything written has left the port.
    virtual Result<void, PortError> flush() = 0;
};

// The line settings of a serial port: the one set used wherever they are stored, shown or
// applied (preferences keep their own stored names for them).
enum class DataBits : std::uint8_t { Five, Six, Seven, Eight };
enum class Parity : std::uint8_t { None, Odd, Even };
enum class StopBits : std::uint8_t { One, Two };
// Software: XON/XOFF characters; Hardware: the RTS/CTS lines.
enum class FlowControl : std::uint8_t { None, Software, Hardware };

struct LineSettings {
    std::uint32_t baud_rate = 115200;  // bits per second
    DataBits data_bits = DataBits::Eight;
    Parity parity = Parity::None;
    StopBits stop_bits = StopBits::One;
    FlowControl flow_control = FlowControl::None;

    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// How a port is opened: its line settings and how long a read waits for the first byte.
struct SerialPortSettings {
    LineSettings line;
    std::chrono::nanoseconds read_timeout = std::chrono::milliseconds(50);

    friend bool operator==(const SerialPortSettings&, const SerialPortSettings&) = default;
};

// Opens the serial port at `path` (a device path such as /dev/ttyUSB0) in raw mode with the
// given settings. Baud rates outside the system's table are set as custom rates.
Result<std::unique_ptr<SerialPort>, PortError> open_serial_port(const std::string& path,
                                                                const SerialPortSettings& settings);

}  // namespace morvel::platform
