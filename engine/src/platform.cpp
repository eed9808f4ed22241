/*
 * Works out the size and place a window opens with: the asked size is cut to the area less the
 * frame, raised to the minimum, and centred with its frame.
 */
#include "engine/platform.hpp"

#include <algorithm>
#include <cmath>

namespace engine {

OpeningGeometry opening_geometry(const WindowOptions& options, int area_x, int area_y, int area_width,
                                 int area_height, FrameMargins frame) {
  const auto px = [](float v) { return static_cast<int>(std::lround(v)); };
  // The minimum wins over a smaller screen: the layout is not made for less.
  const auto fit = [](int asked, int minimum, int room) { return std::max(minimum, std::min(asked, room)); };
  const int frame_width = frame.left + frame.right;
  const int frame_height = frame.top + frame.bottom;
  OpeningGeometry at;
  at.width = fit(px(options.width), px(options.min_width), area_width - frame_width);
  at.height = fit(px(options.height), px(options.min_height), area_height - frame_height);
  // With 10 of frame, 800 in an area of 1000 starts 95 in; one too big starts at the edge.
  at.x = area_x + std::max(0, (area_width - at.width - frame_width) / 2);
  at.y = area_y + std::max(0, (area_height - at.height - frame_height) / 2);
  return at;
}

}  // namespace engine
