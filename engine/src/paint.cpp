#include <QBrush>
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <array>
#include <cstring>
#include <string_view>
#include <cmath>
#include <list>
#include <unordered_map>

#include "engine/assets.hpp"
#include "frame.hpp"
#include "hash.hpp"
#include "text_internal.hpp"

namespace engine {

namespace L = engine::layout;

namespace {

QColor qcolor(Rgba c) { return QColor::fromRgbF(c.r, c.g, c.b, std::clamp(c.a, 0.0F, 1.0F)); }
QRectF qrect(Bounds b) { return {b.x, b.y, b.width, b.height}; }

bool on_whole_pixels(const QRectF& r) {
  const auto whole = [](qreal v) { return std::abs(v - std::round(v)) < 1e-4; };
  return whole(r.left()) && whole(r.top()) && whole(r.right()) && whole(r.bottom());
}

// Antialiasing a rectangle that lies on whole device pixels changes none of
// its pixels, except that under a clip Qt leaves the last column inside the
// clip a shade short of covered, so a part repainted alone would not match the
// whole. Such rectangles are filled aliased.
//
// Qt blends a translucent fill of 96 rows or more on its thread pool; waking
// those threads costs more than the blending on a machine of few cores (a
// 236 x 840 fill took 224-295 us at once and 139-143 us in bands), so such
// fills go in bands of fewer rows. The pixels are the same.
void fill_rect(QPainter& p, const QRectF& r, const QColor& c) {
  const QTransform& t = p.deviceTransform();
  const QRectF d = t.mapRect(r);
  if (t.type() > QTransform::TxScale || !on_whole_pixels(d)) {
    p.fillRect(r, c);
    return;
  }
  const bool smooth = p.testRenderHint(QPainter::Antialiasing);
  if (smooth) p.setRenderHint(QPainter::Antialiasing, false);
  constexpr int kBand = 88;  // device rows: under the pool's threshold
  const int rows = static_cast<int>(std::lround(d.height()));
  if (c.alpha() == 255 || rows < 2 * kBand) {
    p.fillRect(r, c);
  } else {
    const qreal per_row = r.height() / d.height();  // logical px per device row
    for (int from = 0; from < rows; from += kBand) {
      const qreal top = r.top() + from * per_row;
      const qreal bottom = from + kBand >= rows ? r.bottom() : r.top() + (from + kBand) * per_row;
      p.fillRect(QRectF(r.left(), top, r.width(), bottom - top), c);
    }
  }
  if (smooth) p.setRenderHint(QPainter::Antialiasing, true);
}

// Elliptical corner radii, CSS order: top-left, top-right, bottom-right, bottom-left.
struct Radii {
  float x[4] = {0, 0, 0, 0};
  float y[4] = {0, 0, 0, 0};
  bool any() const {
    for (int i = 0; i < 4; ++i) {
      if (x[i] > 0 && y[i] > 0) return true;
    }
    return false;
  }
};

// Scales radii down the way CSS does when adjacent ones don't fit.
Radii fit_radii(Corners c, float w, float h) {
  Radii r;
  const float v[4] = {c.top_left, c.top_right, c.bottom_right, c.bottom_left};
  for (int i = 0; i < 4; ++i) r.x[i] = r.y[i] = std::max(0.0F, v[i]);
  float f = 1.0F;
  auto limit = [&](float sum, float side) {
    if (sum > side && sum > 0) f = std::min(f, side / sum);
  };
  limit(r.x[0] + r.x[1], w);
  limit(r.x[3] + r.x[2], w);
  limit(r.y[0] + r.y[3], h);
  limit(r.y[1] + r.y[2], h);
  for (int i = 0; i < 4; ++i) {
    r.x[i] *= f;
    r.y[i] *= f;
  }
  return r;
}

QPainterPath rounded_path(QRectF rect, const Radii& r) {
  QPainterPath path;
  const qreal l = rect.left(), t = rect.top(), rt = rect.right(), b = rect.bottom();
  auto corner = [&](int i, QPointF pt, QRectF arc, qreal start) {
    if (r.x[i] > 0 && r.y[i] > 0) {
      path.arcTo(arc, start, -90);
    } else {
      path.lineTo(pt);
    }
  };
  path.moveTo(l + r.x[0], t);
  path.lineTo(rt - r.x[1], t);
  corner(1, {rt, t}, QRectF(rt - 2 * r.x[1], t, 2 * r.x[1], 2 * r.y[1]), 90);
  path.lineTo(rt, b - r.y[2]);
  corner(2, {rt, b}, QRectF(rt - 2 * r.x[2], b - 2 * r.y[2], 2 * r.x[2], 2 * r.y[2]), 0);
  path.lineTo(l + r.x[3], b);
  corner(3, {l, b}, QRectF(l, b - 2 * r.y[3], 2 * r.x[3], 2 * r.y[3]), 270);
  path.lineTo(l, t + r.y[0]);
  corner(0, {l, t}, QRectF(l, t, 2 * r.x[0], 2 * r.y[0]), 180);
  path.closeSubpath();
  return path;
}

Radii inner_radii(const Radii& outer, const L::Layout& l) {
  Radii r = outer;
  const float left[4] = {l.border_left, 0, 0, l.border_left};
  const float right[4] = {0, l.border_right, l.border_right, 0};
  const float top[4] = {l.border_top, l.border_top, 0, 0};
  const float bottom[4] = {0, 0, l.border_bottom, l.border_bottom};
  for (int i = 0; i < 4; ++i) {
    r.x[i] = std::max(0.0F, outer.x[i] - left[i] - right[i]);
    r.y[i] = std::max(0.0F, outer.y[i] - top[i] - bottom[i]);
  }
  return r;
}

// Three box-blur passes approximate a gaussian; works on an Alpha8 image.
void blur_alpha(QImage& img, int radius) {
  if (radius < 1) return;
  const int w = img.width(), h = img.height();
  std::vector<int> line(static_cast<std::size_t>(std::max(w, h)));
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {
      uchar* row = img.scanLine(y);
      for (int x = 0; x < w; ++x) line[static_cast<std::size_t>(x)] = row[x];
      int sum = 0;
      for (int x = -radius; x <= radius; ++x) sum += line[static_cast<std::size_t>(std::clamp(x, 0, w - 1))];
      for (int x = 0; x < w; ++x) {
        row[x] = static_cast<uchar>(sum / (2 * radius + 1));
        sum += line[static_cast<std::size_t>(std::min(x + radius + 1, w - 1))];
        sum -= line[static_cast<std::size_t>(std::max(x - radius, 0))];
      }
    }
    for (int x = 0; x < w; ++x) {
      for (int y = 0; y < h; ++y) line[static_cast<std::size_t>(y)] = img.scanLine(y)[x];
      int sum = 0;
      for (int y = -radius; y <= radius; ++y) sum += line[static_cast<std::size_t>(std::clamp(y, 0, h - 1))];
      for (int y = 0; y < h; ++y) {
        img.scanLine(y)[x] = static_cast<uchar>(sum / (2 * radius + 1));
        sum += line[static_cast<std::size_t>(std::min(y + radius + 1, h - 1))];
        sum -= line[static_cast<std::size_t>(std::max(y - radius, 0))];
      }
    }
  }
}

struct ShadowCache {
  struct Entry {
    QImage image;
    QPointF origin;  // offset of the image's top-left from the shape's top-left (logical px)
  };
  QHash<QString, Entry> entries;

