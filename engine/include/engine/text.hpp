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

class QString;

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

  // Shapes `text` at `wrap_width` (infinity: no wrapping). Cached. A wrapping
  // text breaks between words, and inside a word (between graphemes) wider
  // than the width.
  std::shared_ptr<const ShapedText> shape(const std::string& text, const TextStyle& style, float wrap_width);
  // `text` on one line within `width`: whole when it fits, else as many of its
  // first graphemes as fit before an ellipsis. Cached.
  std::shared_ptr<const ShapedText> shape_to_fit(const std::string& text, const TextStyle& style, float width);
  TextMetrics measure(const std::string& text, const TextStyle& style, float wrap_width);
  // The height a text element of `text` takes in a box `width` wide, as
  // layout finds it: so that a page can size what it does not build.
  float height_in(const std::string& text, const TextStyle& style, float width);

  // Drops cache entries not used for a couple of frames.
  void end_frame();
  std::size_t cache_size() const;
  std::size_t shape_count() const { return shapes_; }  // cache misses so far
  // Changes whenever earlier shapes went stale (fonts registered, fallbacks changed).
  std::uint64_t font_generation() const { return generation_; }

 private:
  struct Cache;
  struct Lookup;
  Lookup lookup(const std::string& text, const TextStyle& style, float wrap_width, float fit) const;
  std::shared_ptr<const ShapedText> cached(const Lookup& l, const TextStyle& style);
  void keep(const Lookup& l, const TextStyle& style, std::shared_ptr<const ShapedText> shaped);
  std::shared_ptr<const ShapedText> lay_out(QString text, const TextStyle& style, float wrap_width, bool rtl);

  std::unique_ptr<Cache> cache_;
  std::vector<std::string> fallback_;
  std::size_t shapes_ = 0;
  std::uint64_t generation_ = 0;
};

// The text layout work of the process so far: layouts made and the UTF-16
// units laid out in them (shaping, fitting and caret motion alike), so that a
// test can bound what a text costs whatever the machine's speed.
struct TextWork {
  std::size_t layouts = 0;
  std::size_t units = 0;
  std::size_t largest = 0;  // units of the longest layout
};
TextWork text_work();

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
