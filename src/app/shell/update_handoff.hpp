// UpdateHandoff: a verified update package handed from the window to the program's main
// after the window has closed, so that the package replaces the program only once it has
// stopped.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace morvel {

enum class UpdatePackageKind : std::uint8_t {
    Portable,   // a replacement program file
    Installer,  // a setup program
};

struct UpdateHandoff {
    std::filesystem::path package_path;           // the downloaded and verified package
    std::filesystem::path destination_path;       // the program file a portable package replaces
    std::array<std::uint16_t, 4> base_version{};  // the installed version the package expects
    std::array<std::uint16_t, 4> new_version{};   // the version of the signed release
    std::string sha256;                           // the package's digest, hexadecimal
    std::uint64_t expires_unix_seconds = 0;       // not to be installed at or after this time
    UpdatePackageKind kind = UpdatePackageKind::Portable;
};

}  // namespace morvel