  const Entry& get(float w, float h, const Radii& r, float blur, Rgba color, float scale) {
    const QString key = QString::asprintf("%.2f|%.2f|%.2f,%.2f,%.2f,%.2f|%.2f|%.3f,%.3f,%.3f,%.3f|%.2f", w, h, r.x[0],
                                          r.x[1], r.x[2], r.x[3], blur, color.r, color.g, color.b, color.a, scale);
    if (auto it = entries.constFind(key); it != entries.constEnd()) return *it;
    if (entries.size() > 512) entries.clear();
    const float margin = blur * 1.5F + 1.0F;
    const int iw = static_cast<int>(std::ceil((w + 2 * margin) * scale));
    const int ih = static_cast<int>(std::ceil((h + 2 * margin) * scale));
    QImage alpha(std::max(iw, 1), std::max(ih, 1), QImage::Format_Alpha8);
    alpha.fill(0);
    {
      QPainter p(&alpha);
      p.setRenderHint(QPainter::Antialiasing);
      p.scale(scale, scale);
      p.fillPath(rounded_path(QRectF(margin, margin, w, h), r), Qt::black);
    }
    // A CSS blur radius b is a gaussian of sigma b/2; three box passes of
    // radius ~sigma match it closely.
    blur_alpha(alpha, static_cast<int>(std::lround(blur * scale / 2.0F)));
    QImage out(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(qcolor(color));
    {
      QPainter p(&out);
      p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      p.drawImage(0, 0, alpha);
    }
    out.setDevicePixelRatio(scale);
    return *entries.insert(key, Entry{std::move(out), QPointF(-margin, -margin)});
  }
};

ShadowCache& shadow_cache() {
  static ShadowCache cache;
  return cache;
}

void paint_shadow(QPainter& p, Bounds b, Corners corners, const BoxShadow& s, float scale) {
  if (s.color.a <= 0) return;
  const float w = b.width + 2 * s.spread;
  const float h = b.height + 2 * s.spread;
  if (w <= 0 || h <= 0) return;
  Corners grown = corners;
  auto grow = [&](float& c) {
    if (c > 0) c = std::max(0.0F, c + s.spread);
  };
  grow(grown.top_left);
  grow(grown.top_right);
  grow(grown.bottom_right);
  grow(grown.bottom_left);
  const Radii r = fit_radii(grown, w, h);
  const float x = b.x - s.spread + s.offset.x;
  const float y = b.y - s.spread + s.offset.y;
  if (s.blur <= 0.0F) {
    p.fillPath(rounded_path(QRectF(x, y, w, h), r), qcolor(s.color));
    return;
  }
  const auto& e = shadow_cache().get(w, h, r, s.blur, s.color, scale);
  p.drawImage(QPointF(x + e.origin.x(), y + e.origin.y()), e.image);
}

// Background (alpha 0: none) and border ring (alpha 0: none) of a rounded box.
void paint_rounded_box(QPainter& p, QRectF rect, const Radii& radii, Rgba background, Rgba border,
                       const L::Layout& l) {
  if (background.a > 0) p.fillPath(rounded_path(rect, radii), qcolor(background));
  if (border.a > 0) {
    const QRectF inner(rect.x() + l.border_left, rect.y() + l.border_top,
                       std::max(0.0, rect.width() - l.border_left - l.border_right),
                       std::max(0.0, rect.height() - l.border_top - l.border_bottom));
    QPainterPath ring = rounded_path(rect, radii);
    ring.addPath(rounded_path(inner, inner_radii(radii, l)));
    ring.setFillRule(Qt::OddEvenFill);
    p.fillPath(ring, qcolor(border));
  }
}

// Opaque boxes in paint order, in device pixels: what a box painted later
// covers of an earlier node's own painting need not be drawn, and most of a
// page's pixel work is filling large areas that cards then cover.
class Occluders {
 public:
  void clear() { covers_.clear(); }
  void add(int index, QRect device) {
    covers_.push_back({index, device});
  }
  // Whether a box after node `index` covers some of `r` (device pixels);
  // `shown` is then what no such box covers (maybe nothing).
  bool hides(int index, const QRect& r, QRegion& shown) const {
    if (!worth_it(r)) return false;
    bool hidden = false;
    for (auto it = std::ranges::upper_bound(covers_, index, {}, &Cover::index); it != covers_.end(); ++it) {
      if (!it->rect.intersects(r)) continue;
      if (!hidden) shown = QRegion(r);
      hidden = true;
      shown -= it->rect;
    }
    return hidden;
  }

  static constexpr float kSmallest = 200.0F * 200.0F;  // logical pixels; smaller boxes cover too little

 private:
  // Large draws only: subtracting costs more than a small draw.
  static bool worth_it(const QRect& r) { return static_cast<std::int64_t>(r.width()) * r.height() >= kWorthFrom; }

