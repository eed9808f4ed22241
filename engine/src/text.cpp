#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>
#include <QImage>
#include <QString>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "text_internal.hpp"

namespace engine {

namespace {

// Layouts are made against a fixed 96 DPI device so that measuring never
// depends on the screen.
QPaintDevice* reference_device() {
  static QImage* device = [] {
    auto* img = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    img->setDotsPerMeterX(3780);
    img->setDotsPerMeterY(3780);
    return img;
  }();
  return device;
}

constexpr float kUnbounded = 1.0e6F;

// Counted as layouts are made; text is laid out on the UI thread, but a test's
// worker may shape too.
std::atomic<std::size_t> g_layouts{0};
std::atomic<std::size_t> g_units{0};
std::atomic<std::size_t> g_largest{0};

void count_layout(const QString& text) {
  const auto units = static_cast<std::size_t>(text.size());
  g_layouts.fetch_add(1, std::memory_order_relaxed);
  g_units.fetch_add(units, std::memory_order_relaxed);
  std::size_t largest = g_largest.load(std::memory_order_relaxed);
  while (units > largest && !g_largest.compare_exchange_weak(largest, units, std::memory_order_relaxed)) {
  }
}

bool is_continuation(unsigned char c) { return (c & 0xC0U) == 0x80U; }

// The UTF-16 index (QString position) of a byte offset of UTF-8 text: the offset
// is pulled into the text and back to the start of its character first.
int utf16_index(std::string_view text, std::size_t byte_offset) {
  std::size_t end = std::min(byte_offset, text.size());
  while (end > 0 && end < text.size() && is_continuation(static_cast<unsigned char>(text[end]))) --end;
  int units = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (!is_continuation(b)) units += b >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The byte offset of a UTF-16 index, the inverse of utf16_index.
std::size_t byte_offset_of(std::string_view text, int index) {
  int units = 0;
  std::size_t i = 0;
  while (i < text.size() && units < index) {
    const auto b = static_cast<unsigned char>(text[i]);
    units += b >= 0xF0 ? 2 : 1;
    ++i;
    while (i < text.size() && is_continuation(static_cast<unsigned char>(text[i]))) ++i;
  }
  return i;
}

// The code point of UTF-8 `text` at byte `i`, which moves past it; a malformed
// sequence reads as U+FFFD, as QString::fromUtf8 reads it.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t cp = lead & (0x3FU >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size() || !is_continuation(static_cast<unsigned char>(text[i]))) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3FU);
  }
  return extra == 0 ? 0xFFFD : cp;
}

Qt::LayoutDirection paragraph_direction(std::string_view text) {
  return is_rtl_paragraph(text) ? Qt::RightToLeft : Qt::LeftToRight;
}

// The x of a caret at `pos`: the leading edge of the character at `pos`, which is
// where the layout's visual caret motion puts it. Where a run of one direction
// meets a run of the other, QTextLine::cursorToX draws such a position at the
// end of the run before instead, so that walking to the far end of a mixed line
// would send the caret back to its middle; that case takes the edge of the
// character's own glyphs, the one it does not share with the next position.
qreal caret_x(const QTextLayout& layout, const QTextLine& line, int pos) {
  const qreal x = line.cursorToX(pos);
  const int end = line.textStart() + line.textLength();
  if (pos <= line.textStart() || pos >= end) return x;
  const int next = layout.nextCursorPosition(pos, QTextLayout::SkipCharacters);
  QRectF glyphs;
  for (const QGlyphRun& run : line.glyphRuns(pos, next - pos)) glyphs |= run.boundingRect();
  constexpr qreal eps = 0.01;
  const auto near = [](qreal a, qreal b) { return std::abs(a - b) < eps; };
  if (glyphs.isEmpty() || near(x, glyphs.left()) || near(x, glyphs.right())) return x;
  const qreal shared = line.cursorToX(next);
  if (near(shared, glyphs.right())) return glyphs.left();  // left to right
  if (near(shared, glyphs.left())) return glyphs.right();  // right to left
  return x;
}

}  // namespace

