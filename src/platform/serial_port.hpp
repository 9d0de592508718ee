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

// The short name of an error kind, for diagnostics ("timed out", "interrupted", …).
const char* port_error_kind_name(PortErrorKind kind);

class SerialPort {
  public:
    virtual ~SerialPort() = default;

    // Reads at most buffer.size() bytes, waiting at most the read time-out for the first.
    // Gives the number of bytes read (0 = end of stream) or the error.
    virtual Result<std::size_t, PortError> read(std::span<std::uint8_t> buffer) = 0;

    // Writes some of the bytes, waiting at most the read time-out for room. Gives how many
    // were accepted (at least one unless the buffer was empty) or the error.
    virtual Result<std::size_t, PortError> write(std::span<const std::uint8_t> bytes) = 0;

    // Waits until everything written has left the port.
    virtual Result<void, PortError> flush() = 0;
};

// Line settings of the port itself. The application maps its own stored settings onto
// these; the platform knows nothing of them.
enum class SerialDataBits : std::uint8_t { Five, Six, Seven, Eight };
enum class SerialParity : std::uint8_t { None, Odd, Even };
enum class SerialStopBits : std::uint8_t { One, Two };
enum class SerialFlowControl : std::uint8_t { None, Software, Hardware };

struct SerialPortSettings {
    std::uint32_t baud_rate = 115200;
    SerialDataBits data_bits = SerialDataBits::Eight;
    SerialParity parity = SerialParity::None;
    SerialStopBits stop_bits = SerialStopBits::One;
    SerialFlowControl flow_control = SerialFlowControl::None;
    std::chrono::nanoseconds read_timeout = std::chrono::milliseconds(50);
};

// Opens the serial port at `path` (a device path such as /dev/ttyUSB0) in raw mode with the
// given settings. Baud rates outside the system's table are set as custom rates.
Result<std::unique_ptr<SerialPort>, PortError> open_serial_port(const std::string& path,
                                                                const SerialPortSettings& settings);

}  // namespace morvel::platform
