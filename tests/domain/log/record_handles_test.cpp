#include "domain/log/record_handles.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

namespace morvel {
namespace {

std::shared_ptr<const LogRecord> record_with_id(std::uint64_t id) {
    return std::make_shared<const LogRecord>(build_log_record(id, "line " + std::to_string(id)));
}

// Lists long enough to take many nodes, filled, trimmed at the front and freed on another
// thread than the one that filled them; the nodes given back serve the next list.
TEST(RecordHandles, NodesServeListsOnAnyThreadAndAreReused) {
    constexpr std::uint64_t kCount = 5000;
    RecordHandles first;
    for (std::uint64_t id = 0; id < kCount; ++id)
        first.push_back(record_with_id(id));
    first.erase(first.begin(), first.begin() + kCount / 8);
    ASSERT_EQ(first.size(), kCount - kCount / 8);
    EXPECT_EQ(first.front()->id, kCount / 8);
    EXPECT_EQ(first.back()->id, kCount - 1);

    std::thread([list = std::move(first)]() mutable { list.clear(); }).join();

    std::set<void*> taken;
    for (int i = 0; i < 4; ++i)
        taken.insert(take_handle_node());
    EXPECT_EQ(taken.size(), 4u);
    void* const given = *taken.begin();
    give_back_handle_node(given);
    EXPECT_EQ(take_handle_node(), given);
    for (void* node : taken)
        give_back_handle_node(node);

    RecordHandles second(kCount, nullptr);
    second[kCount - 1] = record_with_id(7);
    EXPECT_EQ(second.back()->id, 7u);
}

}  // namespace
}  // namespace morvel
