// RecordHandles: an ordered list of shared record handles (a monitor's retained history, the
// rows of a remote view, the records of a session being saved). Its storage comes in nodes of
// a fixed size (the double-ended queue's own), and those nodes are taken from bulk memory
// regions: a history of 100,000 records holds about 1.6 MB of handles, which from the heap
// would cost a page fault for every 4 KiB touched first.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <new>

#include "domain/log/log_record.hpp"

namespace morvel {

// The size of the nodes that come from bulk memory; other sizes come from the heap.
inline constexpr std::size_t kHandleNodeBytes = 512;

// A node of `kHandleNodeBytes`, from the nodes given back or else from a bulk region. Nodes
// given back are kept for reuse (by any list, on any thread); the regions are never returned,
// so the memory kept is what the most handles held at once needed.
void* take_handle_node();
void give_back_handle_node(void* node) noexcept;

template <class T>
class HandleNodeAllocator {
  public:
    using value_type = T;

    HandleNodeAllocator() = default;
    template <class U>
    HandleNodeAllocator(const HandleNodeAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count * sizeof(T) == kHandleNodeBytes)
            return static_cast<T*>(take_handle_node());
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* at, std::size_t count) noexcept {
        if (count * sizeof(T) == kHandleNodeBytes)
            give_back_handle_node(at);
        else
            std::allocator<T>().deallocate(at, count);
    }

    friend bool operator==(const HandleNodeAllocator&, const HandleNodeAllocator&) { return true; }
};

using RecordHandles =
    std::deque<std::shared_ptr<const LogRecord>, HandleNodeAllocator<std::shared_ptr<const LogRecord>>>;

}  // namespace morvel
