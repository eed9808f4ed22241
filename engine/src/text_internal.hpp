#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPainter>
#include <QTextLayout>
#include <memory>
#include <vector>
#include <QRectF>
#include <optional>

#include "engine/text.hpp"

namespace engine {

// Qt loads fonts at whole pixel sizes, so text is shaped with its font at
// `kTextOversample` times its size (rounded to a whole pixel) and its layout
// units are `scale` logical pixels: metrics are in logical pixels, and the
// glyphs are drawn from raw fonts at the true fractional size.
inline constexpr float kTextOversample = 4.0F;

struct ShapedText {
  std::unique_ptr<QTextLayout> layout;
  TextMetrics metrics;  // logical pixels
  float wrap_width = 0.0F;
  TextAlign align = TextAlign::Left;
  float scale = 1.0F;  // logical px = layout units * scale
  std::uint64_t font_generation = 0;  // TextSystem::font_generation() when shaped
  // The layout's glyphs at logical positions and fractional sizes, made at the first draw.
  mutable std::optional<QList<QGlyphRun>> runs;
  // Strike-through bars (logical px, relative to the layout); drawn by us, since Qt
  // misplaces the glyph runs' own decorations under a scaled painter.
  std::vector<QRectF> strikes;
};

// Whether text of these (unbounded) metrics stays on one line at `width`. Layout
// and painting decide alike; the slack absorbs float round-off in the widths
// layout derives from the measured one.
inline bool fits_on_one_line(const TextMetrics& unbounded, float width) {
  return width >= unbounded.max_content - 0.01F;
}

// The font that shapes `style`, at the oversampled whole pixel size; `scale`
// receives the factor from its units to logical pixels.
QFont make_font(const TextStyle& style, const std::vector<std::string>& fallback, float* scale = nullptr);

// A caret's place in a shaped text: x is the caret's centre line, y the top of
// its line (logical px, relative to the layout's top-left).
struct CaretPlace {
  float x = 0.0F;
  float y = 0.0F;
  float line_height = 0.0F;
};
// Where the caret before the character at `byte_offset` of `text` (the text
// `shaped` was made from) stands.
CaretPlace caret_place(const ShapedText& shaped, const std::string& text, std::size_t byte_offset);
// The visual pieces of the byte range [start, end) of `text`, one per run and line
// (logical px, relative to the layout's top-left); several when the range crosses
// a change of direction.
std::vector<QRectF> selection_rects(const ShapedText& shaped, const std::string& text, std::size_t start,
                                    std::size_t end);

// Draws `shaped` with its top-left at `origin` (logical pixels) in the painter's pen.
void draw_shaped(QPainter& painter, const ShapedText& shaped, QPointF origin);

}  // namespace engine
