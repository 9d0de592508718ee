#include "domain/log/record_handles.hpp"

#include <mutex>

#include "platform/bulk_memory.hpp"

namespace morvel {

namespace {

// Nodes given back form a list through their first bytes; fresh nodes are cut one after the
// other from the open region.
struct HandleNodes {
    std::mutex lock;
    void* given_back = nullptr;
    char* region = nullptr;
    std::size_t used = platform::kBulkRegionBytes;
};

HandleNodes& handle_nodes() {
    static HandleNodes* nodes = new HandleNodes();  // never destroyed: lists outlive statics
    return *nodes;
}

}  // namespace

void* take_handle_node() {
    HandleNodes& nodes = handle_nodes();
    const std::lock_guard<std::mutex> guard(nodes.lock);
    if (nodes.given_back != nullptr) {
        void* node = nodes.given_back;
        platform::mark_bulk_used(node, kHandleNodeBytes);
        nodes.given_back = *static_cast<void**>(node);
        return node;
    }
    if (nodes.used == platform::kBulkRegionBytes) {
        nodes.region = static_cast<char*>(platform::allocate_bulk_region());
        nodes.used = 0;
    }
    void* node = nodes.region + nodes.used;
    nodes.used += kHandleNodeBytes;
    return node;
}

void give_back_handle_node(void* node) noexcept {
    HandleNodes& nodes = handle_nodes();
    const std::lock_guard<std::mutex> guard(nodes.lock);
    *static_cast<void**>(node) = nodes.given_back;
    nodes.given_back = node;
    // The link stays readable; the rest of the node is out of use until taken again.
    platform::mark_bulk_unused(static_cast<char*>(node) + sizeof(void*),
                               kHandleNodeBytes - sizeof(void*));
}

}  // namespace morvel
