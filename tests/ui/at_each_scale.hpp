// Screenshot tests run at each interface scale the settings offer (100, 125 and 150 %), so
// that every screen is seen laid out at each; the driver names the larger scales' images
// <name>_125.png and <name>_150.png.
//
//   using TabStripScreens = AtEachScale;
//   TEST_P(TabStripScreens, ...) { FrameDriver driver(creation, scaled({1100, 420})); ... }
//   MORVEL_AT_EACH_SCALE(TabStripScreens);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "frame_driver.hpp"

namespace morvel::ui::testing {

class AtEachScale : public ::testing::TestWithParam<std::uint16_t> {
  protected:
    // The options at this test's scale, the window grown with it: the screen keeps its size
    // in points, so each scale shows the same layout in larger pixels.
    static FrameDriverOptions scaled(FrameDriverOptions options = {}) {
        options.ui_scale_percent = GetParam();
        options.width = options.width * GetParam() / 100;
        options.height = options.height * GetParam() / 100;
        return options;
    }
};

}  // namespace morvel::ui::testing

#define MORVEL_AT_EACH_SCALE(suite)                                                             \
    INSTANTIATE_TEST_SUITE_P(Scale, suite, ::testing::Values(100, 125, 150),                   \
                             [](const ::testing::TestParamInfo<std::uint16_t>& scale) {        \
                                 return std::to_string(scale.param);                           \
                             })
