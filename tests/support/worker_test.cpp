#include "support/worker.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/counter.hpp"

namespace morvel {
namespace {

TEST(Worker, ReturnsValueAndNamesThread) {
    auto handle = spawn_worker("morvel-test-worker-long-name", [] {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return std::string(name);
    });
    ASSERT_TRUE(handle.ok());
    auto value = handle->join();
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, "morvel-test-wor");  // the system keeps 15 bytes
}

TEST(Worker, ExceptionAtTheEdgeMarksStoppedUnexpectedly) {
    auto handle = spawn_worker("morvel-test", []() -> int { throw std::runtime_error("boom"); });
    ASSERT_TRUE(handle.ok());
    auto& h = handle.value();
    EXPECT_FALSE(h.join().has_value());
}

TEST(Worker, StateBecomesStoppedUnexpectedly) {
    auto handle = spawn_worker("morvel-test", [] { throw 42; });
    ASSERT_TRUE(handle.ok());
    while (!handle->is_finished()) std::this_thread::yield();
    EXPECT_EQ(handle->state(), WorkerState::StoppedUnexpectedly);
}

TEST(NonWrappingCounter, StopsAtTheLargestValue) {
    NonWrappingCounter c(UINT64_MAX - 1);
    EXPECT_EQ(c.next(), UINT64_MAX);
    EXPECT_TRUE(c.exhausted());
    EXPECT_EQ(c.next(), std::nullopt);
    EXPECT_EQ(c.last(), UINT64_MAX);
    EXPECT_EQ(NonWrappingCounter().next(), 1u);
    EXPECT_EQ(checked_add(UINT64_MAX, 1), std::nullopt);
    EXPECT_EQ(checked_add(UINT64_MAX - 1, 1), UINT64_MAX);
}

}  // namespace
}  // namespace morvel
