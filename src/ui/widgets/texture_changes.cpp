#include "ui/widgets/texture_changes.hpp"

#include <utility>

namespace morvel::ui {

namespace {
bool& texture_changed() {
    static bool changed = false;
    return changed;
}
}  // namespace

void note_texture_changed() {
    texture_changed() = true;
}

bool take_texture_changed() {
    return std::exchange(texture_changed(), false);
}

}  // namespace morvel::ui
