#include "platform/posix/sysfs_attributes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "support/hex.hpp"

namespace morvel::platform::sysfs {

namespace fs = std::filesystem;

std::optional<std::string> read_attribute(const fs::path& file) {
    // Non-blocking so that a stray FIFO in a tree can never stall a scan.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char buffer[1024];
    bool failed = false;
    while (text.size() <= kAttributeLimit) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (failed || text.size() > kAttributeLimit)
        return std::nullopt;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

bool is_usb_device_folder(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / "idVendor", ec);
}

std::optional<UsbIds> read_usb_ids(const fs::path& folder) {
    auto vendor = read_attribute(folder / "idVendor");
    auto product = read_attribute(folder / "idProduct");
    if (!vendor || !product)
        return std::nullopt;
    auto vid = decode_hex_u16(*vendor);
    auto pid = decode_hex_u16(*product);
    if (!vid || !pid)
        return std::nullopt;
    return UsbIds{*vid, *pid};
}

std::string subsystem_name(const fs::path& folder) {
    std::error_code ec;
    fs::path target = fs::read_symlink(folder / "subsystem", ec);
    if (ec)
        return {};
    return target.filename().string();
}

std::optional<fs::path> resolve(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::canonical(path, ec);
    if (ec)
        return std::nullopt;
    return out;
}

bool is_strictly_inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f)
            return false;
    }
    return p != path.end();
}

namespace {

bool has_prefix_and_number(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The kernel's PORT_UNKNOWN: a serial line with no UART found behind it.
constexpr std::string_view kUnknownPortType = "0";

}  // namespace

Result<std::vector<SerialTty>, std::string> list_serial_ttys(const fs::path& sysfs) {
    const fs::path class_folder = sysfs / "class" / "tty";
    auto failed = [&](const std::error_code& ec) {
        return err("could not read " + class_folder.string() + ": " + ec.message());
    };
    std::error_code ec;
    fs::directory_iterator it(class_folder, ec);
    if (ec)
        return failed(ec);
    std::vector<SerialTty> ttys;
    for (; it != fs::directory_iterator();) {
        std::string name = it->path().filename().string();
        if (has_prefix_and_number(name, "rfcomm")) {
            ttys.push_back({std::move(name), std::nullopt, true});
        } else if (auto hardware = resolve(it->path() / "device")) {
            const bool placeholder = has_prefix_and_number(name, "ttyS") &&
                                     read_attribute(it->path() / "type") == kUnknownPortType;
            if (!placeholder)
                ttys.push_back({std::move(name), std::move(*hardware), false});
        }
        it.increment(ec);
        if (ec)
            return failed(ec);
    }
    std::sort(ttys.begin(), ttys.end(),
              [](const SerialTty& a, const SerialTty& b) { return a.name < b.name; });
    return ttys;
}

}  // namespace morvel::platform::sysfs