std::size_t move_caret(const std::string& text, std::size_t byte_offset, CaretMotion motion) {
  if (text.empty()) return 0;
  // A long text is laid out only around the caret, in the whole text's
  // direction: one step never reaches that far.
  constexpr std::size_t reach = 1024;  // bytes on either side
  std::size_t from = 0;
  std::size_t to = text.size();
  if (text.size() > 2 * reach) {
    byte_offset = std::min(byte_offset, text.size());
    from = byte_offset > reach ? byte_offset - reach : 0;
    to = std::min(text.size(), byte_offset + reach);
    while (from > 0 && is_continuation(static_cast<unsigned char>(text[from]))) --from;
    while (to < text.size() && is_continuation(static_cast<unsigned char>(text[to]))) ++to;
  }
  const std::string_view part = std::string_view(text).substr(from, to - from);
  // Bidi order and grapheme boundaries do not depend on the font, so the
  // application's default one serves.
  const QString laid_out = QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()));
  count_layout(laid_out);
  QTextLayout layout(laid_out, QFont(), reference_device());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setTextDirection(paragraph_direction(text));
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setLineWidth(static_cast<double>(kUnbounded));
  layout.endLayout();
  int pos = utf16_index(part, byte_offset - from);
  if (!layout.isValidCursorPosition(pos)) pos = layout.previousCursorPosition(pos, QTextLayout::SkipCharacters);
  pos = motion == CaretMotion::Left ? layout.leftCursorPosition(pos) : layout.rightCursorPosition(pos);
  return from + byte_offset_of(part, pos);
}

CaretPlace caret_place(const ShapedText& shaped, const std::string& text, std::size_t byte_offset) {
  const QTextLayout& layout = *shaped.layout;
  const int pos = utf16_index(text, byte_offset);
  QTextLine line = layout.lineForTextPosition(pos);
  if (!line.isValid() && layout.lineCount() > 0) line = layout.lineAt(layout.lineCount() - 1);
  const float k = shaped.scale;
  if (!line.isValid()) return {0.0F, 0.0F, shaped.metrics.height};
  return {static_cast<float>(caret_x(layout, line, pos)) * k, static_cast<float>(line.y()) * k,
          static_cast<float>(line.height()) * k};
}

std::vector<QRectF> selection_rects(const ShapedText& shaped, const std::string& text, std::size_t start,
                                    std::size_t end) {
  std::vector<QRectF> out;
  const int from = utf16_index(text, std::min(start, end));
  const int to = utf16_index(text, std::max(start, end));
  if (to <= from) return out;
  const QTextLayout& layout = *shaped.layout;
  const qreal k = shaped.scale;
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    const int a = std::max(from, line.textStart());
    const int b = std::min(to, line.textStart() + line.textLength());
    if (b <= a) continue;
    // The layout gives each run its selection box (advances, not ink) as its
    // bounding rect; runs of one bidi run in several fonts share theirs, so
    // boxes that overlap or touch are joined (a highlight is painted once).
    std::vector<std::pair<qreal, qreal>> spans;
    for (const QGlyphRun& run : line.glyphRuns(a, b - a)) {
      const QRectF r = run.boundingRect();
      if (r.width() > 0) spans.emplace_back(r.left(), r.right());
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<qreal, qreal>> joined;
    for (const auto& s : spans) {
      if (!joined.empty() && s.first <= joined.back().second + 0.01) {
        joined.back().second = std::max(joined.back().second, s.second);
      } else {
        joined.push_back(s);
      }
    }
    for (const auto& [l, r] : joined) out.emplace_back(l * k, line.y() * k, (r - l) * k, line.height() * k);
  }
  return out;
}

TextWork text_work() {
  return {g_layouts.load(std::memory_order_relaxed), g_units.load(std::memory_order_relaxed),
          g_largest.load(std::memory_order_relaxed)};
}

bool is_rtl_paragraph(std::string_view text) {
  // Decoded as it goes: the first strong character is near the start, however long the text.
  for (std::size_t i = 0; i < text.size();) {
    switch (QChar::direction(next_code_point(text, i))) {
      case QChar::DirL: return false;
      case QChar::DirR:
      case QChar::DirAL: return true;
      default: break;
    }
  }
  return false;
}

