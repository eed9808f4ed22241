// Rounded boxes and canvas strokes are drawn from cached images; what lands on
// the page must match drawing them directly with QPainter.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/test_harness.hpp"

using namespace engine;

namespace {

// Both the rendered pages and the QPainter references start from this opaque colour, so a
// difference between them can only come from the box or stroke on top.
constexpr Rgba kPage = {0.96F, 0.94F, 0.92F, 1.0F};

QColor qc(Rgba c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

// Channels of premultiplied pixels that differ by more than `tolerance`.
int differing_pixels(const QImage& a, const QImage& b, int tolerance) {
  // Counts pixels, not channels: one pixel adds at most one, whichever channels are off. The loops
  // run over the size of `a`, so `b` must be at least as large, and both must hold 32-bit pixels
  // because the rows are read as QRgb.
  int bad = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      // The worst of the four channels decides. With a tolerance of 3, differences of 1, 4, 0 and
      // 0 give d = 4 and count the pixel; 3, 3, 3 and 3 do not.
      const int d = std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                              std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
      if (d > tolerance) ++bad;
    }
  }
  return bad;
}

QImage blank(int w, int h, float scale) {
  // The size is in device pixels: 240 x 220 at scale 2 makes a 480 x 440 image.
  QImage image(static_cast<int>(std::lround(w * scale)), static_cast<int>(std::lround(h * scale)),
               QImage::Format_ARGB32_Premultiplied);
  // With the ratio set before a QPainter opens on the image, the painter takes logical
  // coordinates, so the reference code uses the same numbers at both scales.
  image.setDevicePixelRatio(scale);
  image.fill(Qt::white);
  return image;
}

struct BoxCase {
  const char* name;
  float x, y, w, h, radius, border;
  Rgba background;
  Rgba border_color;
};

struct BoxPage {
  BoxCase box;
  Element render(Window&, Context<BoxPage>&) {
    // Absolute placement puts the card at the very x and y the reference draws at, with no layout
    // rule in between.
    Element card = div().absolute().left(box.x).top(box.y).w(box.w).h(box.h).rounded(box.radius).bg(box.background);
    // The same `> 0` test guards the ring in reference_box, so a case without a border skips it on
    // both sides.
    if (box.border > 0) card.border(box.border).border_color(box.border_color);
    return div().size_full().bg(kPage).child(std::move(card));
  }
};

// The same box as a path fill and a ring, as a direct draw makes it.
QImage reference_box(const BoxCase& b, int w, int h, float scale) {
  QImage image = blank(w, h, scale);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRectF(0, 0, w, h), qc(kPage));
  const QRectF outer(b.x, b.y, b.w, b.h);
  QPainterPath box;
  box.addRoundedRect(outer, b.radius, b.radius);
  // The background covers the whole outer shape, also beneath the border. A translucent border,
  // such as the one of alpha 0.7, therefore blends over the background and not over the bare page.
  p.fillPath(box, qc(b.background));
  if (b.border > 0) {
    // The inner corner shrinks by the border's width and stops at square: radius 18 with border 1
    // gives 17, while radius 3 with border 6 would give -3 and is held at 0.
    const float inner_r = std::max(0.0F, b.radius - b.border);
    QPainterPath ring;
    ring.addRoundedRect(outer, b.radius, b.radius);
    ring.addRoundedRect(outer.adjusted(b.border, b.border, -b.border, -b.border), inner_r, inner_r);
    // Under the odd-even rule the inner rectangle, enclosed twice, becomes a hole and only the
    // ring between the two outlines is filled. A winding fill would paint over the background too.
    ring.setFillRule(Qt::OddEvenFill);
    p.fillPath(ring, qc(b.border_color));
  }
  return image;
}

TEST(PaintCache, RoundedBoxesMatchADirectDraw) {
  // Coordinates are logical pixels on a 760 x 960 page. The circle spans -120 to 400 across and
  // -140 to 380 down, so it is also cut by the page's top and left edges.
  const BoxCase cases[] = {
      {"wide card with a border", 20, 30, 600, 180, 18, 1, {1, 1, 1, 1}, {0.85F, 0.8F, 0.75F, 1}},
      {"tall translucent card", 40, 10, 300, 900, 12, 2, {0.2F, 0.4F, 0.9F, 0.45F}, {0.9F, 0.2F, 0.2F, 0.7F}},
      {"small card, one image", 50, 50, 160, 120, 10, 1, {1, 1, 1, 1}, {0.1F, 0.1F, 0.1F, 1}},
      {"border wider than the corner", 30, 40, 400, 200, 3, 6, {1, 0.9F, 0.8F, 1}, {0.2F, 0.6F, 0.3F, 1}},
      {"no border", 10, 20, 700, 300, 24, 0, {0.3F, 0.3F, 0.35F, 1}, {0, 0, 0, 0}},
      {"circle larger than an image may be", -120, -140, 520, 520, 260, 0, {0.9F, 0.5F, 0.6F, 0.3F}, {0, 0, 0, 0}},
  };
  for (const BoxCase& c : cases) {
    for (float scale : {1.0F, 2.0F}) {
      SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
      // Each case and scale gets its own harness, sized like the reference image so that the two
      // can be compared pixel by pixel.
      TestHarness h(760, 960);
      h.open_window<BoxPage>([&](Context<BoxPage>&) { return BoxPage{c}; });
      // Twice: the first paint fills the cache, the second draws from it.
      (void)h.paint(scale);
      const QImage painted = h.paint(scale);
      const QImage expected = reference_box(c, 760, 960, scale);
      // Not one pixel may be off by more than 3 levels in a channel; smaller differences pass as
      // rounding.
      EXPECT_EQ(differing_pixels(painted, expected, 3), 0);
    }
  }
}

