#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>
#include <QImage>
#include <QString>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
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
  QTextLayout layout(QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size())), QFont(),
                     reference_device());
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
std::size_t hash_key(std::string_view text, bool cut, bool rtl, const TextStyle& s, TextAlign align, float wrap) {
  std::size_t h = mix(std::hash<std::string_view>{}(text), (cut ? 1 : 0) + (rtl ? 2 : 0));
  for (const auto& f : s.families) h = mix(h, std::hash<std::string_view>{}(f));
  h = mix(h, std::hash<float>{}(s.size));
  h = mix(h, static_cast<std::size_t>(s.weight) * 31 + (s.wrap ? 1 : 0) + (s.strikethrough ? 2 : 0) +
                 static_cast<std::size_t>(align) * 4);
  h = mix(h, std::hash<float>{}(s.line_height.value_or(0.0F)));
  return mix(h, std::hash<float>{}(wrap));
}
bool same_shaping(const TextStyle& key, const TextStyle& s, TextAlign align) {
  return key.size == s.size && key.weight == s.weight && key.align == align && key.wrap == s.wrap &&
         key.strikethrough == s.strikethrough && key.line_height == s.line_height && key.families == s.families;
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

std::shared_ptr<const ShapedText> TextSystem::shape(const std::string& text, const TextStyle& style, float wrap_width) {
  if (!std::isfinite(wrap_width) || wrap_width > kUnbounded) wrap_width = kUnbounded;
  wrap_width = std::max(wrap_width, 0.0F);
  // Unbounded layouts are measured and drawn left-aligned; colour is not part of shaping.
  const TextAlign key_align = wrap_width >= kUnbounded ? TextAlign::Left : style.align;
  // A cut text is looked up by what it shows, so a long one is neither hashed nor kept whole.
  const std::string_view shown(text.data(), shaped_prefix_size(text));
  const bool cut = shown.size() < text.size();
  // The whole text's direction: a cut one reads in the direction the whole does.
  const bool rtl = is_rtl_paragraph(text);
  const std::size_t key = hash_key(shown, cut, rtl, style, key_align, wrap_width);
  auto range = cache_->entries.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    auto& e = it->second;
    if (e.wrap == wrap_width && e.cut == cut && e.rtl == rtl && e.text == shown &&
        same_shaping(e.style, style, key_align)) {
      e.last_used = cache_->frame;
      return e.shaped;
    }
  }
  ++shapes_;
  auto shaped = std::make_shared<ShapedText>();
  QString qs = QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
  if (cut) qs += QChar(0x2026);
  float k = 1.0F;  // logical px per layout unit
  const QFont font = make_font(style, fallback_, &k);
  shaped->scale = k;
  shaped->font_generation = generation_;
  shaped->layout = std::make_unique<QTextLayout>(qs, font, reference_device());
  shaped->wrap_width = wrap_width;
  shaped->align = style.align;
  QTextOption option;
  option.setWrapMode(style.wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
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
  shaped->metrics.min_content =
      style.wrap ? std::min(widest, static_cast<float>(shaped->layout->minimumWidth()) * k) : widest;
  TextStyle key_style = style;
  key_style.color = Rgba{};
  key_style.align = key_align;
  cache_->entries.emplace(
      key, Cache::Entry{std::string(shown), cut, rtl, std::move(key_style), wrap_width, shaped, cache_->frame});
  return shaped;
}

TextMetrics TextSystem::measure(const std::string& text, const TextStyle& style, float wrap_width) {
  return shape(text, style, wrap_width)->metrics;
}

void TextSystem::end_frame() {
  const auto frame = cache_->frame++;
  if (frame % 32 != 0 && cache_->entries.size() < 20000) return;
  std::erase_if(cache_->entries, [frame](const auto& kv) { return kv.second.last_used + 2 < frame; });
}

std::size_t TextSystem::cache_size() const { return cache_->entries.size(); }

}  // namespace engine