std::size_t shaped_prefix_size(std::string_view text) {
  if (text.size() <= kMaxShapedLength) return text.size();  // no character takes fewer bytes than UTF-16 units
  // The byte where the units left for the text (one goes to the ellipsis) run out,
  // and whether the text goes past the limit at all.
  constexpr std::size_t room = kMaxShapedLength - 1;
  std::size_t units = 0;
  std::size_t cut = text.size();
  std::size_t cut_units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = static_cast<unsigned char>(text[i]) >= 0xF0 ? 2 : 1;
    if (units + n > room && cut == text.size()) {
      cut = i;
      cut_units = units;
    }
    units += n;
    if (units > kMaxShapedLength) break;
    ++i;
    while (i < text.size() && is_continuation(static_cast<unsigned char>(text[i]))) ++i;
  }
  if (units <= kMaxShapedLength) return text.size();
  // Back to a grapheme boundary, so that no cluster (a letter and its marks, an
  // emoji sequence) is drawn in part; the next few characters decide whether
  // the cut is one.
  std::size_t end = std::min(text.size(), cut + 16);
  while (end < text.size() && is_continuation(static_cast<unsigned char>(text[end]))) ++end;
  const QString window = QString::fromUtf8(text.data(), static_cast<qsizetype>(end));
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, window);
  graphemes.setPosition(static_cast<qsizetype>(cut_units));
  if (!graphemes.isAtBoundary() && graphemes.toPreviousBoundary() < 0) return 0;
  return byte_offset_of(text, static_cast<int>(graphemes.position()));
}

QFont make_font(const TextStyle& style, const std::vector<std::string>& fallback, float* scale) {
  QFont font;
  QStringList families;
  families.reserve(static_cast<qsizetype>(style.families.size() + fallback.size()));
  for (const auto& f : style.families) families << QString::fromStdString(f);
  for (const auto& f : fallback) families << QString::fromStdString(f);
  font.setFamilies(families);
  const float size = std::max(style.size, 0.5F);
  const int pixels = std::max(1, static_cast<int>(std::lround(size * kTextOversample)));
  font.setPixelSize(pixels);
  if (scale != nullptr) *scale = size / static_cast<float>(pixels);
  font.setWeight(static_cast<QFont::Weight>(std::clamp(style.weight, 1, 1000)));
  font.setStrikeOut(style.strikethrough);
  font.setKerning(true);
  return font;
}

namespace {

// The raw font of `run` at `pixels` (fractional), shared by every text that needs it.
QRawFont sized_raw_font(const QRawFont& font, qreal pixels) {
  struct Key {
    QRawFont font;
    qreal pixels;
    bool operator==(const Key& o) const { return pixels == o.pixels && font == o.font; }
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return qHash(k.font) ^ std::hash<qreal>{}(k.pixels); }
  };
  static std::unordered_map<Key, QRawFont, KeyHash> cache;
  Key key{font, pixels};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  if (cache.size() > 256) cache.clear();
  QRawFont sized = font;
  sized.setPixelSize(pixels);
  cache.emplace(std::move(key), sized);
  return sized;
}

}  // namespace

void draw_shaped(QPainter& painter, const ShapedText& shaped, QPointF origin) {
  if (!shaped.runs) {
    QList<QGlyphRun> runs = shaped.layout->glyphRuns();
    const qreal k = shaped.scale;
    if (k != 1.0) {
      for (QGlyphRun& run : runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& pt : positions) pt *= k;
        run.setPositions(positions);
        run.setRawFont(sized_raw_font(run.rawFont(), run.rawFont().pixelSize() * k));
      }
    }
    for (QGlyphRun& run : runs) run.setStrikeOut(false);
    shaped.runs = std::move(runs);
  }
  for (const QGlyphRun& run : *shaped.runs) painter.drawGlyphRun(origin, run);
  for (const QRectF& bar : shaped.strikes) painter.fillRect(bar.translated(origin), painter.pen().color());
}

struct TextSystem::Cache {
  struct Entry {
    std::string text;  // what was shaped, without the ellipsis of a cut text
    bool cut = false;
    bool rtl = false;  // of the whole text, which a cut one may not show
    TextStyle style;
    float wrap = 0.0F;
    float fit = 0.0F;  // shape_to_fit's width; 0 for shape
    std::shared_ptr<const ShapedText> shaped;
    std::uint64_t last_used = 0;
  };
  std::unordered_multimap<std::size_t, Entry> entries;
  std::uint64_t frame = 0;
};

