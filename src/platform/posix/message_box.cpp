#include "platform/message_box.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/folders.hpp"

namespace morvel::platform {

namespace {

bool desktop_present() {
    const auto x11 = read_environment_variable("DISPLAY");
    const auto wayland = read_environment_variable("WAYLAND_DISPLAY");
    return (x11 && !x11->empty()) || (wayland && !wayland->empty());
}

// True when the box was shown and closed by the operator.
bool show_box(std::string_view caption, std::string_view text) {
    if (!desktop_present())
        return false;
    // The text is shown as it is: no markup is interpreted in it.
    const std::vector<std::string> arguments = {"--error", "--no-markup", "--title",
                                                std::string(caption), "--text",
                                                std::string(text)};
    auto child = spawn_child_process("zenity", arguments);
    if (!child)
        return false;
    ::close(child->output_fd);
    auto ended = reap_child_process(child->pid);
    // zenity answers 0 for OK and 1 for a box closed otherwise; anything else is a failure.
    return ended && !ended->signalled && (ended->code == 0 || ended->code == 1);
}

}  // namespace

void show_error_message(std::string_view caption, std::string_view text) {
    if (show_box(caption, text))
        return;
    const std::string line = std::string(caption) + ": " + std::string(text) + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace morvel::platform
