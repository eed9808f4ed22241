#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QString>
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

// Fonts are sized against a fixed 96 DPI device so fractional pixel sizes
// (set as points) come out the same on every screen.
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

}  // namespace

bool is_rtl_paragraph(const std::string& text) {
  const QString s = QString::fromUtf8(text);
  for (auto it = s.cbegin(); it != s.cend(); ++it) {
    char32_t cp = it->unicode();
    if (it->isHighSurrogate() && it + 1 != s.cend()) {
      cp = QChar::surrogateToUcs4(*it, *(it + 1));
      ++it;
    }
    switch (QChar::direction(cp)) {
      case QChar::DirL: return false;
      case QChar::DirR:
      case QChar::DirAL: return true;
      default: break;
    }
  }
  return false;
}

QFont make_font(const TextStyle& style, const std::vector<std::string>& fallback) {
  QFont font;
  QStringList families;
  families.reserve(static_cast<qsizetype>(style.families.size() + fallback.size()));
  for (const auto& f : style.families) families << QString::fromStdString(f);
  for (const auto& f : fallback) families << QString::fromStdString(f);
  font.setFamilies(families);
  font.setPointSizeF(static_cast<double>(std::max(style.size, 0.5F)) * 72.0 / 96.0);
  font.setWeight(static_cast<QFont::Weight>(std::clamp(style.weight, 1, 1000)));
  font.setStrikeOut(style.strikethrough);
  font.setKerning(true);
  return font;
}

struct TextSystem::Cache {
  struct Entry {
    std::string text;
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
std::size_t hash_key(const std::string& text, const TextStyle& s, float wrap) {
  std::size_t h = std::hash<std::string_view>{}(text);
  for (const auto& f : s.families) h = mix(h, std::hash<std::string_view>{}(f));
  h = mix(h, std::hash<float>{}(s.size));
  h = mix(h, static_cast<std::size_t>(s.weight) * 31 + (s.wrap ? 1 : 0) + (s.strikethrough ? 2 : 0) +
                 static_cast<std::size_t>(s.align) * 4);
  h = mix(h, std::hash<float>{}(s.line_height.value_or(0.0F)));
  return mix(h, std::hash<float>{}(wrap));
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
}

std::shared_ptr<const ShapedText> TextSystem::shape(const std::string& text, const TextStyle& style, float wrap_width) {
  if (!std::isfinite(wrap_width) || wrap_width > kUnbounded) wrap_width = kUnbounded;
  wrap_width = std::max(wrap_width, 0.0F);
  // Unbounded layouts are measured and drawn left-aligned; colour is not part of shaping.
  TextStyle key_style = style;
  key_style.color = Rgba{};
  if (wrap_width >= kUnbounded) key_style.align = TextAlign::Left;
  const std::size_t key = hash_key(text, key_style, wrap_width);
  auto range = cache_->entries.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    auto& e = it->second;
    if (e.wrap == wrap_width && e.text == text && e.style == key_style) {
      e.last_used = cache_->frame;
      return e.shaped;
    }
  }
  ++shapes_;
  auto shaped = std::make_shared<ShapedText>();
  const QString qs = QString::fromUtf8(text);
  const QFont font = make_font(style, fallback_);
  shaped->layout = std::make_unique<QTextLayout>(qs, font, reference_device());
  shaped->wrap_width = wrap_width;
  shaped->align = style.align;
  const bool rtl = is_rtl_paragraph(text);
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
  shaped->layout->beginLayout();
  for (;;) {
    QTextLine line = shaped->layout->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(wrap_width);
    const float natural = static_cast<float>(line.naturalTextWidth());
    const float line_h = style.line_height ? style.size * *style.line_height : static_cast<float>(line.height());
    const float lead = style.line_height ? (line_h - static_cast<float>(line.height())) / 2.0F : 0.0F;
    line.setPosition(QPointF(0.0, static_cast<double>(y + lead)));
    y += line_h;
    widest = std::max(widest, natural);
    ++lines;
  }
  shaped->layout->endLayout();
  if (lines == 0) {  // empty text still takes a line
    const QFontMetricsF fm(font, reference_device());
    y = style.line_height ? style.size * *style.line_height : static_cast<float>(fm.height());
  }
  shaped->metrics.width = widest;
  shaped->metrics.height = y;
  shaped->metrics.lines = lines;
  shaped->metrics.rtl = rtl;
  shaped->metrics.max_content = widest;
  shaped->metrics.min_content =
      style.wrap ? std::min(widest, static_cast<float>(shaped->layout->minimumWidth())) : widest;
  cache_->entries.emplace(key, Cache::Entry{text, std::move(key_style), wrap_width, shaped, cache_->frame});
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