namespace {
std::size_t mix(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }
// Colour is not part of shaping, and unbounded layouts are always left-aligned,
// so the key leaves colour out and takes `align` as given (already normalised).
std::size_t hash_key(std::string_view text, bool cut, bool rtl, const TextStyle& s, TextAlign align, float wrap,
                     float fit) {
  std::size_t h = mix(std::hash<std::string_view>{}(text), (cut ? 1 : 0) + (rtl ? 2 : 0));
  for (const auto& f : s.families) h = mix(h, std::hash<std::string_view>{}(f));
  h = mix(h, std::hash<float>{}(s.size));
  h = mix(h, static_cast<std::size_t>(s.weight) * 31 + (s.wrap ? 1 : 0) + (s.strikethrough ? 2 : 0) +
                 static_cast<std::size_t>(align) * 4 + (s.break_anywhere ? 16 : 0));
  h = mix(h, std::hash<float>{}(s.line_height.value_or(0.0F)));
  h = mix(h, std::hash<float>{}(fit));
  return mix(h, std::hash<float>{}(wrap));
}
bool same_shaping(const TextStyle& key, const TextStyle& s, TextAlign align) {
  return key.size == s.size && key.weight == s.weight && key.align == align && key.wrap == s.wrap &&
         key.strikethrough == s.strikethrough && key.line_height == s.line_height &&
         key.break_anywhere == s.break_anywhere && key.families == s.families;
}

// The widest glyph of a layout (layout units): the narrowest a text that may
// break between any two graphemes can be laid out.
float widest_glyph(const QTextLayout& layout) {
  qreal widest = 0.0;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    for (const QPointF& advance : run.rawFont().advancesForGlyphIndexes(run.glyphIndexes())) {
      widest = std::max(widest, advance.x());
    }
  }
  return static_cast<float>(widest);
}

// The natural width (layout units) of `text` on one line.
qreal one_line_width(const QString& text, const QFont& font, bool rtl) {
  count_layout(text);
  QTextLayout layout(text, font, reference_device());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  option.setUseDesignMetrics(true);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setLineWidth(static_cast<double>(kUnbounded));
  layout.endLayout();
  return line.isValid() ? line.naturalTextWidth() : 0.0;
}
}  // namespace

TextSystem::TextSystem() : cache_(std::make_unique<Cache>()), fallback_{"Noto Color Emoji"} {}
TextSystem::~TextSystem() = default;

std::expected<std::vector<std::string>, std::string> TextSystem::register_font(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::unexpected(std::string("empty font data"));
  const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  const int id = QFontDatabase::addApplicationFontFromData(data);
  if (id < 0) return std::unexpected(std::string("the font data could not be read"));
  std::vector<std::string> families;
  for (const auto& f : QFontDatabase::applicationFontFamilies(id)) families.push_back(f.toStdString());
  cache_->entries.clear();
  ++generation_;
  return families;
}

std::expected<void, std::string> TextSystem::register_fonts(const std::vector<std::span<const std::uint8_t>>& files) {
  std::string failed;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (auto r = register_font(files[i]); !r) {
      failed += (failed.empty() ? "" : "; ") + std::string("font ") + std::to_string(i + 1) + ": " + r.error();
    }
  }
  if (!failed.empty()) return std::unexpected(failed);
  return {};
}

void TextSystem::set_fallback_families(std::vector<std::string> families) {
  fallback_ = std::move(families);
  cache_->entries.clear();
  ++generation_;
}

struct TextSystem::Lookup {
  std::string_view shown;  // what is shaped of the text
  bool cut = false;
  bool rtl = false;
  TextAlign align = TextAlign::Left;
  float wrap = 0.0F;
  float fit = 0.0F;
  std::size_t key = 0;
};

