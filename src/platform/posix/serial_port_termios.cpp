// Serial ports through termios: raw mode, no controlling terminal, non-blocking descriptor,
// reads and writes that wait with ppoll for at most the read time-out.
#include <cctype>
#include <cerrno>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/serial_port_termios.hpp"

#include "platform/posix/serial_port_custom_baud.hpp"
#include "platform/system_error.hpp"

namespace morvel::platform {

namespace {

// The system's text for an error number, as a clause: its first letter in lower case.
std::string system_text(int code) {
    std::string text = system_error_from_code(code).text;
    if (!text.empty()) {
        // The cast matters: tolower is undefined for a negative char, which a byte above 127 can
        // be.
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

// Maps an errno to the kind and text a caller sees. It serves each step of open_serial_port, not
// just open() itself, so some codes here come from the terminal calls or the lock.
PortError open_error(int code, const std::string& path) {
    switch (code) {
        case ENOENT:
            return {PortErrorKind::NotFound, "the port " + path + " does not exist"};
        case EACCES:
        case EPERM:
            return {PortErrorKind::PermissionDenied, "this user may not open " + path};
        case EBUSY:
            return {PortErrorKind::Busy, path + " is in use by another program"};
        case ENXIO:
        case ENODEV:
            return {PortErrorKind::NotFound, "no device answers at " + path};
        // ENOTTY is what tcgetattr gives for a file that is no terminal; EISDIR comes from opening
        // a directory for writing.
        case ENOTTY:
        case EISDIR:
            return {PortErrorKind::InvalidInput, path + " is not a serial port"};
        case EINTR:
            return {PortErrorKind::Interrupted, "opening " + path + " was interrupted"};
        default:
            return {PortErrorKind::Other, "could not open " + path + ": " + system_text(code)};
    }
}

// The speed constants of the system's table, or B0 when the rate is not in it.
speed_t standard_speed(std::uint32_t baud) {
    switch (baud) {
        case 50:
            return B50;
        case 75:
            return B75;
        case 110:
            return B110;
        case 134:
            return B134;
        case 150:
            return B150;
        case 200:
            return B200;
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 1800:
            return B1800;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 500000:
            return B500000;
        case 576000:
            return B576000;
        case 921600:
            return B921600;
        case 1000000:
            return B1000000;
        case 1152000:
            return B1152000;
        case 1500000:
            return B1500000;
        case 2000000:
            return B2000000;
        case 2500000:
            return B2500000;
        case 3000000:
            return B3000000;
        case 3500000:
            return B3500000;
        case 4000000:
            return B4000000;
        default:
            // B0 can serve as the "not in the table" mark because open_serial_port refuses a baud
            // rate of 0 before it asks.
            return B0;
    }
}

// Splits a duration for ppoll: 1,500,000,000 ns becomes 1 s and 500,000,000 ns. A negative one
// becomes 0, a look without waiting, since ppoll rejects negative times.
timespec to_timespec(std::chrono::nanoseconds timeout) {
    if (timeout.count() < 0) {
        timeout = std::chrono::nanoseconds(0);
    }
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    return timespec{static_cast<time_t>(seconds.count()),
                    static_cast<long>((timeout - seconds).count())};
}

// A port over a descriptor that it owns and that must arrive non-blocking, configured, locked and
// in exclusive mode, as open_serial_port leaves it. The public calls wait in poll_once and then
// transfer without blocking; flush() alone waits in the driver.
class TermiosSerialPort final : public SerialPort {
  public:
    TermiosSerialPort(int fd, std::string path, std::chrono::nanoseconds timeout)
        : fd_(fd), path_(std::move(path)), timeout_(timeout) {}
    ~TermiosSerialPort() override {
        // The exclusive claim lives on the terminal, not the descriptor: give it up, or the
        // port stays closed to everyone while another program still holds it open.
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    // A copy would release the claim and close the same descriptor a second time.
    TermiosSerialPort(const TermiosSerialPort&) = delete;
    TermiosSerialPort& operator=(const TermiosSerialPort&) = delete;

    // Waits for input, then reads once. For a non-empty buffer a result of 0 means the end of the
    // stream; an empty buffer gives 0 without touching the port.
    Result<std::size_t, PortError> read(std::span<std::uint8_t> buffer) override {
        if (buffer.empty()) {
            return std::size_t{0};
        }
        short revents = 0;
        if (auto waited = wait_for(POLLIN, revents); !waited) {
            return err(waited.error());
        }
        // ppoll reports a descriptor that is not open as an event, not as a failed call. Hang-ups
        // and errors also wake it, but those are left for read() to tell apart.
        if (revents & POLLNVAL) {
            return err(PortError{PortErrorKind::Other, path_ + " is not open"});
        }
        return read_available(buffer);
    }

    Result<std::size_t, PortError> write(std::span<const std::uint8_t> bytes) override {
        if (bytes.empty()) {
            return std::size_t{0};
        }
        // Tries to write first and waits only if there is no room, so at most one wait takes
        // place. A second EAGAIN, when the room is gone again after the wait, counts as a
        // time-out. The result may be less than the size of `bytes`; the caller has to send the
        // rest.
        for (int attempt = 0;; ++attempt) {
            ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n >= 0) {
                return static_cast<std::size_t>(n);
            }
            int code = errno;
            if (code == EAGAIN && attempt == 0) {
                short revents = 0;
                if (auto waited = wait_for(POLLOUT, revents); !waited) {
                    // The shared time-out text speaks of nothing having been received, so a write
                    // puts its own in place.
                    if (waited.error().kind == PortErrorKind::TimedOut) {
                        return err(PortError{PortErrorKind::TimedOut,
                                             path_ + " accepted no bytes within the time-out"});
                    }
                    return err(waited.error());
                }
                continue;
            }
            switch (code) {
                case EAGAIN:
                    return err(PortError{PortErrorKind::TimedOut,
                                         path_ + " accepted no bytes within the time-out"});
                case EINTR:
                    return err(PortError{PortErrorKind::Interrupted,
                                         "writing to " + path_ + " was interrupted"});
                default:
                    return err(write_failure(code));
            }
        }
    }

    // Serves both directions with a single wait: it wakes for input or for room, writes what fits,
    // then reads. The outcomes are kept apart, so bytes already written and a write error are
    // still reported when the read side fails or times out.
    PortExchange exchange(std::span<std::uint8_t> buffer,
                          std::span<const std::uint8_t> outgoing) override {
        PortExchange result;
        const bool writing = !outgoing.empty();
        // Room is asked for only when there is something to send. An idle port nearly always has
        // room, so POLLOUT would otherwise end the wait at once with nothing to read.
        pollfd entry{fd_, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
        if (auto waited = poll_once(entry, timeout_); !waited) {
            result.read = err(waited.error());
            return result;
        }
        if (entry.revents & POLLNVAL) {
            result.read = err(PortError{PortErrorKind::Other, path_ + " is not open"});
            return result;
        }
        if (writing) {
            // Also runs when input alone ended the wait. With no room the write gives EAGAIN and
            // `written` stays 0, as the descriptor is non-blocking.
            write_available(outgoing, result);
        }
        // Woken for room alone: look once more, without waiting, for input that came meanwhile.
        constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
        if (!(entry.revents & kReadable)) {
            pollfd again{fd_, POLLIN, 0};
            // A failed look counts as no input too. TimedOut can therefore come back long before
            // the time-out has passed, with `written` above 0; callers should look at both.
            if (!poll_once(again, std::chrono::nanoseconds(0)) || !(again.revents & kReadable)) {
                result.read = err(timed_out());
                return result;
            }
        }
        result.read = read_available(buffer);
        return result;
    }

    Result<void, PortError> flush() override {
        // Blocks until the output has been sent. The read time-out does not limit this wait.
        if (::tcdrain(fd_) == 0) {
            return {};
        }
        int code = errno;
        if (code == EINTR) {
            return err(PortError{PortErrorKind::Interrupted,
                                 "waiting for " + path_ + " to send was interrupted"});
        }
        return err(PortError{PortErrorKind::Other,
                             "waiting for " + path_ + " to send failed: " + system_text(code)});
    }

  private:
    // Writes what the port takes now of `bytes`, without waiting for room.
    void write_available(std::span<const std::uint8_t> bytes, PortExchange& result) {
        // `written` is both the running total and the offset of what remains: if 6 of 10 bytes are
        // taken, the next round offers the 4 from offset 6.
        while (result.written < bytes.size()) {
            const std::span<const std::uint8_t> rest = bytes.subspan(result.written);
            ssize_t n = ::write(fd_, rest.data(), rest.size());
            if (n > 0) {
                result.written += static_cast<std::size_t>(n);
                continue;
            }
            if (n == 0) {
                // Trying again after a write that took nothing could loop without end, so it is
                // reported as an error.
                result.write_error = PortError{PortErrorKind::WriteZero, "write zero"};
                return;
            }
            int code = errno;
            switch (code) {
                case EINTR:
                    // Goes on with the loop, not the switch, and offers the same remaining bytes
                    // again. write() instead reports an interruption to its caller.
                    continue;
                case EAGAIN:
                    return;  // no more room for now
                default:
                    result.write_error = write_failure(code);
                    return;
            }
        }
    }

    // A write's failure other than no room or an interruption.
    PortError write_failure(int code) const {
        switch (code) {
            case EIO:
            case ENXIO:
            case ENODEV:
                return {PortErrorKind::UnexpectedEof,
                        "the device at " + path_ + " was disconnected"};
            default:
                return {PortErrorKind::Other,
                        "writing to " + path_ + " failed: " + system_text(code)};
        }
    }

    // Reads what has arrived once the descriptor said so: a hang-up reads as the end of the
    // stream, and nothing to read (input another reader took) as a time-out.
    Result<std::size_t, PortError> read_available(std::span<std::uint8_t> buffer) {
        if (buffer.empty()) {
            // Returning 0 would look like the end of the stream. Only exchange() can get here with
            // an empty buffer, since read() answers that case itself.
            return err(timed_out());
        }
        for (;;) {
            ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n >= 0) {
                return static_cast<std::size_t>(n);
            }
            int code = errno;
            switch (code) {
                case EINTR:
                    continue;
                case EAGAIN:
                    return err(timed_out());
                // The device side hung up: a closed pseudo-terminal master or an unplugged
                // adapter.
                case EIO:
                case ENXIO:
                case ENODEV:
                    // The same three codes in write_failure become UnexpectedEof: a lost device
                    // ends the stream for a reader but is an error for a writer.
                    return std::size_t{0};
                default:
                    return err(PortError{PortErrorKind::Other,
                                         "reading " + path_ + " failed: " + system_text(code)});
            }
        }
    }

    PortError timed_out() const {
        return {PortErrorKind::TimedOut, path_ + " sent nothing within the read time-out"};
    }

    // Waits until the descriptor is ready for `events` or the time-out passes.
    Result<void, PortError> wait_for(short events, short& revents) {
        pollfd entry{fd_, events, 0};
        auto waited = poll_once(entry, timeout_);
        revents = entry.revents;
        return waited;
    }

    // Waits at most `timeout` for the entry's events; TimedOut when none came.
    Result<void, PortError> poll_once(pollfd& entry, std::chrono::nanoseconds timeout) const {
        timespec limit = to_timespec(timeout);
        // The null mask leaves the thread's blocked signals as they are. An interrupted wait is
        // reported instead of restarted, because a restart with the same limit could stretch the
        // total wait past it.
        int ready = ::ppoll(&entry, 1, &limit, nullptr);
        if (ready < 0) {
            int code = errno;
            if (code == EINTR) {
                return err(PortError{PortErrorKind::Interrupted,
                                     "waiting for " + path_ + " was interrupted"});
            }
            return err(PortError{PortErrorKind::Other,
                                 "waiting for " + path_ + " failed: " + system_text(code)});
        }
        if (ready == 0) {
            return err(timed_out());
        }
        return {};
    }

    // Open from construction until the destructor closes it, which also drops the lock taken in
    // open_serial_port.
    int fd_;
    // Used in error texts only; the port is never reopened by it.
    std::string path_;
    // Limits one wait, not a whole call, and applies to writes as well as reads.
    std::chrono::nanoseconds timeout_;
};

}  // namespace

static tcflag_t character_size(DataBits bits) {
    switch (bits) {
        case DataBits::Five:
            return CS5;
        case DataBits::Six:
            return CS6;
        case DataBits::Seven:
            return CS7;
        case DataBits::Eight:
            return CS8;
    }
    // A value outside the four cases counts as eight bits.
    return CS8;
}

// Changes only the structure; nothing reaches the device until tcsetattr. Each group of flags is
// cleared before it is set, so what an earlier program left on the port cannot mix with the new
// settings. The speed is left to the caller.
void posix::apply_line_settings(termios& tio, const LineSettings& settings) {
    ::cfmakeraw(&tio);
    // The character size is a field of several bits, not one flag: CS7 combined with a leftover
    // CS8 would still be CS8.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem's carrier line, so a cable without it works; CREAD turns the
    // receiver on.
    tio.c_cflag |= CLOCAL | CREAD | character_size(settings.data_bits);
    tio.c_iflag &= ~static_cast<tcflag_t>(INPCK | IGNPAR);
    switch (settings.parity) {
        case Parity::None:
            break;
        case Parity::Odd:
            // PARENB alone means even parity and PARODD switches it to odd. Seven data bits, even
            // parity and one stop bit thus give CS7 and PARENB, without PARODD or CSTOPB.
            tio.c_cflag |= PARENB | PARODD;
            break;
        case Parity::Even:
            tio.c_cflag |= PARENB;
            break;
    }
    if (settings.parity != Parity::None) {
        // Checks parity on input. With IGNPAR and PARMRK both off, a byte that fails the check is
        // read as a zero byte, not dropped.
        tio.c_iflag |= INPCK;
    }
    if (settings.stop_bits == StopBits::Two) {
        tio.c_cflag |= CSTOPB;
    }
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    switch (settings.flow_control) {
        case FlowControl::None:
            break;
        case FlowControl::Software:
            // IXANY stays off, so that only the start character resumes stopped output, not
            // whatever byte comes next.
            tio.c_iflag |= IXON | IXOFF;
            break;
        case FlowControl::Hardware:
            tio.c_cflag |= CRTSCTS;
            break;
    }
    // With both at 0 the driver does no waiting of its own, which leaves ppoll in charge of the
    // time-out.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
}

// Opens the port, claims it, then configures it, so a port that someone else owns is refused
// before its settings are changed. Once the descriptor is open, failures leave through `fail`,
// which undoes what was done so far.
Result<std::unique_ptr<SerialPort>, PortError> open_serial_port(
    const std::string& path, const SerialPortSettings& settings) {
    if (path.empty()) {
        return err(PortError{PortErrorKind::NotFound, "no port was named"});
    }
    if (settings.line.baud_rate == 0) {
        return err(PortError{PortErrorKind::InvalidInput, "a baud rate of 0 is not supported"});
    }
    // O_NONBLOCK keeps open() from waiting for a carrier, as CLOCAL may not be set yet, and the
    // port's later reads and writes rely on it. O_NOCTTY keeps the port from becoming the
    // process's controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return err(open_error(errno, path));
    }
    bool claimed = false;
    // The error is complete before this body runs, so the cleanup calls cannot overwrite the errno
    // it was made from.
    auto fail = [&](PortError error) -> Result<std::unique_ptr<SerialPort>, PortError> {
        // The claim outlives the descriptor while anyone else holds the terminal open.
        if (claimed) {
            ::ioctl(fd, TIOCNXCL);
        }
        ::close(fd);
        return err(std::move(error));
    };

    termios tio{};
    // Also the test for a terminal: an ordinary file fails here with ENOTTY, before it is locked.
    // The settings read are the base for the new ones.
    if (::tcgetattr(fd, &tio) != 0) {
        return fail(open_error(errno, path));
    }
    // One owner at a time, as a serial port is on the systems the program came from. The
    // exclusive terminal mode does not bind the superuser, so the device also carries an
    // exclusive lock for as long as it is open. It is taken first: a second opener that is
    // refused must not clear the first owner's exclusive mode on its way out.
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // flock reports a lock held elsewhere as EWOULDBLOCK, which open_error does not know; as
        // EBUSY it becomes the "in use" error.
        return fail(open_error(errno == EWOULDBLOCK ? EBUSY : errno, path));
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        return fail(open_error(errno, path));
    }
    // Set only after the ioctl has succeeded, so `fail` never clears an exclusive mode that this
    // call did not set.
    claimed = true;

