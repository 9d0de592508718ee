/*
 * Picks one LF search for this CPU and sends the line-end collecting calls through it. It also
 * holds the two steps of a cut: LineFramer::push asks cut_length how many bytes to hand on, gives
 * them to the sink, then calls drop_front.
 */
#include "framing/line_framer.hpp"

#include <vector>

#include "framing/ascii_scan.hpp"
#include "support/utf8.hpp"

namespace morvel {

namespace {

std::vector<LineEndSearchForm> available_line_end_search_forms() {
    // Order matters: fastest_line_end_search takes the last entry, so a faster form must come
    // later. The base entry keeps back() valid on every CPU.
    std::vector<LineEndSearchForm> forms{
        {"base", collect_line_ends_base, collect_line_ends_ascii_base}};
#if defined(MORVEL_FRAMING_AVX2)
    if (cpu_has_avx2())
        forms.push_back({"avx2", collect_line_ends_avx2, collect_line_ends_ascii_avx2});
    if (cpu_has_avx2() && cpu_has_avx512bw())
        forms.push_back({"avx512", collect_line_ends_avx512, collect_line_ends_ascii_avx512});
#endif
    return forms;
}

// Chosen at the first search, so that a framer used during start-up finds it set.
const LineEndSearchForm& fastest_line_end_search() {
    static const LineEndSearchForm form = line_end_search_forms().back();
    return form;
}

}  // namespace

std::span<const LineEndSearchForm> line_end_search_forms() {
    static const std::vector<LineEndSearchForm> forms = available_line_end_search_forms();
    return forms;
}

std::size_t collect_line_ends(const std::uint8_t* p, std::size_t n, std::uint16_t* ends) {
    return fastest_line_end_search().lf(p, n, ends);
}

std::size_t collect_line_ends_and_ascii(const std::uint8_t* p, std::size_t n, std::uint16_t* ends) {
    return fastest_line_end_search().lf_and_ascii(p, n, ends);
}

// Needs a non-empty pending line. With 65,537 bytes ending in CR it gives 65,536; with 65,536
// bytes ending in two bytes of a three-byte character, 65,534.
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

// Must follow the sink call, whose span points into pending_.
void LineFramer::drop_front(std::size_t length) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace morvel