TextSystem::Lookup TextSystem::lookup(const std::string& text, const TextStyle& style, float wrap_width,
                                      float fit) const {
  Lookup l;
  if (!std::isfinite(wrap_width) || wrap_width > kUnbounded) wrap_width = kUnbounded;
  l.wrap = std::max(wrap_width, 0.0F);
  l.fit = fit;
  // Unbounded layouts are measured and drawn left-aligned; colour is not part of shaping.
  l.align = l.wrap >= kUnbounded ? TextAlign::Left : style.align;
  // A cut text is looked up by what it shows, so a long one is neither hashed nor kept whole.
  l.shown = std::string_view(text.data(), shaped_prefix_size(text));
  l.cut = l.shown.size() < text.size();
  // The whole text's direction: a cut one reads in the direction the whole does.
  l.rtl = is_rtl_paragraph(text);
  l.key = hash_key(l.shown, l.cut, l.rtl, style, l.align, l.wrap, l.fit);
  return l;
}

std::shared_ptr<const ShapedText> TextSystem::cached(const Lookup& l, const TextStyle& style) {
  auto range = cache_->entries.equal_range(l.key);
  for (auto it = range.first; it != range.second; ++it) {
    auto& e = it->second;
    if (e.wrap == l.wrap && e.fit == l.fit && e.cut == l.cut && e.rtl == l.rtl && e.text == l.shown &&
        same_shaping(e.style, style, l.align)) {
      e.last_used = cache_->frame;
      return e.shaped;
    }
  }
  return nullptr;
}

void TextSystem::keep(const Lookup& l, const TextStyle& style, std::shared_ptr<const ShapedText> shaped) {
  TextStyle key_style = style;
  key_style.color = Rgba{};
  key_style.align = l.align;
  cache_->entries.emplace(l.key, Cache::Entry{std::string(l.shown), l.cut, l.rtl, std::move(key_style), l.wrap,
                                              l.fit, std::move(shaped), cache_->frame});
}

std::shared_ptr<const ShapedText> TextSystem::shape(const std::string& text, const TextStyle& style, float wrap_width) {
  const Lookup l = lookup(text, style, wrap_width, 0.0F);
  if (auto hit = cached(l, style)) return hit;
  QString qs = QString::fromUtf8(l.shown.data(), static_cast<qsizetype>(l.shown.size()));
  if (l.cut) qs += QChar(0x2026);
  auto shaped = lay_out(std::move(qs), style, l.wrap, l.rtl);
  keep(l, style, shaped);
  return shaped;
}

std::shared_ptr<const ShapedText> TextSystem::shape_to_fit(const std::string& text, const TextStyle& style,
                                                           float width) {
  TextStyle one_line = style;
  one_line.wrap = false;
  auto whole = shape(text, one_line, INFINITY);
  width = std::max(width, 0.0F);
  if (fits_on_one_line(whole->metrics, width)) return whole;
  // Keyed apart from shape's entries by the width to fit (never 0 here: that fits nothing but "").
  const Lookup l = lookup(text, one_line, INFINITY, std::max(width, 1.0e-3F));
  if (auto hit = cached(l, one_line)) return hit;
  const QString shown = QString::fromUtf8(l.shown.data(), static_cast<qsizetype>(l.shown.size()));
  float k = 1.0F;
  const QFont font = make_font(one_line, fallback_, &k);
  const qreal room = static_cast<qreal>(width / k);
  // Grapheme boundaries, so that no cluster is drawn in part; the longest start
  // that fits with its ellipsis is found by halving (a start's width grows with it).
  std::vector<qsizetype> ends;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, shown);
  for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) ends.push_back(at);
  const auto start_of = [&](std::size_t count) {
    QString start = shown.left(count == 0 ? 0 : ends[count - 1]);
    // Spaces before the ellipsis would only push it away from the word.
    while (!start.isEmpty() && start.back().isSpace()) start.chop(1);
    return start + QChar(0x2026);
  };
  std::size_t lo = 0;  // graphemes known to fit
  std::size_t hi = ends.size();  // a start this long does not fit (the whole did not)
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (one_line_width(start_of(mid), font, l.rtl) <= room) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  auto shaped = lay_out(start_of(lo), one_line, kUnbounded, l.rtl);
  keep(l, one_line, shaped);
  return shaped;
}

