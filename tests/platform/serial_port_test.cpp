/*
 * Tests the serial port from the termios record up to a live connection. The mapping of line
 * settings is checked on a bare record, and the rest opens the slave side of a pseudo-terminal by
 * its path while the test acts as the device on the master side. Settings are read back through
 * the test's own slave descriptor, since they belong to the terminal and not to the handle that
 * set them. Failures are compared by kind and, where a user would read them, by their exact
 * sentence.
 */
#include "platform/serial_port.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/ioctl.h>
#include <termios.h>

#include "platform/posix/serial_port_termios.hpp"
#include "platform/serial_port_line_probe.hpp"
#include "platform/serial_port_pty.hpp"

namespace morvel::platform {
namespace {

using namespace std::chrono_literals;
using morvel::testing::probe_line;
using morvel::testing::PseudoTerminal;

// The short time-out keeps an idle read from slowing the tests; read_bytes makes up for it by
// trying again.
SerialPortSettings quick_settings() {
    SerialPortSettings s;
    s.read_timeout = 20ms;
    return s;
}

// Reads until `count` bytes arrived; time-outs are retried up to a generous deadline.
std::string read_bytes(SerialPort& port, std::size_t count) {
    std::string out;
    std::array<std::uint8_t, 4096> buffer{};
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
        auto n = port.read(buffer);
        // A time-out is expected while bytes are still on their way. Another kind of error fails
        // the test but does not end the loop, which then runs until the deadline.
        if (!n) {
            EXPECT_EQ(n.error().kind, PortErrorKind::TimedOut) << n.error().message;
            continue;
        }
        // A successful read of zero bytes means the other side hung up, so waiting longer would
        // bring nothing.
        if (*n == 0) {
            break;
        }
        out.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
    // May hold fewer bytes than asked for, after a hang-up or the deadline; callers notice by
    // comparing the content.
    return out;
}

LineSettings line(std::uint32_t baud, DataBits bits, Parity parity, StopBits stop,
                  FlowControl flow) {
    LineSettings s;
    s.baud_rate = baud;
    s.data_bits = bits;
    s.parity = parity;
    s.stop_bits = stop;
    s.flow_control = flow;
    return s;
}

TEST(SerialPort, LineSettingsMapOntoTermios) {
    struct Case {
        const char* name;
        LineSettings settings;
        tcflag_t cflag;  // the bits of CSIZE, PARENB, PARODD, CSTOPB and CRTSCTS
        tcflag_t iflag;  // the bits of IXON, IXOFF, IXANY, INPCK
    };
    const Case cases[] = {
        {"8N1",
         line(115200, DataBits::Eight, Parity::None, StopBits::One,
              FlowControl::None),
         CS8, 0},
        {"7E2 RTS/CTS",
         line(9600, DataBits::Seven, Parity::Even, StopBits::Two,
              FlowControl::Hardware),
         CS7 | PARENB | CSTOPB | CRTSCTS, INPCK},
        {"6O1 XON/XOFF",
         line(300, DataBits::Six, Parity::Odd, StopBits::One,
              FlowControl::Software),
         CS6 | PARENB | PARODD, IXON | IXOFF | INPCK},
        {"5N2",
         line(300, DataBits::Five, Parity::None, StopBits::Two,
              FlowControl::None),
         CS5 | CSTOPB, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        termios tio{};
        // Start from a cooked terminal with every bit the settings touch set the wrong way.
        tio.c_iflag = ICRNL | IXON | IXOFF | IXANY | INPCK | ISTRIP;
        tio.c_oflag = OPOST | ONLCR;
        tio.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
        tio.c_cflag = CS8 | PARENB | PARODD | CSTOPB | CRTSCTS;
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 5;
        posix::apply_line_settings(tio, c.settings);
        // The mask takes in the whole CSIZE field, not just the wanted bits. Setting CS7 without
        // first clearing the old CS8 would leave CS8 in place, and the 7E2 case would fail here.
        EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS), c.cflag);
        // CLOCAL makes the line ignore the modem's carrier signal and CREAD turns the receiver on;
        // both are needed whatever the settings.
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
        // Compared without a mask, so ICRNL and ISTRIP from the starting state must be gone too:
        // either would alter received bytes.
        EXPECT_EQ(tio.c_iflag, c.iflag);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        // With both at zero a read returns at once with whatever is there, so the terminal driver
        // adds no waiting of its own.
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
}

// A pseudo-terminal keeps the speed, stop bits and flow control it is given (it forces eight
// data bits and no parity, so those are checked above on the termios record alone).
TEST(SerialPort, OpensAPortWithStandardAndCustomSpeeds) {
    // 115200 and 9600 have B constants in termios, while 250000 has none on Linux and has to be
    // set as a plain number. That is why the speeds are read back through probe_line.
    const LineSettings cases[] = {
        line(115200, DataBits::Eight, Parity::None, StopBits::One,
             FlowControl::None),
        line(9600, DataBits::Eight, Parity::None, StopBits::Two,
             FlowControl::Hardware),
        line(250000, DataBits::Eight, Parity::None, StopBits::One,
             FlowControl::Software),
    };
    for (const auto& settings : cases) {
        SCOPED_TRACE(settings.baud_rate);
        PseudoTerminal pty;
        ASSERT_TRUE(pty.ok());
        auto port = open_serial_port(pty.path(), SerialPortSettings{settings});
        ASSERT_TRUE(port.ok()) << port.error().message;
        auto probe = probe_line(pty.slave_fd());
        ASSERT_TRUE(probe.ok);
        EXPECT_EQ(probe.ospeed, settings.baud_rate);
        EXPECT_EQ(probe.ispeed, settings.baud_rate);
        EXPECT_EQ((probe.cflag & CSTOPB) != 0, settings.stop_bits == StopBits::Two);
        EXPECT_EQ((probe.cflag & CRTSCTS) != 0,
                  settings.flow_control == FlowControl::Hardware);
        EXPECT_EQ((probe.iflag & IXON) != 0, settings.flow_control == FlowControl::Software);
        EXPECT_EQ(probe.lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(probe.oflag & OPOST, 0u);
    }
}

TEST(SerialPort, CarriesBytesBothWaysUnchanged) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    auto port = open_serial_port(pty.path(), quick_settings());
    ASSERT_TRUE(port.ok()) << port.error().message;

    // Bytes a cooked terminal would change: CR, LF, ^C, ^D, DEL and a high byte.
    const std::string from_device = std::string("a\r\nb\x03\x04\x7f\xff\0z", 10);
    ASSERT_TRUE(pty.device_write(from_device));
    EXPECT_EQ(read_bytes(**port, from_device.size()), from_device);

    // The last two bytes are XON and XOFF, which have to arrive as data and not act as flow
    // control.
    const std::string to_device = "reset\r\n\x11\x13";
    std::size_t written = 0;
    // A write may accept only part of the bytes, so each round starts where the one before
    // stopped.
    while (written < to_device.size()) {
        auto n = (*port)->write(
            std::span(reinterpret_cast<const std::uint8_t*>(to_device.data()) + written,
                      to_device.size() - written));
        ASSERT_TRUE(n.ok()) << n.error().message;
        written += *n;
    }
    ASSERT_TRUE((*port)->flush().ok());
    EXPECT_EQ(pty.device_read(to_device.size()), to_device);
}

TEST(SerialPort, IdleReadIsATimeOutAndHangUpIsEndOfStream) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    auto port = open_serial_port(pty.path(), quick_settings());
    ASSERT_TRUE(port.ok()) << port.error().message;
    std::array<std::uint8_t, 16> buffer{};

