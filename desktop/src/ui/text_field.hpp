#pragma once

// The single-line text input: a view of its own that edits its text and tells
// its owner about edits, Enter and Escape through TextFieldEvent.

#include <string>

#include <engine/element.hpp>

#include "ui/text_field_state.hpp"
#include "ui/theme.hpp"

namespace telvo::text_field {

// Caret motion by the engine's own text layout, the one the field is drawn with.
class TextLayoutCaret final : public CaretLayout {
 public:
  std::size_t left_of(const std::string& shown, std::size_t offset) override;
  std::size_t right_of(const std::string& shown, std::size_t offset) override;
};

class TextField {
 public:
  // Creates the field as a view: empty text, cursor 0, selection off.
  static engine::Entity<TextField> create(engine::App& app, std::string id, std::string placeholder,
                                          theme::ThemePalette palette, bool masked);

  TextField(engine::Context<TextField>& cx, std::string id, std::string placeholder, theme::ThemePalette palette,
            bool masked);

  const std::string& text() const { return state.text; }
  const std::string& id() const { return state.id; }
  bool masked() const { return state.masked; }

  // Empty text, cursor 0, selection off; emits Changed("") and re-renders.
  void clear(engine::Context<TextField>& cx);
  // Replaces the text, cursor at its end, selection off; re-renders, no event.
  void set_text(std::string text, engine::Context<TextField>& cx);
  // Re-renders only when the placeholder changed.
  void set_placeholder(std::string placeholder, engine::Context<TextField>& cx);
  // Inserts at the cursor (replacing a whole-text selection).
  void insert_text(std::string_view text, engine::Context<TextField>& cx);

  void on_key_down(const engine::KeyDownEvent& event, engine::Window& window, engine::Context<TextField>& cx);
  void on_mouse_down(const engine::MouseDownEvent& event, engine::Window& window,
                     engine::Context<TextField>& cx);

  engine::Element render(engine::Window& window, engine::Context<TextField>& cx);

  FieldState state;
  engine::FocusHandle focus_handle;
  theme::ThemePalette palette;

 private:
  void apply(const Effect& effect, engine::Context<TextField>& cx);
};

}  // namespace telvo::text_field