  static constexpr std::int64_t kWorthFrom = 160 * 160;
  struct Cover {
    int index;
    QRect rect;
  };
  std::vector<Cover> covers_;
};

// Antialiased rounded fills cost far more than a blit, and pages repeat the
// same cards, so a rounded box that lands on whole device pixels is drawn once
// into an image and blitted after that. A box with a plain middle is drawn in
// nine pieces: its corners and edges come from a small image of the same box
// shrunk to its corners (edges stretched from its middle row and column), and
// the middle is a solid fill, so neither its size nor its blending costs an
// image of its own. Anything else is drawn directly.
class BoxCache {
 public:
  bool draw(QPainter& p, QRectF rect, const Radii& radii, Rgba background, Rgba border, const L::Layout& l,
            float scale, const Occluders& occluders, int index) {
    const QTransform device = p.deviceTransform();
    if (device.type() > QTransform::TxScale) return false;
    const QRectF target = device.mapRect(rect);
    const auto whole = [](qreal v) { return std::abs(v - std::round(v)) < 0.01; };
    if (!whole(target.x()) || !whole(target.y()) || !whole(target.width()) || !whole(target.height())) return false;
    const int w = static_cast<int>(std::lround(target.width()));
    const int h = static_cast<int>(std::lround(target.height()));
    if (w <= 0 || h <= 0) return false;
    // Only a plain scale maps the box onto the image the same way as onto the target.
    if (std::abs(device.m11() - scale) > 1e-4 || std::abs(device.m22() - scale) > 1e-4) return false;
    const QPoint at(static_cast<int>(std::lround(target.x())), static_cast<int>(std::lround(target.y())));

    // The device pixels each side takes up for its corners' curves and its border:
    // beyond them the box is its straight edges and its plain middle.
    const auto span = [&](float a, float b, float border_width) {
      return static_cast<int>(std::ceil(std::max({a, b, border_width}) * scale - 0.01F));
    };
    const int left = span(radii.x[0], radii.x[3], l.border_left);
    const int right = span(radii.x[1], radii.x[2], l.border_right);
    const int top = span(radii.y[0], radii.y[1], l.border_top);
    const int bottom = span(radii.y[3], radii.y[2], l.border_bottom);
    constexpr int kMiddle = 2;  // straight pixels kept between the corners of the small image
    const int mid_w = w - left - right;
    const int mid_h = h - top - bottom;
    const bool sliced = mid_w > kMiddle && mid_h > kMiddle && static_cast<std::int64_t>(mid_w) * mid_h >= kSliceFrom;
    if (!sliced && static_cast<std::int64_t>(w) * h > kMaxPixels) return false;
    const int iw = sliced ? left + kMiddle + right : w;
    const int ih = sliced ? top + kMiddle + bottom : h;

    Key key{};
    std::size_t i = 0;
    key.v[i++] = static_cast<float>(iw);
    key.v[i++] = static_cast<float>(ih);
    key.v[i++] = scale;
    for (int c = 0; c < 4; ++c) {
      key.v[i++] = radii.x[c];
      key.v[i++] = radii.y[c];
    }
    for (float e : {l.border_left, l.border_top, l.border_right, l.border_bottom}) key.v[i++] = e;
    for (float c : {background.r, background.g, background.b, background.a, border.r, border.g, border.b, border.a}) {
      key.v[i++] = c;
    }
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      if (bytes_ > kMaxBytes) {
        entries_.clear();
        bytes_ = 0;
      }
      QImage image(iw, ih, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      {
        QPainter ip(&image);
        ip.setRenderHint(QPainter::Antialiasing, true);
        ip.scale(scale, scale);
        paint_rounded_box(ip, QRectF(0, 0, iw / scale, ih / scale), radii, background, border, l);
      }
      bytes_ += static_cast<std::size_t>(image.sizeInBytes());
      it = entries_.emplace(key, std::move(image)).first;
    }
    const QImage& image = it->second;
    // Blit in device pixels: undo the world transform and the device's pixel ratio.
    const QTransform world = p.worldTransform();
    const QTransform hidpi = world.inverted() * device;
    p.setWorldTransform(hidpi.inverted());
    if (!sliced) {
      QRegion shown;
      if (!occluders.hides(index, QRect(at, image.size()), shown)) {
        p.drawImage(at, image);
      } else {
        for (const QRect& part : shown) p.drawImage(part.topLeft(), image, part.translated(-at));
      }
    } else {
      // Whole pixels to whole pixels: stretching a one-pixel row or column must repeat it, not blend it.
      const bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
      p.setRenderHint(QPainter::SmoothPixmapTransform, false);
      const int x0 = at.x(), x1 = at.x() + left, x2 = at.x() + w - right;
      const int y0 = at.y(), y1 = at.y() + top, y2 = at.y() + h - bottom;
      const int sx2 = left + kMiddle, sy2 = top + kMiddle;
      const int cx = left + kMiddle / 2, cy = top + kMiddle / 2;
      p.drawImage(QPoint(x0, y0), image, QRect(0, 0, left, top));
      p.drawImage(QPoint(x2, y0), image, QRect(sx2, 0, right, top));
      p.drawImage(QPoint(x0, y2), image, QRect(0, sy2, left, bottom));
      p.drawImage(QPoint(x2, y2), image, QRect(sx2, sy2, right, bottom));
      // An edge is its middle row or column repeated; stretching costs three
      // times a plain blit, so edges of a length seen before come stretched.
      const auto edge = [&](int which, QRect to, QRect from) {
        if (to.isEmpty()) return;
        if (const QImage* strip = edge_strip(key, which, image, from, to.size())) {
          p.drawImage(to.topLeft(), *strip);
        } else {
          p.drawImage(to, image, from);
        }
      };
      edge(1, QRect(x1, y0, mid_w, top), QRect(cx, 0, 1, top));
      edge(2, QRect(x1, y2, mid_w, bottom), QRect(cx, sy2, 1, bottom));
      edge(3, QRect(x0, y1, left, mid_h), QRect(0, cy, left, 1));
      edge(4, QRect(x2, y1, right, mid_h), QRect(sx2, cy, right, 1));
      if (background.a > 0) {
        const QRect middle(x1, y1, mid_w, mid_h);
        QRegion shown;
        if (!occluders.hides(index, middle, shown)) {
          fill_rect(p, middle, qcolor(background));
        } else {
          for (const QRect& part : shown) fill_rect(p, part, qcolor(background));
        }
      }
      p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    }
    p.setWorldTransform(world);
    return true;
  }

 private:
  static constexpr std::int64_t kMaxPixels = 512 * 512;
  // Nine draws cost more than blending a small middle; from this size on the fill wins.
  static constexpr std::int64_t kSliceFrom = 128 * 128;
  static constexpr std::size_t kMaxBytes = 24u << 20;
  static constexpr std::int64_t kMaxStrip = 128 * 1024;  // pixels; longer edges are stretched as drawn
  struct Key {
    std::array<float, 25> v;  // the box, then which edge strip (0: the box's own image) and its length
    bool operator==(const Key& o) const { return std::memcmp(v.data(), o.v.data(), sizeof(v)) == 0; }
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(k.v.data()), sizeof(k.v)));
    }
  };
  // `from` of the box's image stretched to `size`, made once per length; null
  // when too large or when the cache is full (it is not emptied mid-draw).
  const QImage* edge_strip(const Key& box, int which, const QImage& image, QRect from, QSize size) {
    if (static_cast<std::int64_t>(size.width()) * size.height() > kMaxStrip) return nullptr;
    Key key = box;
    key.v[23] = static_cast<float>(which);
    key.v[24] = static_cast<float>(which <= 2 ? size.width() : size.height());
    if (const auto it = entries_.find(key); it != entries_.end()) return &it->second;
    if (bytes_ > kMaxBytes) return nullptr;
    QImage strip(size, QImage::Format_ARGB32_Premultiplied);
    {
      QPainter sp(&strip);
      sp.setCompositionMode(QPainter::CompositionMode_Source);
      sp.drawImage(QRect(QPoint(0, 0), size), image, from);
    }
    bytes_ += static_cast<std::size_t>(strip.sizeInBytes());
    return &entries_.emplace(key, std::move(strip)).first->second;
  }

  std::unordered_map<Key, QImage, KeyHash> entries_;
  std::size_t bytes_ = 0;
};

BoxCache& box_cache() {
  static BoxCache cache;
  return cache;
}

struct PaintContext {
  Frame& frame;
  QPainter& painter;
  std::vector<const TextStyleRefinement*> hover_text;
  // Per node: what its subtree may paint (boxes plus shadow slack), so that a
  // subtree wholly outside the visible area is skipped without visiting it.
  std::vector<Bounds> ink;
  // While repainting part of the window: that part (nothing outside it is visited).
  std::optional<Bounds> limit;
  const Occluders& occluders;
};

// While alive, the painter draws in device pixels.
class DevicePixels {
 public:
  explicit DevicePixels(QPainter& p) : p_(p), world_(p.worldTransform()) {
    p.setWorldTransform((world_.inverted() * p.deviceTransform()).inverted());
  }
  ~DevicePixels() { p_.setWorldTransform(world_); }
  DevicePixels(const DevicePixels&) = delete;
  DevicePixels& operator=(const DevicePixels&) = delete;

 private:
  QPainter& p_;
  QTransform world_;
};

