#include <gtest/gtest.h>

#include "engine/platform.hpp"

namespace engine {
namespace {

struct Case {
  const char* name;
  int area_x, area_y, area_width, area_height;
  OpeningGeometry expected;
};

TEST(OpeningGeometry, FitsTheScreensFreeAreaAndKeepsItsTopLeftOnIt) {
  WindowOptions options;
  options.width = 1280;
  options.height = 840;
  options.min_width = 900;
  options.min_height = 620;
  const Case cases[] = {
      {"roomy screen: asked size, centred", 0, 0, 1600, 1000, {160, 80, 1280, 840}},
      {"laptop lower than the window", 0, 0, 1366, 768, {43, 0, 1280, 768}},
      {"panel at the top", 0, 32, 1366, 736, {43, 32, 1280, 736}},
      {"exactly the minimum", 0, 0, 900, 620, {0, 0, 900, 620}},
      {"smaller than the minimum: minimum, top-left on the area", 0, 0, 800, 600, {0, 0, 900, 620}},
      {"second monitor to the right", 1920, 0, 1600, 1000, {2080, 80, 1280, 840}},
  };
  for (const Case& c : cases) {
    const OpeningGeometry at = opening_geometry(options, c.area_x, c.area_y, c.area_width, c.area_height);
    EXPECT_EQ(at.x, c.expected.x) << c.name;
    EXPECT_EQ(at.y, c.expected.y) << c.name;
    EXPECT_EQ(at.width, c.expected.width) << c.name;
    EXPECT_EQ(at.height, c.expected.height) << c.name;
  }
}

}  // namespace
}  // namespace engine
