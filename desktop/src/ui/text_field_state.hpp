#pragma once

// The editing rules of the single-line text field, free of any UI framework so
// that every key rule can be driven directly.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace telvo::text_field {

// Events a field sends to its subscribers.
struct Changed {
  std::string text{};
  friend bool operator==(const Changed&, const Changed&) = default;
};
struct Submit {
  std::string text{};
  friend bool operator==(const Submit&, const Submit&) = default;
};
struct Cancel {
  friend bool operator==(const Cancel&, const Cancel&) = default;
};
using TextFieldEvent = std::variant<Changed, Submit, Cancel>;

// Plain-text access to the system clipboard.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::optional<std::string> read_text() = 0;
  virtual void write_text(const std::string& text) = 0;
};

// Where the caret goes when it moves one character left or right on screen.
// The text's bidirectional layout decides: in right-to-left text, left is
// forward. Offsets are bytes of `shown`, the text as the field draws it.
class CaretLayout {
 public:
  virtual ~CaretLayout() = default;
  virtual std::size_t left_of(const std::string& shown, std::size_t offset) = 0;
  virtual std::size_t right_of(const std::string& shown, std::size_t offset) = 0;
};

struct Modifiers {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool platform = false;  // Super
};

// One key-down as the UI framework reports it: the key's name ("left", "a",
// "enter") and the text the keystroke produced, if any.
struct Keystroke {
  std::string key;
  std::optional<std::string> key_char;
  Modifiers modifiers;
};

// What an operation asks of its caller.
struct Effect {
  bool rerender = false;
  std::optional<TextFieldEvent> event;
};

// The cursor pulled into the text and back onto the start of its character.
std::size_t clamp_cursor(std::string_view text, std::size_t cursor);

// What a render draws: one paragraph, laid out as a whole.
struct RenderParts {
  bool placeholder = false;          // the placeholder alone, no caret
  std::string shown;                 // the text, or one "•" per character when masked
  std::optional<std::size_t> caret;  // byte offset into `shown` (focused only)
  bool selected = false;             // the whole of `shown` highlighted (focused, select-all on)
};

struct FieldState {
  std::string id{};
  std::string text{};
  std::string placeholder{};
  std::size_t cursor = 0;
  bool masked = false;
  bool select_all = false;

  Effect key_down(const Keystroke& key, Clipboard& clipboard, CaretLayout& layout);
  Effect insert_text(std::string_view input);
  Effect clear();
  // Replaces the text, cursor at its end, selection off; no event.
  void set_text(std::string text);
  // True when the placeholder changed (the caller re-renders then).
  bool set_placeholder(std::string placeholder);
  // A left press inside the box: selection off (the caller focuses the field).
  Effect mouse_down();

  // Clamps `cursor` (and keeps the clamped value) when focused and shown.
  RenderParts render_parts(bool focused);
  // One "•" per character of the text.
  std::string bullets() const;
  // The text as drawn: the text itself, or its bullets when masked.
  std::string shown() const { return masked ? bullets() : text; }
  // The cursor as an offset into shown() and back (masked: character for bullet).
  std::size_t shown_offset(std::size_t text_offset) const;
  std::size_t text_offset(std::size_t shown_offset) const;
};

}  // namespace telvo::text_field