// The opaque boxes of the frame, in paint order, each cut to where it shows.
// A rounded box covers its middle cross (clear of the corners); a box under
// a translucent ancestor, or restyled by hovering, covers nothing; a rounded
// clip leaves its corners to what is behind.
void collect_covers(const Frame& f, const QTransform& device, Occluders& out) {
  out.clear();
  if (device.type() > QTransform::TxScale) return;
  struct Below {
    bool opaque;  // nothing around makes the node translucent
    Bounds safe;  // inside every rounded clip around
  };
  static thread_local std::vector<Below> below;
  below.resize(f.nodes.size());
  const auto add = [&](int index, Bounds b) {
    if (b.width <= 0.0F || b.height <= 0.0F) return;
    const QRectF d = device.mapRect(qrect(b));
    const QRect inward(QPoint(static_cast<int>(std::ceil(d.left() - 1e-4)), static_cast<int>(std::ceil(d.top() - 1e-4))),
                       QPoint(static_cast<int>(std::floor(d.right() + 1e-4)) - 1,
                              static_cast<int>(std::floor(d.bottom() + 1e-4)) - 1));
    if (inward.isValid()) out.add(index, inward);
  };
  for (std::size_t i = 0; i < f.nodes.size(); ++i) {
    const FrameNode& n = f.nodes[i];
    const ElementData& d = *n.d;
    Below here = n.parent >= 0 ? below[static_cast<std::size_t>(n.parent)] : Below{true, kEverywhere};
    if (d.box.layout.display == L::Display::None || (n.hovered && d.hover) || d.box.opacity < 1.0F) here.opaque = false;
    const bool cover = here.opaque && d.box.background && d.box.background->a >= 1.0F &&
                       n.bounds.width * n.bounds.height >= Occluders::kSmallest;
    const bool clips = d.box.layout.overflow_x != L::Overflow::Visible || d.box.layout.overflow_y != L::Overflow::Visible;
    if ((cover || clips) && d.box.radius.any()) {
      const Radii radii = fit_radii(d.box.radius, n.bounds.width, n.bounds.height);
      float r = 0.0F;
      for (int k = 0; k < 4; ++k) r = std::max({r, radii.x[k], radii.y[k]});
      const Bounds& b = n.bounds;
      if (cover) {
        const Bounds shows = intersect(n.clip, here.safe);
        add(static_cast<int>(i), intersect({b.x, b.y + r, b.width, b.height - 2 * r}, shows));
        add(static_cast<int>(i), intersect({b.x + r, b.y, b.width - 2 * r, b.height}, shows));
      }
      if (clips) here.safe = intersect(here.safe, {b.x + r, b.y + r, b.width - 2 * r, b.height - 2 * r});
    } else if (cover) {
      add(static_cast<int>(i), intersect(n.bounds, intersect(n.clip, here.safe)));
    }
    below[i] = here;
  }
}

// A solid fill less what later opaque boxes cover.
void fill_shown(PaintContext& c, int index, const QRectF& rect, const QColor& color) {
  QPainter& p = c.painter;
  const QTransform& device = p.deviceTransform();
  if (device.type() <= QTransform::TxScale) {
    const QRectF d = device.mapRect(rect);
    QRegion shown;
    if (on_whole_pixels(d) && c.occluders.hides(index, d.toRect(), shown)) {
      DevicePixels pixels(p);
      for (const QRect& part : shown) fill_rect(p, part, color);
      return;
    }
  }
  fill_rect(p, rect, color);
}

// A hovered element's box and text as its hover style restyles them.
void hover_look(const ElementData& d, BoxStyle& box, TextStyleRefinement& text) {
  Element tmp;
  tmp.data().box = d.box;
  d.hover(tmp);
  box = tmp.data().box;
  text = tmp.data().text_style;
}

// How far a box's own painting reaches beyond its border box.
float shadow_slack(const BoxStyle& box) {
  return box.shadow ? box.shadow->blur * 2 + std::abs(box.shadow->spread) + std::abs(box.shadow->offset.x) +
                          std::abs(box.shadow->offset.y)
                    : 0.0F;
}

constexpr float kNoInk = -1.0F;  // width of an empty ink box

// Bottom-up union of every node's own ink (nodes are in pre-order, so children
// come after their parent). A hover restyle or a canvas may paint anywhere.
void collect_ink(const Frame& f, std::vector<Bounds>& ink) {
  constexpr float kHuge = 1.0e9F;
  ink.assign(f.nodes.size(), Bounds{0, 0, kNoInk, 0});
  for (std::size_t i = f.nodes.size(); i-- > 0;) {
    const FrameNode& n = f.nodes[i];
    const ElementData& d = *n.d;
    if (d.box.layout.display == L::Display::None) continue;
    Bounds own;
    if ((n.hovered && d.hover) || d.kind == ElementKind::Canvas) {
      own = {-kHuge, -kHuge, 2 * kHuge, 2 * kHuge};
    } else {
      const float slack = shadow_slack(d.box);
      own = {n.bounds.x - slack, n.bounds.y - slack, n.bounds.width + 2 * slack, n.bounds.height + 2 * slack};
    }
    Bounds& mine = ink[i];
    if (mine.width != kNoInk) {
      const float x0 = std::min(mine.x, own.x);
      const float y0 = std::min(mine.y, own.y);
      own = {x0, y0, std::max(mine.right(), own.right()) - x0, std::max(mine.bottom(), own.bottom()) - y0};
    }
    mine = own;
    if (n.parent < 0) continue;
    Bounds& up = ink[static_cast<std::size_t>(n.parent)];
    if (up.width == kNoInk) {
      up = own;
    } else {
      const float x0 = std::min(up.x, own.x);
      const float y0 = std::min(up.y, own.y);
      up = {x0, y0, std::max(up.right(), own.right()) - x0, std::max(up.bottom(), own.bottom()) - y0};
    }
  }
}

// Which parts of its box a node paints: a visible background, a visible border.
struct BoxParts {
  bool fill = false;
  bool stroke = false;
};
BoxParts box_parts(const BoxStyle& box, const L::Layout& l) {
  const bool has_border = l.border_left > 0 || l.border_top > 0 || l.border_right > 0 || l.border_bottom > 0;
  return {box.background && box.background->a > 0, has_border && box.border_color.a > 0};
}

// What painting a node and tracking what its painting changes decide alike:
// its box (restyled while hovered), how far its own painting reaches, and
// whether that lies wholly outside the clip.
struct NodeLook {
  const BoxStyle* box = nullptr;
  BoxStyle hovered_box;
  TextStyleRefinement hovered_text;
  bool hovered = false;  // hovered_text refines the texts inside
  float slack = 0.0F;
  bool outside = false;
  bool clips_children = false;
};

// False when neither the node nor anything inside it can show within `cl`.
// `look` must stay where it is: its box may point at its hovered_box.
bool look_at(const FrameNode& n, const Bounds& ink, const Bounds& cl, NodeLook& look) {
  const ElementData& d = *n.d;
  if (d.box.layout.display == L::Display::None) return false;
  if (ink.right() < cl.x || ink.x > cl.right() || ink.bottom() < cl.y || ink.y > cl.bottom()) return false;
  look.box = &d.box;
  if (n.hovered && d.hover) {
    hover_look(d, look.hovered_box, look.hovered_text);
    look.box = &look.hovered_box;
    look.hovered = true;
  }
  if (look.box->opacity <= 0.0F) return false;
  look.slack = shadow_slack(*look.box);
  look.outside = n.bounds.right() + look.slack < cl.x || n.bounds.x - look.slack > cl.right() ||
                 n.bounds.bottom() + look.slack < cl.y || n.bounds.y - look.slack > cl.bottom();
  look.clips_children =
      d.box.layout.overflow_x != L::Overflow::Visible || d.box.layout.overflow_y != L::Overflow::Visible;
  return !(look.outside && look.clips_children);
}

