// UpdateHandoff: a verified update package handed from the window to the program's main
// after the window has closed, so that the package replaces the program only once it has
// stopped.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "support/release_version.hpp"

namespace morvel {

enum class UpdatePackageKind : std::uint8_t {
    Portable,   // a replacement program file
    Installer,  // a setup program
};

// The downloaded package file. Until it is kept, the file belongs to this object and is
// deleted when the object is released; once kept, it is left for whoever it was given to.
class UpdatePackageFile {
  public:
    UpdatePackageFile() = default;
    explicit UpdatePackageFile(std::filesystem::path path) : path_(std::move(path)) {}
    UpdatePackageFile(UpdatePackageFile&& other) noexcept
        : path_(std::exchange(other.path_, {})), kept_(other.kept_) {}
    UpdatePackageFile& operator=(UpdatePackageFile&& other) noexcept;
    UpdatePackageFile(const UpdatePackageFile&) = delete;
    UpdatePackageFile& operator=(const UpdatePackageFile&) = delete;
    ~UpdatePackageFile() { release(); }

    const std::filesystem::path& path() const { return path_; }
    bool kept() const { return kept_; }
    void keep() { kept_ = true; }
    // Deletes the file now unless it is kept; the object then holds no file.
    void release();

  private:
    std::filesystem::path path_;
    bool kept_ = false;
};

struct UpdateHandoff {
    UpdatePackageFile package;                    // the downloaded and verified package
    std::filesystem::path destination_path;       // the program file a portable package replaces
    ReleaseVersion base_version{};                // the installed version the package expects
    ReleaseVersion new_version{};                 // the version of the signed release
    std::string sha256;                           // the package's digest, hexadecimal
    std::uint64_t expires_unix_seconds = 0;       // not to be installed at or after this time
    UpdatePackageKind kind = UpdatePackageKind::Portable;
};

}  // namespace morvel
