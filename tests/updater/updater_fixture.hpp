// A program folder for the updater's tests: an installed program and a package beside it,
// each a file with some bytes around a release marker, and a request that matches them.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/temp_folder.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"
#include "updater/release_marker.hpp"
#include "updater/updater_install.hpp"

namespace morvel::updater::testing {

using morvel::testing::read_whole_file;
using morvel::testing::TempFolder;
using morvel::testing::write_whole_file;

inline ReleaseIdentity portable(ReleaseVersion version, std::string comments = "Morvel portable") {
    return ReleaseIdentity{"Morvel", "morvel", "Morvel", std::move(comments), version};
}

// Program bytes: a distinct head, the marker, a tail.
inline std::string program_bytes(const std::string& head, const ReleaseIdentity& identity) {
    // The head stands at both ends, so two programs with the same identity but different heads
    // still differ in content and digest.
    return head + std::string(3000, '\x7f') + release_marker_text(identity) + "tail of " + head;
}

inline std::string sha256_hex(const std::string& bytes) {
    const Sha256Digest digest = sha256(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return encode_hex_lower(std::span<const std::uint8_t>(digest));
}

// The folder is declared first because the three paths are built from it, and members are
// initialized in declaration order. Both byte strings are ready before the constructor body writes
// them out.
struct ProgramFolder {
    TempFolder folder;
    std::filesystem::path installed = folder / "morvel";
    std::filesystem::path package = folder / "morvel-1.1.0.0.download";
    std::filesystem::path lock = folder / "update.lock";
    std::string installed_bytes = program_bytes("old program", portable({1, 0, 0, 0}, ""));
    std::string package_bytes = program_bytes("new program", portable({1, 1, 0, 0}));

    ProgramFolder() { write(); }

    // Changing a byte string does not touch the disk. A test that changes one calls this again,
    // and the strings then serve as the expected file contents.
    void write() {
        write_whole_file(installed, installed_bytes);
        ::chmod(installed.c_str(), 0755);
        write_whole_file(package, package_bytes);
    }

    // The digest is taken from package_bytes at the moment of the call, so a request made before a
    // change keeps the old digest. Base and version are fixed and do not follow the markers in the
    // bytes.
    UpdaterRequest request() const {
        UpdaterRequest r;
        r.source = package;
        r.destination = installed;
        r.base = {1, 0, 0, 0};
        r.version = {1, 1, 0, 0};
        r.sha256 = sha256_hex(package_bytes);
        // This lies 100,000,000 seconds after the clock that system() sets, so the request has not
        // expired.
        r.expires = 2'000'000'000;
        r.package_kind = "portable";
        return r;
    }

    UpdaterSystem system() const {
        // Only the clock and the unique name are replaced, which makes expiry and backup names
        // predictable. Tests override further members on the returned copy.
        UpdaterSystem s = system_updater(lock);
        s.unix_now = [] { return std::uint64_t{1'900'000'000}; };
        s.unique_hex = [] { return std::string(32, 'a'); };
        return s;
    }

    std::string installed_now() const { return as_text(read_whole_file(installed)); }
    static std::string as_text(const std::vector<std::uint8_t>& bytes) {
        return std::string(bytes.begin(), bytes.end());
    }

    // Names in the folder other than the installed program, the package and the lock.
    std::vector<std::string> other_names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            const auto name = entry.path().filename();
            if (entry.path() != installed && entry.path() != package && entry.path() != lock)
                names.push_back(name.string());
        }
        // Directory iteration has no fixed order, so the names are sorted before tests compare
        // them as a list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace morvel::updater::testing