void paint_text(PaintContext& c, const FrameNode& n, const TextStyle& style) {
  const TextPlacement place = place_text(c.frame, n, style);
  const ElementData& d = *n.d;
  QPainter& p = c.painter;
  if (d.selection) {
    for (const QRectF& r : selection_rects(*place.shaped, d.text, d.selection->start, d.selection->end)) {
      fill_rect(p, r.translated(place.origin.x, place.origin.y), qcolor(d.selection->color));
    }
  }
  p.setPen(qcolor(style.color));
  draw_shaped(p, *place.shaped, QPointF(place.origin.x, place.origin.y));
  if (place.caret) {
    const CaretStyle& cs = d.caret->style;
    const QRectF bar(place.caret->x, place.caret->y, place.caret->width, place.caret->height);
    if (cs.radius > 0) {
      QPainterPath path;
      path.addRoundedRect(bar, cs.radius, cs.radius);
      p.fillPath(path, qcolor(cs.color));
    } else {
      fill_rect(p, bar, qcolor(cs.color));
    }
  }
}

void paint_node(PaintContext& c, int index) {
  Frame& f = c.frame;
  const FrameNode& n = f.nodes[static_cast<std::size_t>(index)];
  const ElementData& d = *n.d;
  // Nothing of the subtree can show: no need to walk it.
  NodeLook look;
  if (!look_at(n, c.ink[static_cast<std::size_t>(index)], c.limit ? intersect(n.clip, *c.limit) : n.clip, look)) {
    return;
  }
  const L::Layout& l = f.tree.layout(n.lid);
  const BoxStyle* box = look.box;
  const bool outside = look.outside;
  const bool clips_children = look.clips_children;
  if (look.hovered) c.hover_text.push_back(&look.hovered_text);

  QPainter& p = c.painter;
  const bool layer = box->opacity < 1.0F;
  if (layer) {
    p.save();
    p.setOpacity(p.opacity() * box->opacity);
  }
  if (!outside) {
    const QRectF rect = qrect(n.bounds);
    const Radii radii = fit_radii(box->radius, n.bounds.width, n.bounds.height);
    const bool round = radii.any();
    if (box->shadow) paint_shadow(p, n.bounds, box->radius, *box->shadow, f.scale);
    const auto [fill, stroke] = box_parts(*box, l);
    if (round && (fill || stroke)) {
      if (!box_cache().draw(p, rect, radii, fill ? *box->background : Rgba{}, stroke ? box->border_color : Rgba{}, l,
                            f.scale, c.occluders, index)) {
        paint_rounded_box(p, rect, radii, fill ? *box->background : Rgba{}, stroke ? box->border_color : Rgba{}, l);
      }
    } else {
      if (fill) fill_shown(c, index, rect, qcolor(*box->background));
      if (stroke) {
        const QColor bc = qcolor(box->border_color);
        const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
        if (l.border_top > 0) fill_rect(p, QRectF(x, y, w, l.border_top), bc);
        if (l.border_bottom > 0) fill_rect(p, QRectF(x, y + h - l.border_bottom, w, l.border_bottom), bc);
        const qreal mid = h - l.border_top - l.border_bottom;
        if (mid > 0) {
          if (l.border_left > 0) fill_rect(p, QRectF(x, y + l.border_top, l.border_left, mid), bc);
          if (l.border_right > 0) fill_rect(p, QRectF(x + w - l.border_right, y + l.border_top, l.border_right, mid), bc);
        }
      }
    }
    const QRectF content(rect.x() + l.border_left + l.padding_left, rect.y() + l.border_top + l.padding_top,
                         rect.width() - l.border_left - l.border_right - l.padding_left - l.padding_right,
                         rect.height() - l.border_top - l.border_bottom - l.padding_top - l.padding_bottom);
    switch (d.kind) {
      case ElementKind::Text: {
        if (c.hover_text.empty()) {
          paint_text(c, n, *n.text);
        } else {
          TextStyle style = *n.text;
          for (const auto* r : c.hover_text) style.refine(*r);
          paint_text(c, n, style);
        }
        break;
      }
      case ElementKind::Image:
      case ElementKind::Svg: {
        if (content.width() < 0.5 || content.height() < 0.5) break;
        const int dw = static_cast<int>(std::lround(content.width() * f.scale));
        const int dh = static_cast<int>(std::lround(content.height() * f.scale));
        const QImage& image = f.images->scaled(f.assets, d.text, d.kind == ElementKind::Svg, dw, dh);
        if (image.isNull()) break;
        if (round) {
          QBrush brush(image);
          QTransform t;
          t.translate(content.x(), content.y());
          t.scale(1.0 / f.scale, 1.0 / f.scale);
          brush.setTransform(t);
          p.fillPath(rounded_path(content, fit_radii(box->radius, static_cast<float>(content.width()),
                                                     static_cast<float>(content.height()))),
                     brush);
        } else {
          p.drawImage(content, image);
        }
        break;
      }
      case ElementKind::Canvas: {
        if (d.paint) {
          p.save();
          CanvasPainter cp(p);
          d.paint(cp, Bounds{static_cast<float>(content.x()), static_cast<float>(content.y()),
                             static_cast<float>(content.width()), static_cast<float>(content.height())});
          p.restore();
        }
        break;
      }
      default: break;
    }
  }

  if (n.first_child >= 0) {
    if (clips_children) {
      p.save();
      const QRectF pad(n.bounds.x + l.border_left, n.bounds.y + l.border_top,
                       n.bounds.width - l.border_left - l.border_right, n.bounds.height - l.border_top - l.border_bottom);
      const Radii radii = fit_radii(box->radius, n.bounds.width, n.bounds.height);
      QRectF clip_rect = qrect(n.clip);  // the clip of descendants, by axis
      if (d.box.layout.overflow_x != L::Overflow::Visible) {
        clip_rect.setLeft(std::max(clip_rect.left(), pad.left()));
        clip_rect.setRight(std::min(clip_rect.right(), pad.right()));
      }
      if (d.box.layout.overflow_y != L::Overflow::Visible) {
        clip_rect.setTop(std::max(clip_rect.top(), pad.top()));
        clip_rect.setBottom(std::min(clip_rect.bottom(), pad.bottom()));
      }
      if (radii.any()) {
        p.setClipPath(rounded_path(pad, inner_radii(radii, l)), Qt::IntersectClip);
      } else {
        p.setClipRect(clip_rect, Qt::IntersectClip);
      }
    }
    for (int child = n.first_child; child >= 0; child = f.nodes[static_cast<std::size_t>(child)].next_sibling) {
      paint_node(c, child);
    }
    if (clips_children) p.restore();
  }
  if (layer) p.restore();
  if (look.hovered) c.hover_text.pop_back();
}

}  // namespace

