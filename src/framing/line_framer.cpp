#include "framing/line_framer.hpp"

#include "framing/ascii_scan.hpp"
#include "support/utf8.hpp"

namespace morvel {

std::size_t LineFramer::cut_length() const {
    if (!is_all_ascii(pending_)) {
        const Utf8Check check = check_utf8(std::span<const std::uint8_t>(pending_));
        if (check.problem == Utf8Check::Problem::IncompleteAtEnd)
            return check.valid_up_to;
    }
    std::size_t length = pending_.size();
    if (pending_.back() == '\r')
        --length;
    return length;
}

void LineFramer::drop_front(std::size_t length) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace morvel
