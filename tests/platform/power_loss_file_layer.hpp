// PowerLossDisk: a file layer for tests that plays a disk with a volatile write cache, in the
// manner of a crash-test file system. Every write goes to the real file and is remembered with
// its offset; a flush makes everything written before it durable. image_after(n, torn) gives
// the bytes a power loss after the first n events would leave: only what was flushed, and,
// when `torn` is given, the first `torn` bytes of what was written since the last flush (a
// write torn part-way).
//
// One disk serves one file: hand its layer to the code that writes that file alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/file_layer.hpp"

namespace morvel::testing {

class PowerLossDisk {
  public:
    struct Event {
        bool flush = false;
        std::uint64_t offset = 0;          // a write's position in the file
        std::vector<std::uint8_t> bytes;  // a write's bytes
    };

    platform::FileLayer layer() {
        platform::FileLayer files;
        files.write = [events = events_](platform::File& file, std::span<const std::uint8_t> bytes)
            -> Result<void, platform::SystemError> {
            auto at = file.seek(0, platform::SeekFrom::Current);
            if (!at) {
                return err(std::move(at.error()));
            }
            events->push_back(Event{false, *at, {bytes.begin(), bytes.end()}});
            return file.write_all(bytes);
        };
        files.flush = [events = events_](platform::File&) -> Result<void, platform::SystemError> {
            events->push_back(Event{true, 0, {}});
            return {};
        };
        return files;
    }

    std::size_t event_count() const { return events_->size(); }

    // The bytes written after the last flush among the first `events` events.
    std::size_t unflushed_bytes(std::size_t events) const {
        std::size_t n = 0;
        for (std::size_t i = last_flush_before(events); i < events; ++i) {
            n += (*events_)[i].bytes.size();
        }
        return n;
    }

    // What the disk holds after a power loss once the first `events` events have happened.
    std::vector<std::uint8_t> image_after(std::size_t events, std::size_t torn = 0) const {
        std::vector<std::uint8_t> image;
        const std::size_t durable = last_flush_before(events);
        for (std::size_t i = 0; i < durable; ++i) {
            apply((*events_)[i].offset, (*events_)[i].bytes, image);
        }
        for (std::size_t i = durable; i < events && torn != 0; ++i) {
            const Event& e = (*events_)[i];
            const std::size_t kept = std::min(torn, e.bytes.size());
            apply(e.offset, std::span(e.bytes).first(kept), image);
            torn -= kept;
        }
        return image;
    }

  private:
    // One past the last flush among the first `events` events (0 when there was none).
    std::size_t last_flush_before(std::size_t events) const {
        for (std::size_t i = events; i > 0; --i) {
            if ((*events_)[i - 1].flush) {
                return i;
            }
        }
        return 0;
    }

    static void apply(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                      std::vector<std::uint8_t>& image) {
        if (image.size() < offset + bytes.size()) {
            image.resize(offset + bytes.size());
        }
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    std::shared_ptr<std::vector<Event>> events_ = std::make_shared<std::vector<Event>>();
};

}  // namespace morvel::testing
