#include "engine/platform.hpp"

#include <algorithm>
#include <cmath>

namespace engine {

OpeningGeometry opening_geometry(const WindowOptions& options, int area_x, int area_y, int area_width,
                                 int area_height) {
  const auto px = [](float v) { return static_cast<int>(std::lround(v)); };
  // The minimum wins over a smaller screen: the layout is not made for less.
  const auto fit = [](int asked, int minimum, int room) { return std::max(minimum, std::min(asked, room)); };
  OpeningGeometry at;
  at.width = fit(px(options.width), px(options.min_width), area_width);
  at.height = fit(px(options.height), px(options.min_height), area_height);
  at.x = area_x + std::max(0, (area_width - at.width) / 2);
  at.y = area_y + std::max(0, (area_height - at.height) / 2);
  return at;
}

}  // namespace engine
