// CancelFlag: the one way to ask running work to give up. The asker and the worker share it;
// the worker looks at it between steps and ends early, answering "cancelled" its own way.
#pragma once

#include <atomic>
#include <memory>

namespace morvel {

using CancelFlag = std::atomic<bool>;
using SharedCancelFlag = std::shared_ptr<CancelFlag>;

inline SharedCancelFlag make_cancel_flag() {
    return std::make_shared<CancelFlag>(false);
}

inline void request_cancel(CancelFlag& flag) {
    flag.store(true, std::memory_order_release);
}

inline bool is_cancelled(const CancelFlag& flag) {
    return flag.load(std::memory_order_acquire);
}

}  // namespace morvel