struct StrokePage {
  float shift = 0.0F;
  Element render(Window&, Context<StrokePage>&) {
    // The canvas callback captures a copy of the number instead of `this`, so it does not depend
    // on the page object when it runs.
    const float s = shift;
    return div().size_full().bg(kPage).p(10).child(canvas([s](CanvasPainter& cp, Bounds b) {
                                                       std::vector<Point> pts;
                                                       // 49 points for 48 segments: the last repeats the
                                                       // first, which brings the open polyline round to a
                                                       // full circle of radius 50.
                                                       for (int i = 0; i <= 48; ++i) {
                                                         const double a = 2 * 3.14159265 * i / 48;
                                                         pts.push_back({b.x + s + 60 + 50 * static_cast<float>(std::cos(a)),
                                                                        b.y + 60 + 50 * static_cast<float>(std::sin(a))});
                                                       }
                                                       // The ring is translucent, so a spot blended twice
                                                       // would come out stronger than in the reference,
                                                       // which strokes the path in one go.
                                                       cp.stroke_polyline(pts, 9, rgba(0x1CB0F6CC));
                                                       const Point line[] = {{b.x + s + 5, b.y + 130},
                                                                             {b.x + s + 70, b.y + 160},
                                                                             {b.x + s + 140, b.y + 125}};
                                                       cp.stroke_polyline(line, 3.5F, rgba(0xE03A3AFF));
                                                     })
                                                         .w(200)
                                                         .h(180));
  }
};

QImage reference_strokes(float shift, float scale) {
  QImage image = blank(240, 220, scale);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRectF(0, 0, 240, 220), qc(kPage));
  // The 10 is the page's padding, which is where the canvas begins; the shift moves the strokes
  // sideways only.
  const float x = 10 + shift, y = 10;
  QPainterPath ring;
  for (int i = 0; i <= 48; ++i) {
    const double a = 2 * 3.14159265 * i / 48;
    // The casts to float repeat the page's own arithmetic, so both sides round the points alike.
    const QPointF pt(x + 60 + 50 * static_cast<float>(std::cos(a)), y + 60 + 50 * static_cast<float>(std::sin(a)));
    if (i == 0) {
      ring.moveTo(pt);
    } else {
      ring.lineTo(pt);
    }
  }
  // The path is left open like the page's polyline. With flat caps its two ends just meet at angle
  // 0, and round joins fill the other corners.
  p.strokePath(ring, QPen(qc(rgba(0x1CB0F6CC)), 9, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
  QPainterPath line;
  line.moveTo(x + 5, y + 130);
  line.lineTo(x + 70, y + 160);
  line.lineTo(x + 140, y + 125);
  p.strokePath(line, QPen(qc(rgba(0xE03A3AFF)), 3.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
  return image;
}

TEST(PaintCache, CanvasStrokesMatchADirectDrawWhereverTheyLand) {
  // Whole and fractional offsets: a cached stroke is only reused where it lands on the same sub-pixel phase.
  for (float scale : {1.0F, 2.0F}) {
    // One harness serves all shifts of a scale, so strokes cached for an earlier shift are still
    // around when a later one is painted.
    TestHarness h(240, 220);
    auto page = h.open_window<StrokePage>([](Context<StrokePage>&) { return StrokePage{}; });
    // 0 and 3 share one phase, 0.25 and 3.25 another; at scale 2 a quarter becomes half a device
    // pixel. The closing 0 returns to the first position after the others have been drawn.
    for (float shift : {0.0F, 3.0F, 0.25F, 3.25F, 0.0F}) {
      SCOPED_TRACE("shift " + std::to_string(shift) + " at scale " + std::to_string(scale));
      page.update(h.app(), [&](StrokePage& s, Context<StrokePage>& cx) {
        s.shift = shift;
        cx.notify();
      });
      const QImage painted = h.paint(scale);
      EXPECT_EQ(differing_pixels(painted, reference_strokes(shift, scale), 3), 0);
    }
  }
}

}  // namespace
