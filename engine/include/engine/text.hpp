#pragma once

// Text shaping and font registration. Shaping uses QTextLayout (Persian
// joining and bidi come from Qt); shaped layouts are cached by text, style and
// wrap width so that re-rendering an unchanged page shapes nothing.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/style.hpp"

namespace engine {

struct ShapedText;  // defined in the engine's sources (holds the QTextLayout)

// Texts are shaped up to this many UTF-16 code units. A longer one shows its
// start, cut at a grapheme boundary, followed by an ellipsis: that start already
// fills more than a screen at any size text is drawn, while shaping costs time
// in the paragraph's length at every width layout tries.
inline constexpr std::size_t kMaxShapedLength = 4096;

// How many bytes of the start of `text` are shaped: all of them when the text
// is within kMaxShapedLength, else the longest run of whole graphemes that leaves
// room for the ellipsis.
std::size_t shaped_prefix_size(std::string_view text);

struct TextMetrics {
  float width = 0.0F;        // widest line
  float height = 0.0F;       // all lines
  float min_content = 0.0F;  // widest unbreakable run
  float max_content = 0.0F;  // the text on one line
  int lines = 0;
  bool rtl = false;  // paragraph direction
};

class TextSystem {
 public:
  TextSystem();
  ~TextSystem();
  TextSystem(const TextSystem&) = delete;
  TextSystem& operator=(const TextSystem&) = delete;

  // Registers a font file (TTF/OTF bytes); answers its family names or why it failed.
  std::expected<std::vector<std::string>, std::string> register_font(std::span<const std::uint8_t> bytes);
  // Registers every file in order; fails (after trying all) naming those that failed.
  std::expected<void, std::string> register_fonts(const std::vector<std::span<const std::uint8_t>>& files);

  // Families tried after an element's own list (the colour emoji font).
  void set_fallback_families(std::vector<std::string> families);
  const std::vector<std::string>& fallback_families() const { return fallback_; }

  // Shapes `text` at `wrap_width` (infinity: no wrapping). Cached.
  std::shared_ptr<const ShapedText> shape(const std::string& text, const TextStyle& style, float wrap_width);
  TextMetrics measure(const std::string& text, const TextStyle& style, float wrap_width);

  // Drops cache entries not used for a couple of frames.
  void end_frame();
  std::size_t cache_size() const;
  std::size_t shape_count() const { return shapes_; }  // cache misses so far
  // Changes whenever earlier shapes went stale (fonts registered, fallbacks changed).
  std::uint64_t font_generation() const { return generation_; }

 private:
  struct Cache;
  std::unique_ptr<Cache> cache_;
  std::vector<std::string> fallback_;
  std::size_t shapes_ = 0;
  std::uint64_t generation_ = 0;
};

// Moves a caret one grapheme across one unwrapped paragraph, laid out in the
// direction text elements give it (its first strong character), in screen
// order: in right-to-left text Left goes forward. Offsets are bytes of the UTF-8
// text; an offset inside a character counts from that character's start, and at
// either end of the line the caret stays.
enum class CaretMotion : std::uint8_t { Left, Right };
std::size_t move_caret(const std::string& text, std::size_t byte_offset, CaretMotion motion);

// True when the first strong character of `text` is right-to-left (a leading
// U+200F makes the paragraph right to left).
bool is_rtl_paragraph(std::string_view text);

}  // namespace engine
