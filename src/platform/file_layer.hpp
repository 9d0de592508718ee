// FileLayer: the writes, flushes and hard links of files whose durability matters, as one seam. The
// program uses the real calls; tests pass layers that fail on cue or that remember which
// bytes reached the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "platform/file.hpp"
#include "platform/system_error.hpp"
#include "support/result.hpp"

namespace morvel::platform {

struct FileLayer {
    // Writes every byte at the file's position (File::write_all).
    std::function<Result<void, SystemError>(File&, std::span<const std::uint8_t>)> write =
        [](File& file, std::span<const std::uint8_t> bytes) { return file.write_all(bytes); };
    // Flushes the file's data, and what is needed to read it back, to the disk.
    std::function<Result<void, SystemError>(File&)> flush = [](File& file) {
        return file.sync_data();
    };
    // Gives a finished file a second name (add_hard_link), for publishing by link.
    HardLink link = add_hard_link;
};

}  // namespace morvel::platform