std::shared_ptr<const ShapedText> TextSystem::lay_out(QString qs, const TextStyle& style, float wrap_width,
                                                      bool rtl) {
  ++shapes_;
  count_layout(qs);
  auto shaped = std::make_shared<ShapedText>();
  float k = 1.0F;  // logical px per layout unit
  const QFont font = make_font(style, fallback_, &k);
  shaped->scale = k;
  shaped->font_generation = generation_;
  shaped->layout = std::make_unique<QTextLayout>(qs, font, reference_device());
  shaped->wrap_width = wrap_width;
  shaped->align = style.align;
  QTextOption option;
  // A word wider than the width breaks between its graphemes. Unbounded, no
  // word does, and word wrapping keeps the layout's minimum width that of the
  // widest word.
  const bool bounded = wrap_width < kUnbounded;
  option.setWrapMode(!style.wrap ? QTextOption::NoWrap
                     : bounded   ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                 : QTextOption::WordWrap);
  option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  // Unbounded layouts are measured and drawn left-aligned; the painter places them.
  switch (wrap_width >= kUnbounded ? TextAlign::Left : style.align) {
    case TextAlign::Left: option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); break;
    case TextAlign::Right: option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute); break;
    case TextAlign::Center: option.setAlignment(Qt::AlignHCenter); break;
  }
  option.setUseDesignMetrics(true);
  shaped->layout->setTextOption(option);
  shaped->layout->setCacheEnabled(true);

  float y = 0.0F;
  float widest = 0.0F;
  int lines = 0;
  const QFontMetricsF metrics(font, reference_device());
  shaped->layout->beginLayout();
  for (;;) {
    QTextLine line = shaped->layout->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(static_cast<double>(wrap_width / k));
    const float natural = static_cast<float>(line.naturalTextWidth()) * k;
    const float font_h = static_cast<float>(line.height()) * k;
    const float line_h = style.line_height ? style.size * *style.line_height : font_h;
    const float lead = style.line_height ? (line_h - font_h) / 2.0F : 0.0F;
    line.setPosition(QPointF(0.0, static_cast<double>((y + lead) / k)));
    if (style.strikethrough && natural > 0.0F) {
      const qreal thickness = std::max(1.0, metrics.lineWidth() * k);
      const qreal bar_y = (line.y() + line.ascent() - metrics.strikeOutPos()) * k - thickness / 2.0;
      shaped->strikes.emplace_back(line.naturalTextRect().x() * k, bar_y, static_cast<qreal>(natural), thickness);
    }
    y += line_h;
    widest = std::max(widest, natural);
    ++lines;
  }
  shaped->layout->endLayout();
  if (lines == 0) {  // empty text still takes a line
    y = style.line_height ? style.size * *style.line_height : static_cast<float>(metrics.height()) * k;
  }
  shaped->metrics.width = widest;
  shaped->metrics.height = y;
  shaped->metrics.lines = lines;
  shaped->metrics.rtl = rtl;
  shaped->metrics.max_content = widest;
  // A wrapping text that may break anywhere can be as narrow as its widest
  // grapheme (read off the unbounded layout, the one layout sizes by).
  if (!style.wrap) {
    shaped->metrics.min_content = widest;
  } else if (style.break_anywhere && wrap_width >= kUnbounded) {
    shaped->metrics.min_content = std::min(widest, widest_glyph(*shaped->layout) * k);
  } else {
    shaped->metrics.min_content = std::min(widest, static_cast<float>(shaped->layout->minimumWidth()) * k);
  }
  return shaped;
}

TextMetrics TextSystem::measure(const std::string& text, const TextStyle& style, float wrap_width) {
  return shape(text, style, wrap_width)->metrics;
}

float TextSystem::height_in(const std::string& text, const TextStyle& style, float width) {
  const TextMetrics whole = measure(text, style, INFINITY);
  if (!style.wrap || fits_on_one_line(whole, width)) return whole.height;
  return measure(text, style, width).height;
}

void TextSystem::end_frame() {
  const auto frame = cache_->frame++;
  if (frame % 32 != 0 && cache_->entries.size() < 20000) return;
  std::erase_if(cache_->entries, [frame](const auto& kv) { return kv.second.last_used + 2 < frame; });
}

std::size_t TextSystem::cache_size() const { return cache_->entries.size(); }

}  // namespace engine
