/*
 * Fills in the fixed options of the application window around an icon it takes over; options not
 * set keep their struct defaults.
 */
#include "app/shell/native_options.hpp"

#include <utility>

namespace morvel {

NativeOptions morvel_native_options(RgbaImage icon) {
    NativeOptions options;
    options.app_name = "Morvel";
    options.title = "Morvel";
    options.inner_size = {1200, 800};
    options.min_inner_size = kMorvelMinInnerSize;
    options.decorated = false;
    options.icon = std::move(icon);
    return options;
}

}  // namespace morvel