    // Silence is an error of kind TimedOut and not a read of zero bytes, because zero is kept for
    // the end of the stream. read_bytes depends on that difference.
    auto idle = (*port)->read(buffer);
    ASSERT_FALSE(idle.ok());
    EXPECT_EQ(idle.error().kind, PortErrorKind::TimedOut);

    // The bytes are taken out before the hang-up, so the read after it has nothing left to return
    // but the end of the stream.
    ASSERT_TRUE(pty.device_write("last"));
    EXPECT_EQ(read_bytes(**port, 4), "last");
    pty.close_device();
    auto end = (*port)->read(buffer);
    ASSERT_TRUE(end.ok()) << end.error().message;
    EXPECT_EQ(*end, 0u);
}

TEST(SerialPort, OpenFailuresAreClearSentences) {
    // The process id in the name keeps test runs at the same time out of each other's folder.
    auto folder =
        std::filesystem::temp_directory_path() / ("morvel-serial-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto plain = folder / "plain-file";
    std::ofstream(plain) << "x";

    struct Case {
        std::string path;
        PortErrorKind kind;
        std::string message;
    };
    // A missing port, a plain file, a folder and an empty name get different sentences. The path
    // appears in them exactly as it was passed in.
    const Case cases[] = {
        {"/dev/morvel-no-such-port", PortErrorKind::NotFound,
         "the port /dev/morvel-no-such-port does not exist"},
        {plain.string(), PortErrorKind::InvalidInput, plain.string() + " is not a serial port"},
        {folder.string(), PortErrorKind::InvalidInput, folder.string() + " is not a serial port"},
        {"", PortErrorKind::NotFound, "no port was named"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto port = open_serial_port(c.path, quick_settings());
        ASSERT_FALSE(port.ok());
        EXPECT_EQ(port.error().kind, c.kind);
        EXPECT_EQ(port.error().message, c.message);
    }

    // This port can be opened, as the other tests show, so the refusal can come only from the baud
    // rate.
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    auto zero = quick_settings();
    zero.line.baud_rate = 0;
    auto refused = open_serial_port(pty.path(), zero);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "a baud rate of 0 is not supported");
    std::filesystem::remove_all(folder);
}

// Holds for the superuser too, whom the exclusive terminal mode does not bind.
TEST(SerialPort, ASecondOpenOfAHeldPortIsBusy) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    auto first = open_serial_port(pty.path(), quick_settings());
    ASSERT_TRUE(first.ok());
    // The second attempt matters: if the first refused open had undone the owner's hold while
    // backing out, the next one would get in.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto second = open_serial_port(pty.path(), quick_settings());
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error().kind, PortErrorKind::Busy);
        EXPECT_EQ(second.error().message, pty.path() + " is in use by another program");
    }
    // The refused opens left the owner's exclusive mode in place; closing the port frees it.
    int exclusive = 0;
    // The exclusive mode belongs to the terminal, so the test's own slave descriptor can ask for
    // it although the port was opened through another.
    ASSERT_EQ(::ioctl(pty.slave_fd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    // Destroys the port inside the result, which closes it while first itself stays in scope.
    first.value().reset();
    ASSERT_EQ(::ioctl(pty.slave_fd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_TRUE(open_serial_port(pty.path(), quick_settings()).ok());
}

}  // namespace
}  // namespace morvel::platform
