// Channel<T>: the bounded queue over which workers and the GUI thread talk.
//
// make_channel<T>(capacity) gives a Sender and a Receiver. Senders may be copied; when the
// last sender is gone the receiver sees Disconnected once the queue is empty, and when the
// receiver is gone every send reports Disconnected. A value is moved out of the caller only
// when it was accepted.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace morvel {

enum class SendStatus { Sent, Full, Disconnected };
enum class RecvStatus { Received, Empty, Timeout, Disconnected };

namespace detail {
// Wakes the window's event loop for what a worker thread just put into a channel (or the
// end of its last sender); nothing on the window's own thread. Defined beside the frame wake.
void wake_frame_for_delivery();

template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t cap) : capacity(cap == 0 ? 1 : cap) {}
    std::mutex mutex;
    std::condition_variable readable;
    std::condition_variable writable;
    std::deque<T> queue;
    std::size_t capacity;
    std::size_t senders = 1;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    Sender(const Sender& o) : state_(o.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // Drops this end; the receiver sees the disconnect when no sender is left.
    void reset() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        state_->readable.notify_all();
        state_.reset();
        if (last) detail::wake_frame_for_delivery();
    }
    bool valid() const { return state_ != nullptr; }

    SendStatus try_send(T& value) {
        if (!state_) return SendStatus::Disconnected;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return SendStatus::Disconnected;
            if (state_->queue.size() >= state_->capacity) return SendStatus::Full;
            state_->queue.push_back(std::move(value));
        }
        state_->readable.notify_one();
        detail::wake_frame_for_delivery();
        return SendStatus::Sent;
    }
    SendStatus try_send(T&& value) { return try_send(value); }

    // Waits while the queue is full; fails only when the receiver is gone.
    SendStatus send(T& value) {
        if (!state_) return SendStatus::Disconnected;
        {
            std::unique_lock lock(state_->mutex);
            state_->writable.wait(lock, [&] {
                return !state_->receiver_alive || state_->queue.size() < state_->capacity;
            });
            if (!state_->receiver_alive) return SendStatus::Disconnected;
            state_->queue.push_back(std::move(value));
        }
        state_->readable.notify_one();
        detail::wake_frame_for_delivery();
        return SendStatus::Sent;
    }
    SendStatus send(T&& value) { return send(value); }

    bool receiver_gone() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

    // Whether try_send would answer Full now.
    bool full() const {
        if (!state_)
            return false;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive && state_->queue.size() >= state_->capacity;
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& o) noexcept : state_(std::move(o.state_)) {}
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            reset();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~Receiver() { reset(); }

    void reset() {
        if (!state_) return;
        // Queued values are destroyed after the lock is released: dropping one may close
        // another channel (a queued sender or port), which must not happen under this lock.
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_->writable.notify_all();
        state_.reset();
    }
    bool valid() const { return state_ != nullptr; }

    RecvStatus try_recv(T& out) {
        if (!state_) return RecvStatus::Disconnected;
        std::unique_lock lock(state_->mutex);
        return take(lock, out, RecvStatus::Empty);
    }
    std::optional<T> try_recv() {
        T out{};
        if (try_recv(out) == RecvStatus::Received) return out;
        return std::nullopt;
    }

    template <class Rep, class Period>
    RecvStatus recv_for(std::chrono::duration<Rep, Period> timeout, T& out) {
        if (!state_) return RecvStatus::Disconnected;
        std::unique_lock lock(state_->mutex);
        state_->readable.wait_for(lock, timeout,
                                  [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take(lock, out, RecvStatus::Timeout);
    }

    // Waits at most `timeout` until a value is queued or every sender is gone, taking
    // nothing: true when either happened.
    template <class Rep, class Period>
    bool wait_for(std::chrono::duration<Rep, Period> timeout) const {
        if (!state_) return true;
        std::unique_lock lock(state_->mutex);
        return state_->readable.wait_for(
            lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
    }

    RecvStatus recv(T& out) {
        if (!state_) return RecvStatus::Disconnected;
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take(lock, out, RecvStatus::Disconnected);
    }

    std::size_t size() const {
        if (!state_) return 0;
        std::lock_guard lock(state_->mutex);
        return state_->queue.size();
    }
    bool senders_gone() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0;
    }

private:
    RecvStatus take(std::unique_lock<std::mutex>& lock, T& out, RecvStatus when_empty) {
        if (state_->queue.empty()) {
            return state_->senders == 0 ? RecvStatus::Disconnected : when_empty;
        }
        out = std::move(state_->queue.front());
        state_->queue.pop_front();
        lock.unlock();
        state_->writable.notify_one();
        return RecvStatus::Received;
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace morvel
