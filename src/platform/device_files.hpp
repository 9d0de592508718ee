// DeviceFiles: the file-system calls that reading the system's device information makes (the
// sysfs tree and the device-node folder), one call each, as one seam. The program uses the
// system's; tests wrap them to count or steer what a scan asks of the system.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace morvel::platform {

// What reading a path as a symbolic link found. `Missing` stands for every failure other than
// "not a link": no such path, a part of it that is not a folder, no permission.
struct LinkReading {
    enum class Kind { Link, NotLink, Missing };
    Kind kind = Kind::Missing;
    std::string target;  // the link's own text, for a link
};

struct FolderEntry {
    std::string name;
    bool is_link = false;  // the entry itself is a symbolic link
};

// What a path leads to (links followed), as far as device nodes need it.
struct NodeStatus {
    bool character_device = false;
    unsigned major = 0;
};

class DeviceFiles {
  public:
    virtual ~DeviceFiles() = default;
    virtual LinkReading read_link(const std::filesystem::path& path) const = 0;
    // The bytes of a regular file when it has at most `limit` of them; none when it is missing,
    // is not a regular file, cannot be read or is longer. Never blocks on a FIFO.
    virtual std::optional<std::string> read_file(const std::filesystem::path& path,
                                                 std::size_t limit) const = 0;
    // Links followed.
    virtual bool is_regular_file(const std::filesystem::path& path) const = 0;
    virtual bool is_folder(const std::filesystem::path& path) const = 0;
    // The entries of a folder in the system's order; the error is the system's text.
    virtual Result<std::vector<FolderEntry>, std::string> list_folder(
        const std::filesystem::path& path) const = 0;
    virtual std::optional<NodeStatus> node_status(const std::filesystem::path& path) const = 0;
};

// The system's calls; one shared instance.
std::shared_ptr<const DeviceFiles> system_device_files();

}  // namespace morvel::platform