TextPlacement place_text(const Frame& frame, const FrameNode& n, const TextStyle& style) {
  const L::Layout& l = frame.tree.layout(n.lid);
  const float cx = n.bounds.x + l.border_left + l.padding_left;
  const float cy = n.bounds.y + l.border_top + l.padding_top;
  const float cw = n.bounds.width - l.border_left - l.border_right - l.padding_left - l.padding_right;
  // Lines break at the width layout measured the text at: the content width
  // before the box edges were snapped to the pixel grid. The snapped one can be
  // up to a pixel narrower, and a label laid out at its natural width would
  // wrap at it.
  const L::Layout& u = frame.tree.unrounded_layout(n.lid);
  const float wrap_w = u.width - u.border_left - u.border_right - u.padding_left - u.padding_right;
  TextSystem& ts = *frame.text_system;
  auto shaped = &style == n.text && n.unbounded ? n.unbounded : ts.shape(n.d->text, style, INFINITY);
  float dx = 0.0F;
  const auto& m = shaped->metrics;
  if (m.lines <= 1 && fits_on_one_line(m, wrap_w)) {
    if (style.align == TextAlign::Right) dx = cw - m.width;
    if (style.align == TextAlign::Center) dx = (cw - m.width) / 2.0F;
    // The unbounded layout is always left-aligned at x 0.
  } else {
    const bool own = &style == n.text;
    // One line wider than its box ends in an ellipsis, unless it is being
    // edited: then the caret slides it instead.
    const bool fit = !style.wrap && !n.d->caret && !n.d->selection;
    shaped = own && style.wrap && n.wrapped && std::abs(n.last_wrap - wrap_w) < 0.01F ? n.wrapped
             : fit ? ts.shape_to_fit(n.d->text, style, wrap_w)
                   : ts.shape(n.d->text, style, style.wrap ? wrap_w : INFINITY);
    if (!style.wrap) {
      if (style.align == TextAlign::Right) dx = cw - shaped->metrics.width;
      if (style.align == TextAlign::Center) dx = (cw - shaped->metrics.width) / 2.0F;
    }
  }
  TextPlacement out{shaped, {cx + dx, cy}, std::nullopt};
  if (const auto& caret = n.d->caret) {
    const CaretPlace at = caret_place(*shaped, n.d->text, caret->offset);
    const float w = std::max(caret->style.width, 0.0F);
    const float h = std::max(caret->style.height, 0.0F);
    // One line wider than its box: slide it so that the whole caret shows.
    if (shaped->metrics.lines <= 1 && shaped->metrics.width + w > cw) {
      const float left = dx + at.x - w / 2.0F;
      if (left < 0.0F) {
        dx -= left;
      } else if (left + w > cw) {
        dx -= left + w - cw;
      }
      out.origin.x = cx + dx;
    }
    out.caret = Bounds{out.origin.x + at.x - w / 2.0F, cy + at.y + (at.line_height - h) / 2.0F, w, h};
  }
  return out;
}

void paint_frame(Frame& frame, QPainter& painter, std::span<const Bounds> areas, bool skip_covered) {
  if (frame.nodes.empty()) return;
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  static thread_local std::vector<Bounds> ink_buffer;  // reused: one per frame would be an allocation
  static thread_local Occluders occluders;
  occluders.clear();
  if (skip_covered) collect_covers(frame, painter.deviceTransform(), occluders);
  PaintContext c{frame, painter, {}, std::move(ink_buffer), std::nullopt, occluders};
  collect_ink(frame, c.ink);
  if (areas.empty()) {
    paint_node(c, 0);
  } else {
    for (const Bounds& area : areas) {
      painter.save();
      // Areas lie on whole pixels: an integer clip keeps every pixel of them.
      painter.setClipRect(qrect(area).toAlignedRect(), Qt::IntersectClip);
      c.limit = area;
      paint_node(c, 0);
      painter.restore();
    }
  }
  ink_buffer = std::move(c.ink);
}

