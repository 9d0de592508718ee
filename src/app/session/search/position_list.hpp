// PositionList: a list of positions in a monitor's retained history that grows at
// its end and whose copies share its storage, so that a search result can be extended by the
// positions of newly arrived records without copying the positions it already holds.
//
// Lists hold a fixed-size block of positions together with their own length. Copying a list
// shares the block. Appending writes past the end of the list's own positions, in place, as
// long as the block has room and no other list sharing it has appended there already (the
// block remembers the longest length any of its lists claimed); otherwise the positions move
// to a new block twice as large. So every holder reads only positions that no one writes any
// more, a list may be extended on one thread while copies of it are read on others, and
// appending costs a constant amount per position over any run of appends.
//
// A list is not safe to change from two threads at once; copies of it are independent.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace morvel {

class PositionList {
public:
    PositionList() = default;
    PositionList(std::initializer_list<std::uint64_t> positions);
    explicit PositionList(const std::vector<std::uint64_t>& positions);
    PositionList(const PositionList&) = default;
    PositionList& operator=(const PositionList&) = default;
    PositionList(PositionList&& other) noexcept
        : block_(std::move(other.block_)), size_(std::exchange(other.size_, 0)) {}
    PositionList& operator=(PositionList&& other) noexcept {
        block_ = std::move(other.block_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    std::span<const std::uint64_t> view() const {
        return block_ ? std::span<const std::uint64_t>(block_->data.get(), size_)
                      : std::span<const std::uint64_t>();
    }
    operator std::span<const std::uint64_t>() const { return view(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::uint64_t* begin() const { return view().data(); }
    const std::uint64_t* end() const { return view().data() + size_; }
    std::uint64_t operator[](std::size_t index) const { return view()[index]; }

    void push_back(std::uint64_t position);
    // Room for `capacity` positions in all: later appends up to it write in place unless
    // another list took the room first.
    void reserve(std::size_t capacity);

    // Both lists read their positions from the same storage.
    bool shares_storage_with(const PositionList& other) const {
        return block_ != nullptr && block_ == other.block_;
    }

    friend bool operator==(const PositionList& a, const PositionList& b);
    friend bool operator==(const PositionList& a, const std::vector<std::uint64_t>& b);

private:
    struct Block {
        explicit Block(std::size_t capacity)
            : capacity(capacity),
              data(std::make_unique_for_overwrite<std::uint64_t[]>(capacity)) {}
        const std::size_t capacity;
        std::unique_ptr<std::uint64_t[]> data;
        // The longest length any list over this block has claimed: positions below it are
        // written once and then only read.
        std::atomic<std::size_t> claimed{0};
    };

    // Moves the positions to a new block of `capacity` (at least the current length).
    void move_to_block(std::size_t capacity);

    std::shared_ptr<Block> block_;
    std::size_t size_ = 0;
};

}  // namespace morvel
