/*
 * Checks the bounded channel that make_channel returns as a sender and receiver pair. Values come
 * out in the order they went in, and a full queue refuses a value without taking it. Senders can
 * be copied, so the receiver sees Disconnected only when the last sender is gone and the queue is
 * empty.
 */
#include "support/channel.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace morvel {
namespace {

TEST(Channel, BoundedTrySendKeepsRefusedValue) {
    auto [tx, rx] = make_channel<std::string>(2);
    std::string a = "a", b = "b", c = "c";
    EXPECT_EQ(tx.try_send(a), SendStatus::Sent);
    EXPECT_EQ(tx.try_send(b), SendStatus::Sent);
    EXPECT_EQ(tx.try_send(c), SendStatus::Full);
    EXPECT_EQ(c, "c");  // not moved when refused
    std::string out;
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Received);
    EXPECT_EQ(out, "a");
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Received);
    EXPECT_EQ(out, "b");
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Empty);
}

TEST(Channel, DisconnectSeenFromBothSides) {
    auto [tx, rx] = make_channel<int>(4);
    auto tx2 = tx;
    EXPECT_EQ(tx.try_send(1), SendStatus::Sent);
    tx.reset();
    int out = 0;
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Received);  // queued values survive the sender
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Empty);     // one sender is still there
    tx2.reset();
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Disconnected);
    EXPECT_EQ(rx.recv(out), RecvStatus::Disconnected);

    // The queue is empty and has room for one value, so both sends fail because of the missing
    // receiver and not for lack of space.
    auto [tx3, rx3] = make_channel<int>(1);
    rx3.reset();
    EXPECT_EQ(tx3.try_send(5), SendStatus::Disconnected);
    EXPECT_EQ(tx3.send(5), SendStatus::Disconnected);
}

TEST(Channel, BlockingSendAndReceiveAcrossThreads) {
    auto [tx, rx] = make_channel<int>(1);
    // The thread must own the only sender: it goes away with the lambda, and that ends the receive
    // loop below. A sender kept in the test would leave recv waiting forever after value 999.
    std::thread producer([tx = std::move(tx)]() mutable {
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(tx.send(i), SendStatus::Sent);
    });
    int out = -1, expected = 0;
    while (rx.recv(out) == RecvStatus::Received) {
        ASSERT_EQ(out, expected++);
    }
    producer.join();
    EXPECT_EQ(expected, 1000);
}

TEST(Channel, RecvForTimesOutOnIdleQueue) {
    // The sender stays alive through the wait, so the result is Timeout and not Disconnected.
    auto [tx, rx] = make_channel<int>(1);
    int out = 0;
    EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(1), out), RecvStatus::Timeout);
}

}  // namespace
}  // namespace morvel

namespace morvel {
namespace {

// Dropping the receiver destroys queued values outside the channel's lock, so a queued value
// whose destructor touches the same channel cannot deadlock.
TEST(Channel, DroppedQueueIsDestroyedOutsideTheLock) {
    struct Probe {
        Sender<Probe>* channel = nullptr;
        ~Probe() {
            if (channel) {
                EXPECT_TRUE(channel->receiver_gone());
            }
        }
    };
    auto [tx, rx] = make_channel<Probe>(2);
    Probe probe;
    probe.channel = &tx;
    ASSERT_EQ(tx.try_send(probe), SendStatus::Sent);
    // The queued copy keeps its pointer; clearing this one stops the local probe from running the
    // check as well.
    probe.channel = nullptr;
    // Destroys the queued probe, which expects receiver_gone() to be true, so the receiver must be
    // marked gone before its values are destroyed.
    rx.reset();
}

}  // namespace
}  // namespace morvel
