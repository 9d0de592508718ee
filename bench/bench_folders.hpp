// Scratch folders of the benchmarks and the name of the file system that holds a path.
#pragma once

#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace morvel::bench {

inline std::filesystem::path scratch(const std::string& name,
                              const std::filesystem::path& parent =
                                  std::filesystem::temp_directory_path()) {
    auto folder = parent / ("morvel-bench-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// /dev/shm where there is one, else the temporary folder: scratch whose writes cost no disk.
inline std::filesystem::path memory_folder() {
    return std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
}

// The name of the file system that holds `path`.
inline std::string file_system_of(const std::filesystem::path& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x01021994:
        return "tmpfs";
    case 0xEF53:
        return "ext2/3/4";
    case 0x9123683E:
        return "btrfs";
    case 0x58465342:
        return "xfs";
    case 0x794C7630:
        return "overlayfs";
    default: {
        char hex[32];
        std::snprintf(hex, sizeof hex, "type 0x%lx", static_cast<unsigned long>(info.f_type));
        return hex;
    }
    }
}

}  // namespace morvel::bench
