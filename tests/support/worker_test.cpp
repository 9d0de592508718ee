#include "support/worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/rand.h>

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

// The stack size is read back from inside the thread. The size asked is above the system's
// default (8 MiB), since the system may hand a smaller request a larger stack that it kept
// from an ended thread.
TEST(Worker, RunsOnTheStackSizeAsked) {
    const auto stack_of_own_thread = [] {
        pthread_attr_t attributes;
        std::size_t bytes = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &bytes);
            pthread_attr_destroy(&attributes);
        }
        return bytes;
    };
    constexpr std::size_t kAsked = std::size_t{32} << 20;
    auto sized = spawn_worker("morvel-test", stack_of_own_thread, WorkerOptions{kAsked});
    auto plain = spawn_worker("morvel-test", stack_of_own_thread);
    ASSERT_TRUE(sized.ok());
    ASSERT_TRUE(plain.ok());
    EXPECT_GE(sized->join().value_or(0), kAsked);
    EXPECT_LT(plain->join().value_or(0), kAsked);
}

TEST(Worker, RefusesAStackTooSmallToStart) {
    bool ran = false;
    auto refused = spawn_worker("morvel-test", [&ran] { ran = true; }, WorkerOptions{1});
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(refused.error().empty());
    EXPECT_FALSE(ran);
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

// The wake runs on the worker's thread after its state is final, for an answer and for a
// failure alike, so a woken event loop always finds the worker finished.
std::atomic<int> wakes{0};
std::atomic<bool> finished_when_woken{true};
std::atomic<const WorkerHandle<int>*> watched{nullptr};
void count_wake() {
    if (const WorkerHandle<int>* handle = watched.load())
        finished_when_woken = finished_when_woken && handle->is_finished();
    ++wakes;
}

TEST(Worker, WakesTheEventLoopWhenItsBodyHasEnded) {
    set_worker_end_wake(count_wake);
    auto answered = spawn_worker("morvel-test", [] { return 1; });
    ASSERT_TRUE(answered.ok());
    watched = &*answered;
    answered->join();
    auto failed = spawn_worker("morvel-test", []() -> int { throw std::runtime_error("boom"); });
    ASSERT_TRUE(failed.ok());
    failed->join();
    watched = nullptr;
    set_worker_end_wake(nullptr);
    auto unseen = spawn_worker("morvel-test", [] { return 2; });
    ASSERT_TRUE(unseen.ok());
    unseen->join();
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_TRUE(finished_when_woken.load());
}

std::atomic<int> frame_wakes{0};
void count_frame_wake() {
    ++frame_wakes;
}

// Requests between two frames wake the window once; the frame's start re-arms the wake.
TEST(Worker, FrameWakeRequestsCoalesceUntilTheFrameTakesThem) {
    set_worker_end_wake(count_frame_wake);
    take_frame_wake();
    request_frame_wake();
    request_frame_wake();
    request_frame_wake();
    EXPECT_EQ(frame_wakes.load(), 1);
    take_frame_wake();
    request_frame_wake();
    EXPECT_EQ(frame_wakes.load(), 2);
    set_worker_end_wake(nullptr);
    take_frame_wake();
}

// A handle dropped while its thread runs: the thread is joined once it has ended, with the
// state OpenSSL kept for it released (the leak checker reports it otherwise when the program
// ends first); a thread that has not ended by the limit is left running and counted.
TEST(Worker, ReleasedThreadsAreJoinedOnceTheyEnd) {
    auto [go, wait] = make_channel<int>(1);
    {
        auto handle = spawn_worker("morvel-test-released", [wait = std::move(wait)]() mutable {
            unsigned char bytes[16];
            (void)RAND_bytes(bytes, sizeof bytes);  // per-thread state in OpenSSL
            int value = 0;
            (void)wait.recv(value);
        });
        ASSERT_TRUE(handle.ok());
        handle->release();
    }
    EXPECT_EQ(join_released_workers(std::chrono::milliseconds(20)), 1u);
    go.send(1);

    auto ended = spawn_worker("morvel-test-released", [] {
        unsigned char bytes[16];
        return RAND_bytes(bytes, sizeof bytes) == 1;
    });
    ASSERT_TRUE(ended.ok());
    ended->release();
    EXPECT_EQ(join_released_workers(std::chrono::seconds(30)), 0u);
}

std::atomic<bool> g_exiting{false};

// A released thread that ends while the process exits finds OpenSSL still up, also in a
// program whose first release came before OpenSSL started (whose clean-up at exit would
// otherwise run first).
TEST(WorkerDeathTest, OpenSslOutlivesTheReleasedThreadsAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto first = spawn_worker("morvel-test-first", [] {});
            if (!first.ok())
                std::exit(2);
            first->release();
            std::atexit([] { g_exiting = true; });
            unsigned char bytes[16];
            (void)RAND_bytes(bytes, sizeof bytes);  // OpenSSL starts
            auto late = spawn_worker("morvel-test-late", [] {
                while (!g_exiting)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // Fails once OpenSSL was cleaned up.
                if (OPENSSL_init_crypto(0, nullptr) != 1)
                    std::_Exit(4);
            });
            if (!late.ok())
                std::exit(3);
            late->release();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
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
