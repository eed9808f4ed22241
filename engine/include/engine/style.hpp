#pragma once

// Style values of elements: geometry, colours, the box style that maps onto
// the layout engine, and the inherited text style.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/layout.hpp"

namespace engine {

struct Point {
  float x = 0.0F;
  float y = 0.0F;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

struct Bounds {
  float x = 0.0F;
  float y = 0.0F;
  float width = 0.0F;
  float height = 0.0F;

  constexpr bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
  constexpr Point center() const { return {x + width / 2.0F, y + height / 2.0F}; }
  constexpr float right() const { return x + width; }
  constexpr float bottom() const { return y + height; }
  friend constexpr bool operator==(const Bounds&, const Bounds&) = default;
};

// Straight (not premultiplied) RGBA, each channel 0..1.
struct Rgba {
  float r = 0.0F;
  float g = 0.0F;
  float b = 0.0F;
  float a = 0.0F;
  friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

// 0xRRGGBB, opaque.
constexpr Rgba rgb(std::uint32_t hex) {
  return {static_cast<float>((hex >> 16) & 0xFF) / 255.0F, static_cast<float>((hex >> 8) & 0xFF) / 255.0F,
          static_cast<float>(hex & 0xFF) / 255.0F, 1.0F};
}
// 0xRRGGBBAA.
constexpr Rgba rgba(std::uint32_t hex) {
  return {static_cast<float>((hex >> 24) & 0xFF) / 255.0F, static_cast<float>((hex >> 16) & 0xFF) / 255.0F,
          static_cast<float>((hex >> 8) & 0xFF) / 255.0F, static_cast<float>(hex & 0xFF) / 255.0F};
}
constexpr Rgba with_alpha(Rgba c, float a) { return {c.r, c.g, c.b, a}; }

// A length of the element API: pixels, a fraction of the parent (1 = full) or auto.
struct Length {
  enum class Kind : std::uint8_t { Auto, Px, Fraction };
  Kind kind = Kind::Auto;
  float value = 0.0F;

  static constexpr Length px(float v) { return {Kind::Px, v}; }
  static constexpr Length fraction(float f) { return {Kind::Fraction, f}; }
  static constexpr Length full() { return {Kind::Fraction, 1.0F}; }
  static constexpr Length automatic() { return {Kind::Auto, 0.0F}; }
  friend constexpr bool operator==(const Length&, const Length&) = default;
};
constexpr Length px(float v) { return Length::px(v); }
constexpr Length relative(float f) { return Length::fraction(f); }

struct Corners {
  float top_left = 0.0F;
  float top_right = 0.0F;
  float bottom_right = 0.0F;
  float bottom_left = 0.0F;
  friend constexpr bool operator==(const Corners&, const Corners&) = default;
  constexpr bool any() const { return top_left > 0 || top_right > 0 || bottom_right > 0 || bottom_left > 0; }
};

struct EdgeWidths {
  float top = 0.0F;
  float right = 0.0F;
  float bottom = 0.0F;
  float left = 0.0F;
  friend constexpr bool operator==(const EdgeWidths&, const EdgeWidths&) = default;
  constexpr bool any() const { return top > 0 || right > 0 || bottom > 0 || left > 0; }
};

struct BoxShadow {
  Point offset{};
  float blur = 0.0F;
  float spread = 0.0F;  // may be negative
  Rgba color{};
  friend constexpr bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// A text caret: a bar centred on the line at its position.
struct CaretStyle {
  Rgba color{};
  float width = 2.0F;
  float height = 16.0F;
  float radius = 1.0F;
  friend constexpr bool operator==(const CaretStyle&, const CaretStyle&) = default;
};

enum class CursorStyle : std::uint8_t { Arrow, PointingHand, IBeam };
enum class TextAlign : std::uint8_t { Left, Right, Center };

// Everything of an element's own box. `layout` is handed to the layout engine
// as is, after the element API filled it.
struct BoxStyle {
  layout::Style layout{};
  std::optional<Rgba> background;
  Rgba border_color{};
  Corners radius{};
  std::optional<BoxShadow> shadow;
  float opacity = 1.0F;
  std::optional<CursorStyle> cursor;
};

// A font family list in order of preference. Immutable and shared, so text
// styles copy it for the price of a pointer: every styled element resolves
// one.
class FontFamilies {
 public:
  FontFamilies() = default;  // empty
  FontFamilies(std::initializer_list<std::string> families)
      : FontFamilies(std::vector<std::string>(families)) {}
  FontFamilies(std::vector<std::string> families)  // NOLINT(google-explicit-constructor): a list is a value
      : list_(families.empty() ? nullptr : std::make_shared<const std::vector<std::string>>(std::move(families))) {}
  // "Inter", then "Vazirmatn": the engine's default, shared by every style.
  static const FontFamilies& defaults();

  const std::vector<std::string>& list() const { return list_ ? *list_ : no_families(); }
  auto begin() const { return list().begin(); }
  auto end() const { return list().end(); }
  std::size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return size() == 0; }
  const std::string& front() const { return list().front(); }
  const std::string& operator[](std::size_t i) const { return list()[i]; }

  friend bool operator==(const FontFamilies& a, const FontFamilies& b) {
    return a.list_ == b.list_ || a.list() == b.list();
  }

 private:
  static const std::vector<std::string>& no_families();
  std::shared_ptr<const std::vector<std::string>> list_;
};

// Inherited text style; unset fields come from the parent.
struct TextStyleRefinement {
  std::optional<FontFamilies> families;
  std::optional<float> size;  // pixels, fractional allowed
  std::optional<int> weight;  // 100..900
  std::optional<Rgba> color;
  std::optional<TextAlign> align;
  std::optional<bool> wrap;
  std::optional<bool> strikethrough;
  std::optional<bool> break_anywhere;
  std::optional<float> line_height;  // multiple of the size; unset uses the font's
};

struct TextStyle {
  FontFamilies families = FontFamilies::defaults();
  float size = 14.0F;
  int weight = 400;
  Rgba color = rgb(0x000000);
  TextAlign align = TextAlign::Left;
  bool wrap = true;
  bool strikethrough = false;
  // A word wider than its box always breaks inside (between graphemes). With
  // break_anywhere the text also counts as only as wide as its widest grapheme
  // when content sizes its box, so that no word of it widens its container: for
  // what the user typed, whose words may be of any length.
  bool break_anywhere = false;
  std::optional<float> line_height;

  void refine(const TextStyleRefinement& r);
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

}  // namespace engine