    posix::apply_line_settings(tio, settings.line);
    speed_t speed = standard_speed(settings.line.baud_rate);
    // 115200 is in the table and is set here. 250000 is not, so tio keeps the speed it was read
    // with until the custom call below; setting B0 itself would ask the driver to hang up.
    if (speed != B0) {
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        int code = errno;
        if (code == EINVAL) {
            return fail(
                {PortErrorKind::InvalidInput, path + " does not support these line settings"});
        }
        return fail(open_error(code, path));
    }
    if (speed == B0) {
        // Must follow tcsetattr: the call reads the settings just applied and changes only their
        // speed. In the opposite order tcsetattr would write the old speed back over the custom
        // one.
        if (int code = posix::set_custom_baud_rate(fd, settings.line.baud_rate); code != 0) {
            // ENOTTY cannot mean "not a terminal" here, since tcgetattr has succeeded. It is
            // reported as an unsupported rate, where open_error would say that the path is no
            // serial port.
            if (code == EINVAL || code == ENOTTY) {
                return fail({PortErrorKind::InvalidInput, path +
                                                              " does not support the baud rate " +
                                                              std::to_string(settings.line.baud_rate)});
            }
            return fail(open_error(code, path));
        }
    }
    // From here the object owns the descriptor, the lock and the exclusive mode, and its
    // destructor takes over the work of `fail`.
    return std::unique_ptr<SerialPort>(
        std::make_unique<TermiosSerialPort>(fd, path, settings.read_timeout));
}

}  // namespace morvel::platform
