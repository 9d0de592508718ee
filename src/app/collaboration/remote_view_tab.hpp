// The remote view that is open in a monitor tab: the monitor that shows it and the view id of
// the reads that fill it.
#pragma once

#include <cstdint>

namespace morvel {

struct RemoteViewTab {
    std::uint64_t monitor_id = 0;
    std::uint64_t view_id = 0;
};

}  // namespace morvel
