/*
 * Answers questions about links, files, folders and device nodes through direct system calls. The
 * object holds no state, so one shared instance is handed out and its calls can come in any order.
 * Lookups follow links, except read_link and the link flag in list_folder. Failures come back as
 * an empty optional, false or Missing; list_folder alone passes on an error text.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/device_files.hpp"

namespace morvel::platform {

namespace fs = std::filesystem;

namespace {

class SystemDeviceFiles final : public DeviceFiles {
  public:
    LinkReading read_link(const fs::path& path) const override {
        std::string target(256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
            if (n < 0) {
                // EINVAL is how readlink says that the path exists but is no link; other errors, a
                // refused permission included, are reported as Missing.
                if (errno == EINVAL)
                    return {LinkReading::Kind::NotLink, {}};
                return {LinkReading::Kind::Missing, {}};
            }
            // readlink cuts silently, so a full buffer is ambiguous: 255 bytes in a 256-byte
            // buffer are complete, 256 lead to another try with 512.
            if (static_cast<std::size_t>(n) < target.size()) {
                target.resize(static_cast<std::size_t>(n));
                return {LinkReading::Kind::Link, std::move(target)};
            }
            // The text may have been cut at the buffer's end: again with more room.
            target.resize(target.size() * 2);
        }
    }

    std::optional<std::string> read_file(const fs::path& path, std::size_t limit) const override {
        // Non-blocking so that a stray FIFO in a tree can never stall a scan.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return std::nullopt;
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(fd);
            return std::nullopt;
        }
        std::string text;
        char buffer[1024];
        bool failed = false;
        // With a limit of 1024, a 1024-byte file needs a second read that returns 0, and is
        // accepted; at 1025 bytes the second read adds one more and the text is refused, not cut.
        while (text.size() <= limit) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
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
        if (failed || text.size() > limit)
            return std::nullopt;
        return text;
    }

    bool is_regular_file(const fs::path& path) const override {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    }

    bool is_folder(const fs::path& path) const override {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }

    Result<std::vector<FolderEntry>, std::string> list_folder(const fs::path& path) const override {
        std::error_code ec;
        fs::directory_iterator it(path, ec);
        std::vector<FolderEntry> entries;
        // A failed step sets ec and ends the loop; the entries gathered so far are then dropped,
        // so callers never get a partial list.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code kind_ec;
            const bool link = it->is_symlink(kind_ec) && !kind_ec;
            entries.push_back({it->path().filename().string(), link});
        }
        if (ec)
            return err(ec.message());
        return entries;
    }

    std::optional<NodeStatus> node_status(const fs::path& path) const override {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0)
            return std::nullopt;
        return NodeStatus{S_ISCHR(status.st_mode), major(status.st_rdev)};
    }
};

}  // namespace

std::shared_ptr<const DeviceFiles> system_device_files() {
    static const auto files = std::make_shared<const SystemDeviceFiles>();
    return files;
}

}  // namespace morvel::platform
