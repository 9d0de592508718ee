/*
 * Appending is built on claiming: push_back advances the block's claimed count by
 * compare-and-swap, and only the list that wins the slot writes it. A list that finds the slot
 * taken or the block full copies its own positions out through move_to_block and goes on there.
 * The constructors reserve first, so their appends stay in one block.
 */
#include "app/session/search/position_list.hpp"

#include <algorithm>

namespace morvel {

namespace {

constexpr std::size_t kSmallestPositionBlock = 16;

}  // namespace

PositionList::PositionList(std::initializer_list<std::uint64_t> positions) {
    reserve(positions.size());
    for (const std::uint64_t position : positions)
        push_back(position);
}

PositionList::PositionList(const std::vector<std::uint64_t>& positions) {
    reserve(positions.size());
    for (const std::uint64_t position : positions)
        push_back(position);
}

void PositionList::move_to_block(std::size_t capacity) {
    auto next = std::make_shared<Block>(std::max(capacity, size_));
    if (size_ > 0)
        std::copy_n(block_->data.get(), size_, next->data.get());
    // Relaxed order suffices, since no other list can reach the new block yet.
    next->claimed.store(size_, std::memory_order_relaxed);
    block_ = std::move(next);
}

void PositionList::reserve(std::size_t capacity) {
    if (capacity == 0)
        return;
    // Spare capacity counts only while this list's end is the claimed end; otherwise the next
    // append would have to move anyway.
    if (block_ && capacity <= block_->capacity &&
        block_->claimed.load(std::memory_order_acquire) == size_)
        return;
    if (capacity > size_ || !block_)
        move_to_block(std::max(capacity, kSmallestPositionBlock));
}

void PositionList::push_back(std::uint64_t position) {
    if (block_ && size_ < block_->capacity) {
        // The slot after this list's end is free unless a list sharing the block claimed it.
        std::size_t expected = size_;
        if (block_->claimed.compare_exchange_strong(expected, size_ + 1,
                                                    std::memory_order_acq_rel)) {
            block_->data[size_] = position;
            ++size_;
            return;
        }
    }
    // A full block of 16 grows to 32; a list of 5 that lost its slot gets 16.
    move_to_block(std::max(kSmallestPositionBlock, size_ * 2));
    block_->data[size_] = position;
    block_->claimed.store(size_ + 1, std::memory_order_relaxed);
    ++size_;
}

bool operator==(const PositionList& a, const PositionList& b) {
    return std::ranges::equal(a.view(), b.view());
}

bool operator==(const PositionList& a, const std::vector<std::uint64_t>& b) {
    return std::ranges::equal(a.view(), b);
}

}  // namespace morvel