namespace {

using detail::float_key;
using detail::mix_key;
using detail::string_key;

constexpr float kTile = 32.0F;  // logical pixels per side of a tracked tile
constexpr float kCanvasReach = 8.0F;  // how far a canvas's strokes may reach past its box

std::uint64_t mix_floats(std::uint64_t h, std::initializer_list<float> values) {
  for (float v : values) h = mix_key(h, float_key(v));
  return h;
}
std::uint64_t mix_color(std::uint64_t h, Rgba c) { return mix_floats(h, {c.r, c.g, c.b, c.a}); }
std::uint64_t mix_bounds(std::uint64_t h, Bounds b) { return mix_floats(h, {b.x, b.y, b.width, b.height}); }

// A box or clip edge whose pixels depend only on what of it lies within
// `reach` of them: a tile shows just that part, so a box that grows or moves
// far away changes no tile it merely spans.
struct Outline {
  Bounds box;
  float reach;
};

struct SignContext {
  Frame& frame;
  const std::vector<Bounds>& ink;
  Bounds view;
  PaintedTiles& now;
  std::vector<const TextStyleRefinement*> hover_text;
  std::vector<Outline> rounded_clips;  // of the ancestors, outermost first
};

Bounds grown(Bounds b, float by) { return {b.x - by, b.y - by, b.width + 2 * by, b.height + 2 * by}; }

bool covers(const Bounds& outer, const Bounds& inner) {
  return outer.x <= inner.x && outer.y <= inner.y && outer.right() >= inner.right() &&
         outer.bottom() >= inner.bottom();
}

// What of `o` a tile shows: nothing to tell when it lies wholly inside.
std::uint64_t mix_near(std::uint64_t h, const Outline& o, const Bounds& tile) {
  const Bounds near = grown(tile, o.reach);
  if (covers(o.box, near)) return h;
  return mix_bounds(mix_key(h, 0x0e11ULL), intersect(o.box, near));
}

// Folds into every tile that `area` touches `look`, together with what the
// tile shows of `own` (the node's box, when its look does not already hold
// it), of the node's clip and of the rounded clips around it.
void fold(SignContext& c, Bounds area, std::uint64_t look, const Outline* own, const Bounds& clip) {
  area = intersect(area, c.view);
  if (area.width <= 0.0F || area.height <= 0.0F) return;
  const int x0 = std::max(0, static_cast<int>(std::floor(area.x / kTile)));
  const int y0 = std::max(0, static_cast<int>(std::floor(area.y / kTile)));
  const int x1 = std::min(c.now.columns - 1, static_cast<int>(std::ceil(area.right() / kTile)) - 1);
  const int y1 = std::min(c.now.rows - 1, static_cast<int>(std::ceil(area.bottom() / kTile)) - 1);
  const Outline clip_edges{clip, 2.0F};  // a clip's edges antialias within a pixel
  for (int y = y0; y <= y1; ++y) {
    std::uint64_t* row = c.now.tiles.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(c.now.columns);
    for (int x = x0; x <= x1; ++x) {
      const Bounds tile{static_cast<float>(x) * kTile, static_cast<float>(y) * kTile, kTile, kTile};
      std::uint64_t h = look;
      if (own != nullptr) h = mix_bounds(h, intersect(own->box, grown(tile, own->reach)));
      h = mix_near(h, clip_edges, tile);
      for (const Outline& o : c.rounded_clips) h = mix_near(h, o, tile);
      row[x] = mix_key(row[x], h);
    }
  }
}

float largest(const Corners& r) { return std::max({r.top_left, r.top_right, r.bottom_right, r.bottom_left}); }

// Everything of a node's own painting (not its children's): it walks the tree
// the way paint_node does and skips what paint_node skips.
void sign_node(SignContext& c, int index, std::uint64_t around) {
  Frame& f = c.frame;
  const FrameNode& n = f.nodes[static_cast<std::size_t>(index)];
  const ElementData& d = *n.d;
  const Bounds cl = intersect(n.clip, c.view);
  NodeLook look;
  if (!look_at(n, c.ink[static_cast<std::size_t>(index)], cl, look)) return;
  const L::Layout& l = f.tree.layout(n.lid);
  const BoxStyle* box = look.box;
  if (look.hovered) c.hover_text.push_back(&look.hovered_text);
  if (box->opacity < 1.0F) around = mix_key(around, float_key(box->opacity));
  if (!look.outside) {
    const BoxParts parts = box_parts(*box, l);
    const bool paints_box = parts.fill || parts.stroke || (box->shadow && box->shadow->color.a > 0);
    std::uint64_t h = mix_key(around, static_cast<std::uint64_t>(d.kind));
    h = mix_floats(h, {l.border_left, l.border_top, l.border_right, l.border_bottom, l.padding_left,
                       l.padding_top, l.padding_right, l.padding_bottom});
    h = mix_color(mix_key(h, box->background ? 1U : 0U), box->background.value_or(Rgba{}));
    h = mix_color(h, box->border_color);
    h = mix_floats(h, {box->radius.top_left, box->radius.top_right, box->radius.bottom_right,
                       box->radius.bottom_left});
    if (box->shadow) {
      const BoxShadow& sh = *box->shadow;
      h = mix_color(mix_floats(h, {sh.offset.x, sh.offset.y, sh.blur, sh.spread}), sh.color);
    }
    Bounds area = grown(n.bounds, look.slack);
    bool content = true;  // where the content sits follows from the whole box
    switch (d.kind) {
      case ElementKind::Text: {
        TextStyle style = *n.text;
        for (const auto* r : c.hover_text) style.refine(*r);
        h = mix_key(h, string_key(d.text));
        h = mix_color(mix_key(h, detail::text_style_key(style, f.text_system->font_generation())), style.color);
        h = mix_key(h, float_key(f.tree.unrounded_layout(n.lid).width));  // the wrap width
        if (d.caret) {
          const CaretStyle& cs = d.caret->style;
          h = mix_color(mix_floats(mix_key(h, d.caret->offset + 1), {cs.width, cs.height, cs.radius}), cs.color);
        }
        if (d.selection) {
          h = mix_color(mix_key(mix_key(h, d.selection->start + 1), d.selection->end), d.selection->color);
        }
        // Glyphs may reach past the line box (marks, tall scripts).
        area = grown(area, std::max(4.0F, style.size * 0.5F));
        break;
      }
      case ElementKind::Image:
      case ElementKind::Svg: {
        h = mix_key(mix_key(h, string_key(d.text)), reinterpret_cast<std::uintptr_t>(f.assets));
        if (const auto size = f.images->natural_size(f.assets, d.text, d.kind == ElementKind::Svg)) {
          h = mix_floats(h, {size->width, size->height});
        }
        break;
      }
      case ElementKind::Canvas:
        h = mix_key(h, d.canvas_look != 0 ? d.canvas_look : ++c.now.unkeyed_canvases | 1ULL << 63);
        area = grown(area, kCanvasReach);
        break;
      default: content = false; break;
    }
    if (content) {
      fold(c, intersect(area, cl), mix_bounds(h, n.bounds), nullptr, n.clip);
    } else if (paints_box) {
      // Corners, borders and shadows show only near the box's edges.
      const float border = std::max({l.border_left, l.border_top, l.border_right, l.border_bottom});
      const Outline own{n.bounds, look.slack + largest(box->radius) + border + 2.0F};
      fold(c, intersect(area, cl), h, &own, n.clip);
    }
  }
  if (n.first_child >= 0) {
    std::uint64_t inside = around;
    bool rounded = false;
    if (look.clips_children) {
      // The children's clip: the padding box, rounded by the corners, cut by the
      // node's own clip. Its straight edges are in the children's own clips.
      const Radii radii = fit_radii(box->radius, n.bounds.width, n.bounds.height);
      if (radii.any()) {
        const Bounds pad{n.bounds.x + l.border_left, n.bounds.y + l.border_top,
                         n.bounds.width - l.border_left - l.border_right,
                         n.bounds.height - l.border_top - l.border_bottom};
        inside = mix_floats(mix_key(around, 0xc11bULL),
                            {l.border_left, l.border_top, l.border_right, l.border_bottom, box->radius.top_left,
                             box->radius.top_right, box->radius.bottom_right, box->radius.bottom_left});
        c.rounded_clips.push_back({pad, largest(box->radius) + 2.0F});
        rounded = true;
      }
    }
    for (int child = n.first_child; child >= 0; child = f.nodes[static_cast<std::size_t>(child)].next_sibling) {
      sign_node(c, child, inside);
    }
    if (rounded) c.rounded_clips.pop_back();
  }
  if (look.hovered) c.hover_text.pop_back();
}

// Dirty tiles joined into rectangles: runs along each row, then runs of rows
// with the same span.
std::vector<Bounds> dirty_rects(const PaintedTiles& now, const std::vector<std::uint64_t>& before) {
  struct Run {
    int x0, x1, y0, y1;
  };
  std::vector<Run> done;
  std::vector<Run> open;
  std::vector<Run> next;
  for (int y = 0; y < now.rows; ++y) {
    next.clear();
    for (int x = 0; x < now.columns;) {
      const auto at = [&](int i) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(now.columns) + i; };
      if (now.tiles[at(x)] == before[at(x)]) {
        ++x;
        continue;
      }
      int end = x;
      while (end + 1 < now.columns && now.tiles[at(end + 1)] != before[at(end + 1)]) ++end;
      const auto same = std::ranges::find_if(open, [&](const Run& r) { return r.x0 == x && r.x1 == end; });
      if (same != open.end()) {
        Run r = *same;
        r.y1 = y;
        next.push_back(r);
        *same = Run{-1, -1, 0, 0};
      } else {
        next.push_back({x, end, y, y});
      }
      x = end + 1;
    }
    for (const Run& r : open) {
      if (r.x0 >= 0) done.push_back(r);
    }
    std::swap(open, next);
  }
  done.insert(done.end(), open.begin(), open.end());
  std::vector<Bounds> out;
  out.reserve(done.size());
  for (const Run& r : done) {
    const float x = static_cast<float>(r.x0) * kTile;
    const float y = static_cast<float>(r.y0) * kTile;
    out.push_back({x, y, std::min(static_cast<float>(r.x1 + 1) * kTile, now.width) - x,
                   std::min(static_cast<float>(r.y1 + 1) * kTile, now.height) - y});
  }
  // Many small pieces cost a walk of the tree each: past a handful, one box.
  constexpr std::size_t kMostAreas = 24;
  if (out.size() > kMostAreas) {
    Bounds all = out.front();
    for (const Bounds& b : out) {
      const float x0 = std::min(all.x, b.x), y0 = std::min(all.y, b.y);
      all = {x0, y0, std::max(all.right(), b.right()) - x0, std::max(all.bottom(), b.bottom()) - y0};
    }
    out.assign(1, all);
  }
  return out;
}

}  // namespace

