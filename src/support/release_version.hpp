// A release's four-part version (major.minor.patch.build), as the program, its update
// hand-off and the updater all read and write it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace morvel {

using ReleaseVersion = std::array<std::uint16_t, 4>;

// "1.2.0.3"
std::string format_release_version(const ReleaseVersion& version);

}  // namespace morvel
