#pragma once

#include <QFont>
#include <QTextLayout>
#include <memory>

#include "engine/text.hpp"

namespace engine {

struct ShapedText {
  std::unique_ptr<QTextLayout> layout;
  TextMetrics metrics;
  float wrap_width = 0.0F;
  TextAlign align = TextAlign::Left;
};

QFont make_font(const TextStyle& style, const std::vector<std::string>& fallback);

}  // namespace engine