std::vector<Bounds> damaged_areas(Frame& frame, float width, float height, PaintedTiles& shown) {
  PaintedTiles now;
  now.width = width;
  now.height = height;
  now.scale = frame.scale;
  now.columns = std::max(0, static_cast<int>(std::ceil(width / kTile)));
  now.rows = std::max(0, static_cast<int>(std::ceil(height / kTile)));
  now.unkeyed_canvases = shown.unkeyed_canvases;
  now.tiles.assign(static_cast<std::size_t>(now.columns) * static_cast<std::size_t>(now.rows), 0x7a11ULL);
  if (!frame.nodes.empty()) {
    static thread_local std::vector<Bounds> ink;
    collect_ink(frame, ink);
    SignContext c{frame, ink, Bounds{0.0F, 0.0F, width, height}, now, {}, {}};
    sign_node(c, 0, mix_key(0x5157ULL, float_key(frame.scale)));
  }
  // Tiles on whole device pixels, or nothing to compare with: all of it.
  const float device_tile = kTile * frame.scale;
  const bool comparable = shown.columns == now.columns && shown.rows == now.rows && shown.width == width &&
                          shown.height == height && shown.scale == frame.scale &&
                          device_tile == std::round(device_tile);
  std::vector<Bounds> areas;
  if (!comparable) {
    if (width > 0.0F && height > 0.0F) areas.push_back({0.0F, 0.0F, width, height});
  } else {
    areas = dirty_rects(now, shown.tiles);
  }
  shown = std::move(now);
  return areas;
}

namespace {

void stroke_path(QPainter& p, std::span<const Point> points, QPointF shift, float width, Rgba color) {
  QPainterPath path;
  path.moveTo(points[0].x + shift.x(), points[0].y + shift.y());
  for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].x + shift.x(), points[i].y + shift.y());
  QPen pen(qcolor(color), width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.strokePath(path, pen);
}

// Stroking (outlining the pen, then filling it antialiased) costs far more than
// a blit, and charts come back unchanged frame after frame, so a stroke is drawn
// once into an image and blitted after that. Its key is the stroke moved by
// whole device pixels to the image's corner, so the image holds exactly the
// pixels the stroke covers wherever it lands on the grid.
class StrokeCache {
 public:
  bool draw(QPainter& p, std::span<const Point> points, float width, Rgba color) {
    const QTransform device = p.deviceTransform();
    if (device.type() > QTransform::TxScale || std::abs(device.m11() - device.m22()) > 1e-6) return false;
    const qreal scale = device.m11();
    const QTransform world = p.worldTransform();
    if (world.type() > QTransform::TxTranslate) return false;
    float x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
    for (const Point& pt : points) {
      x0 = std::min(x0, pt.x);
      y0 = std::min(y0, pt.y);
      x1 = std::max(x1, pt.x);
      y1 = std::max(y1, pt.y);
    }
    const float pad = width + 2.0F;  // round joins and antialiasing stay within
    const QRectF area = device.mapRect(QRectF(x0 - pad, y0 - pad, x1 - x0 + 2 * pad, y1 - y0 + 2 * pad));
    const QPoint origin(static_cast<int>(std::floor(area.x())), static_cast<int>(std::floor(area.y())));
    const int w = static_cast<int>(std::ceil(area.right())) - origin.x();
    const int h = static_cast<int>(std::ceil(area.bottom())) - origin.y();
    if (w <= 0 || h <= 0 || static_cast<std::int64_t>(w) * h > kMaxPixels) return false;
    // The stroke in logical px of the image: shifted by the origin's whole device pixels.
    const QPointF shift = device.inverted().map(QPointF(origin));
    std::string key;
    key.reserve(sizeof(float) * (2 * points.size() + 7));
    const auto put = [&](float v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    for (const Point& pt : points) {
      put(static_cast<float>(pt.x - shift.x()));
      put(static_cast<float>(pt.y - shift.y()));
    }
    for (float v : {width, color.r, color.g, color.b, color.a, static_cast<float>(scale)}) put(v);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      if (bytes_ > kMaxBytes) {
        entries_.clear();
        bytes_ = 0;
      }
      QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      {
        QPainter ip(&image);
        ip.scale(scale, scale);
        stroke_path(ip, points, -shift, width, color);
      }
      bytes_ += static_cast<std::size_t>(image.sizeInBytes());
      it = entries_.emplace(std::move(key), std::move(image)).first;
    }
    // Blit in device pixels: undo the world transform and the device's pixel ratio.
    const QTransform hidpi = world.inverted() * device;
    p.setWorldTransform(hidpi.inverted());
    p.drawImage(origin, it->second);
    p.setWorldTransform(world);
    return true;
  }

 private:
  static constexpr std::int64_t kMaxPixels = 512 * 512;
  static constexpr std::size_t kMaxBytes = 8u << 20;
  std::unordered_map<std::string, QImage> entries_;
  std::size_t bytes_ = 0;
};

StrokeCache& stroke_cache() {
  static StrokeCache cache;
  return cache;
}

}  // namespace

void CanvasPainter::stroke_polyline(std::span<const Point> points, float width, Rgba color) {
  if (points.size() < 2 || width <= 0) return;
  if (stroke_cache().draw(painter_, points, width, color)) return;
  stroke_path(painter_, points, QPointF(0, 0), width, color);
}

void CanvasPainter::fill_rect(Bounds bounds, Rgba color) { painter_.fillRect(qrect(bounds), qcolor(color)); }

// ---------------------------------------------------------------------------

struct ImageCache::Impl {
  struct Source {
    QImage image;                        // raster images
    std::shared_ptr<QSvgRenderer> svg;   // vector images
    QSize natural;
    bool ok = false;
  };
  std::unordered_map<std::string, Source> sources;
  std::unordered_map<std::string, QImage> scaled;
  QImage null_image;

  Source& source(AssetSource* assets, const std::string& path, bool is_svg) {
    auto it = sources.find(path);
    if (it != sources.end()) return it->second;
    Source s;
    if (assets) {
      if (auto bytes = assets->load(path)) {
        const QByteArray data(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
        if (is_svg) {
          auto renderer = std::make_shared<QSvgRenderer>(data);
          if (renderer->isValid()) {
            s.natural = renderer->defaultSize();
            s.svg = std::move(renderer);
            s.ok = true;
          }
        } else {
          QImage img;
          if (img.loadFromData(data)) {
            s.image = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            s.natural = s.image.size();
            s.ok = true;
          }
        }
      }
    }
    return sources.emplace(path, std::move(s)).first->second;
  }
};

ImageCache::ImageCache() : impl_(std::make_unique<Impl>()) {}
ImageCache::~ImageCache() = default;
void ImageCache::clear() {
  impl_->sources.clear();
  impl_->scaled.clear();
}

std::optional<Bounds> ImageCache::natural_size(AssetSource* assets, const std::string& path, bool is_svg) {
  auto& s = impl_->source(assets, path, is_svg);
  if (!s.ok) return std::nullopt;
  return Bounds{0, 0, static_cast<float>(s.natural.width()), static_cast<float>(s.natural.height())};
}

const QImage& ImageCache::scaled(AssetSource* assets, const std::string& path, bool is_svg, int width, int height) {
  auto& s = impl_->source(assets, path, is_svg);
  if (!s.ok || width <= 0 || height <= 0) return impl_->null_image;
  const std::string key = path + "|" + std::to_string(width) + "x" + std::to_string(height);
  if (auto it = impl_->scaled.find(key); it != impl_->scaled.end()) return it->second;
  if (impl_->scaled.size() > 256) impl_->scaled.clear();
  QImage out;
  if (s.svg) {
    out = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    s.svg->render(&p, QRectF(0, 0, width, height));
  } else {
    out = s.image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return impl_->scaled.emplace(key, std::move(out)).first->second;
}

}  // namespace engine
