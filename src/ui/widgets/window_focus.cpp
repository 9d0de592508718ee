/*
 * Holds one atomic focus flag, true until first noted; its relaxed order synchronises no other
 * data.
 */
#include "ui/widgets/window_focus.hpp"

#include <atomic>

namespace morvel::ui {

namespace {
std::atomic<bool> g_focused{true};
}  // namespace

void note_window_focus(bool focused) {
    g_focused.store(focused, std::memory_order_relaxed);
}

bool window_focused() {
    return g_focused.load(std::memory_order_relaxed);
}

}  // namespace morvel::ui
