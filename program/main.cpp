// Process entry: runs the program and turns its result into the exit code.
#include <cstdio>

#include "app/shell/run_main.hpp"
#include "ui/window/morvel_window.hpp"

int main() {
    auto result = morvel::run_main(morvel::ui::run_morvel_window);
    if (result.ok())
        return 0;
    std::fprintf(stderr, "Error: %s\n", result.error().c_str());
    return 1;
}
