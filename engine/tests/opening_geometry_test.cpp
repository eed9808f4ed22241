/*
 * Checks where a new window opens and how large it is, from the free area of a screen, the
 * window's asked and minimum sizes and the margins of its frame. One table drives the test: each
 * row goes through opening_geometry with the same options, and the four results are compared under
 * the row's name.
 */
#include <gtest/gtest.h>

#include "engine/platform.hpp"

namespace engine {
namespace {

struct Case {
  const char* name;
  int area_x, area_y, area_width, area_height;
  FrameMargins frame;
  OpeningGeometry expected;
};

// x and y are the frame's corner; width and height the window's own size.
TEST(OpeningGeometry, FitsTheScreensFreeAreaAndKeepsItsTopLeftOnIt) {
  WindowOptions options;
  options.width = 1280;
  options.height = 840;
  options.min_width = 900;
  options.min_height = 620;
  constexpr FrameMargins none{};
  // Together these add 2 to the width and 26 to the height, so a 1280 by 840 window takes up 1282
  // by 866.
  constexpr FrameMargins titled{1, 25, 1, 1};  // a title bar and thin borders
  // Centring counts the frame: (1600 - 1282) / 2 = 159 and (1000 - 866) / 2 = 67. A side that does
  // not fit shrinks to the area less the frame, 768 - 26 = 742, but not below the minimum; past
  // that the window runs over the right or bottom edge while its corner stays at the area's
  // origin.
  const Case cases[] = {
      {"roomy screen: asked size, centred", 0, 0, 1600, 1000, none, {160, 80, 1280, 840}},
      {"roomy screen, framed: asked size, frame centred", 0, 0, 1600, 1000, titled, {159, 67, 1280, 840}},
      {"laptop lower than the window", 0, 0, 1366, 768, none, {43, 0, 1280, 768}},
      {"laptop lower than the window, framed: the frame fits", 0, 0, 1366, 768, titled, {42, 0, 1280, 742}},
      {"panel at the top", 0, 32, 1366, 736, none, {43, 32, 1280, 736}},
      {"panel at the top, framed", 0, 32, 1366, 736, titled, {42, 32, 1280, 710}},
      {"exactly the frame and the minimum", 0, 0, 902, 646, titled, {0, 0, 900, 620}},
      {"room for the minimum but not the frame: minimum, frame's top-left on the area", 0, 0, 900, 620, titled,
       {0, 0, 900, 620}},
      {"a little more than the minimum with the frame", 0, 0, 1000, 700, titled, {0, 0, 998, 674}},
      {"exactly the minimum", 0, 0, 900, 620, none, {0, 0, 900, 620}},
      {"smaller than the minimum: minimum, top-left on the area", 0, 0, 800, 600, none, {0, 0, 900, 620}},
      {"smaller than the minimum, framed", 0, 24, 800, 576, titled, {0, 24, 900, 620}},
      {"second monitor to the right", 1920, 0, 1600, 1000, none, {2080, 80, 1280, 840}},
      {"second monitor to the right, lower than the framed window", 1920, 0, 1366, 768, titled,
       {1962, 0, 1280, 742}},
  };
  for (const Case& c : cases) {
    const OpeningGeometry at = opening_geometry(options, c.area_x, c.area_y, c.area_width, c.area_height, c.frame);
    EXPECT_EQ(at.x, c.expected.x) << c.name;
    EXPECT_EQ(at.y, c.expected.y) << c.name;
    EXPECT_EQ(at.width, c.expected.width) << c.name;
    EXPECT_EQ(at.height, c.expected.height) << c.name;
  }
}

}  // namespace
}  // namespace engine
