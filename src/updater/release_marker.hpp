// The release marker: the identity that a Morvel program file carries about itself, and that
// the updater reads from a package and from the installed program before replacing anything.
//
// Format: a text record anywhere in the file (the program keeps it in a section of its own),
// starting with the line "MORVEL-RELEASE-MARKER/1", followed by lines "key=value" and ended
// by a NUL byte, at most 1024 bytes in all:
//
//   MORVEL-RELEASE-MARKER/1\n
//   product=Morvel\n
//   name=morvel\n                  the program's file name as released
//   description=Morvel\n           "Morvel … setup" for a setup program
//   comments=Morvel portable\n     empty, or "Morvel portable" for a portable build
//   version=1.2.0.3\n              four numbers of 0 to 65535
//   \0
//
// Every key appears once, in any order; product and version are required, the others may be
// left out (empty). The first record in the file that reads completely counts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.hpp"
#include "support/release_version.hpp"
#include "support/result.hpp"

namespace morvel::updater {

inline constexpr std::string_view kReleaseMarkerMagic = "MORVEL-RELEASE-MARKER/1\n";
inline constexpr std::size_t kReleaseMarkerMaxBytes = 1024;

struct ReleaseIdentity {
    std::string product;
    std::string name;
    std::string description;
    std::string comments;
    ReleaseVersion version{};
    friend bool operator==(const ReleaseIdentity&, const ReleaseIdentity&) = default;
};

// The reading of "1.2.0.3" (exactly four decimal numbers of 0 to 65535).
Result<ReleaseVersion, std::string> parse_version(std::string_view text);

// The record, NUL included.
std::string release_marker_text(const ReleaseIdentity& identity);

// The marker of an open file, read from its start; the error says why none was found.
Result<ReleaseIdentity, std::string> read_release_marker(platform::File& file);

// What the file is checked as.
enum class ReleaseFileKind : std::uint8_t { Installer, Portable, Installed };

// The version of a file whose marker passed the checks for `kind`, or the refusal's text.
Result<ReleaseVersion, std::string> checked_release_version(const ReleaseIdentity& identity,
                                                     ReleaseFileKind kind);

}  // namespace morvel::updater
