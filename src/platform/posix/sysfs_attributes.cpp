#include "platform/posix/sysfs_attributes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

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

std::optional<std::uint16_t> parse_hex_id(std::string_view text) {
    if (text.size() != 4)
        return std::nullopt;
    std::uint16_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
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
    auto vid = parse_hex_id(*vendor);
    auto pid = parse_hex_id(*product);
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

}  // namespace morvel::platform::sysfs
