/*
 * Exercises the listener and its connections over real loopback sockets. A test opens a listener
 * on a free port, connects a RawSocketClient, and polls until the accepted connection turns up.
 * From there it checks who can connect, what happens to the port on closing, what a child process
 * inherits, and how a connection behaves when its peer resets.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>

#include "platform/loopback_listener.hpp"
#include "platform/raw_socket_client.hpp"

// POSIX leaves it to the program to declare environ. Declared inside the namespace below, it would
// be a different variable.
extern char** environ;

namespace morvel::platform {
namespace {

using morvel::testing::RawSocketClient;

// Port 0 lets the system choose a free port, so tests running side by side do not collide; port()
// then tells which one it was.
LoopbackListener open_free() {
    auto listener = LoopbackListener::open(0);
    EXPECT_TRUE(listener.ok());
    return std::move(listener).value();
}

// Polls for a connection for up to two seconds.
std::optional<LoopbackConnection> accept_soon(LoopbackListener& listener) {
    for (int i = 0; i < 200; ++i) {
        // Three outcomes are possible: an error, success with nobody waiting, and success with a
        // connection. An error is recorded as a test failure, but polling goes on.
        auto accepted = listener.try_accept();
        EXPECT_TRUE(accepted.ok());
        if (accepted.ok() && *accepted)
            return std::move(*accepted);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

TEST(LoopbackListener, ListensOn127001Only) {
    LoopbackListener listener = open_free();
    ASSERT_NE(listener.port(), 0);
    auto none = listener.try_accept();
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);

    RawSocketClient other;
    EXPECT_FALSE(other.connect(listener.port(), "127.0.0.2"));
    RawSocketClient client;
    ASSERT_TRUE(client.connect(listener.port()));
    auto connection = accept_soon(listener);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->peer_is_loopback());
}

TEST(LoopbackListener, APortThatAnotherSocketHoldsIsRefused) {
    LoopbackListener first = open_free();
    auto second = LoopbackListener::open(first.port());
    ASSERT_FALSE(second.ok());
    // port() is asked again after this close, so the listener has to go on reporting its old
    // number.
    first.close();
    // Once the holder is gone the port is free again.
    EXPECT_TRUE(LoopbackListener::open(first.port()).ok());
}

TEST(LoopbackListener, AChildProcessDoesNotInheritTheSockets) {
    LoopbackListener listener = open_free();
    const std::uint16_t port = listener.port();
    RawSocketClient client;
    ASSERT_TRUE(client.connect(port));
    auto connection = accept_soon(listener);
    ASSERT_TRUE(connection);

    pid_t child = -1;
    const char* argv[] = {"/bin/sleep", "5", nullptr};
    // Descriptors are inherited at the moment of the spawn, so both sockets must be open by now.
    // The child sleeps so that it is still running while the checks below are made.
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // Had the child inherited the listening socket, the port would stay taken.
    listener.close();
    auto again = LoopbackListener::open(port);
    EXPECT_TRUE(again.ok());
    // Had it inherited the connection, the client would not see it close.
    connection->close();
    EXPECT_EQ(client.read_all(), "");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(LoopbackConnection, ReceivesPollsAndSurvivesAPeerThatIsGone) {
    LoopbackListener listener = open_free();
    RawSocketClient client;
    ASSERT_TRUE(client.connect(listener.port()));
    auto connection = accept_soon(listener);
    ASSERT_TRUE(connection);
    // Without this the first receive, made before anything was sent, would wait instead of
    // answering NoData.
    ASSERT_TRUE(connection->set_non_blocking());
    char buffer[16];
    using State = LoopbackConnection::Received::State;
    EXPECT_EQ(connection->receive(buffer, sizeof buffer).state, State::NoData);

    client.send("hello");
    LoopbackConnection::Received received;
    // Waits up to 200 x 5 ms, one second, because the bytes may not have arrived when send
    // returns.
    for (int i = 0; i < 200 && received.state != State::Data; ++i) {
        received = connection->receive(buffer, sizeof buffer);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(received.state, State::Data);
    EXPECT_EQ(std::string_view(buffer, received.size), "hello");

    // Writing to a peer that reset the connection neither raises SIGPIPE nor fails loudly.
    client.reset();
    // On a reset connection the first write typically fails with ECONNRESET and only later ones
    // with EPIPE, where SIGPIPE would strike, so a single send would not reach that case. The
    // pauses give the reset time to arrive.
    for (int i = 0; i < 3; ++i) {
        connection->send_once("reply");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Both answers are right: a send may already have used up the pending reset error, after which
    // a receive sees just the end of the stream.
    const auto after = connection->receive(buffer, sizeof buffer).state;
    EXPECT_TRUE(after == State::Closed || after == State::Failed);
}

}  // namespace
}  // namespace morvel::platform
