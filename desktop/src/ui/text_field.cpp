/*
 * Connects the engine's window events to the field's editing rules. A key or mouse event is turned
 * into the state's own types, FieldState edits itself and answers with an Effect, and apply turns
 * that into a re-render, an event to subscribers, or both. Rendering runs the other way: the state
 * says what to draw and where the caret is, and the view adds colours and handlers. The text is
 * changed through FieldState alone, so a new key rule belongs there and not here.
 */
#include "ui/text_field.hpp"

#include <engine/text.hpp>

#include "ui/widgets.hpp"

namespace telvo::text_field {

namespace {

// The system clipboard as the field's rules see it.
class AppClipboard : public Clipboard {
 public:
  // Keeps a reference to the app, so an instance must not outlive it; on_key_down makes one on the
  // stack for a single key press.
  explicit AppClipboard(engine::App& app) : app_(app) {}
  std::optional<std::string> read_text() override { return app_.read_clipboard(); }
  void write_text(const std::string& text) override { app_.write_clipboard(text); }

 private:
  engine::App& app_;
};

}  // namespace

// The offset counts bytes of the drawn string, which is the bullets when the field is masked.
// FieldState converts its cursor before the call and converts the result back afterwards.
std::size_t TextLayoutCaret::left_of(const std::string& shown, std::size_t offset) {
  return engine::move_caret(shown, offset, engine::CaretMotion::Left);
}

std::size_t TextLayoutCaret::right_of(const std::string& shown, std::size_t offset) {
  return engine::move_caret(shown, offset, engine::CaretMotion::Right);
}

// The lambda captures by reference and moves the strings out, so it relies on new_entity running
// it once, before create returns.
engine::Entity<TextField> TextField::create(engine::App& app, std::string id, std::string placeholder,
                                            theme::ThemePalette palette, bool masked) {
  return app.new_entity<TextField>([&](engine::Context<TextField>& cx) {
    return TextField(cx, std::move(id), std::move(placeholder), palette, masked);
  });
}

// The palette is held by value, so the field keeps its old colours after a theme change until its
// palette is assigned again.
TextField::TextField(engine::Context<TextField>& /*cx*/, std::string id, std::string placeholder,
                     theme::ThemePalette palette_copy, bool masked)
    : focus_handle(engine::FocusHandle::create()), palette(palette_copy) {
  state.id = std::move(id);
  state.placeholder = std::move(placeholder);
  state.masked = masked;
}

// The two halves are independent: an arrow key re-renders without an event, Enter sends Submit
// without a re-render, and a default Effect does neither.
void TextField::apply(const Effect& effect, engine::Context<TextField>& cx) {
  if (effect.rerender) cx.notify();
  if (effect.event) cx.emit<TextFieldEvent>(*effect.event);
}

void TextField::clear(engine::Context<TextField>& cx) { apply(state.clear(), cx); }

// Sends no Changed, so an owner can load a value without setting off its own edit handler.
void TextField::set_text(std::string text, engine::Context<TextField>& cx) {
  state.set_text(std::move(text));
  cx.notify();
}

void TextField::set_placeholder(std::string placeholder, engine::Context<TextField>& cx) {
  if (state.set_placeholder(std::move(placeholder))) cx.notify();
}

void TextField::insert_text(std::string_view text, engine::Context<TextField>& cx) {
  apply(state.insert_text(text), cx);
}

void TextField::on_key_down(const engine::KeyDownEvent& event, engine::Window& /*window*/,
                            engine::Context<TextField>& cx) {
  // Both helpers live only for this call; the state receives them as parameters and stores
  // neither.
  AppClipboard clipboard(cx.app());
  TextLayoutCaret layout;
  // The key's name and the text it produced travel separately, because shortcuts and editing keys
  // match on the name while typing prefers the text.
  const Keystroke key{event.key, event.text,
                      Modifiers{.control = event.modifiers.control,
                                .alt = event.modifiers.alt,
                                .shift = event.modifiers.shift,
                                .platform = event.modifiers.platform}};
  apply(state.key_down(key, clipboard, layout), cx);
}

void TextField::on_mouse_down(const engine::MouseDownEvent& /*event*/, engine::Window& window,
                              engine::Context<TextField>& cx) {
  // Focus needs the window, which the state doesn't know, so it is taken here. The press position
  // is not used: the cursor stays where it was and only the selection is dropped.
  focus_handle.focus(window);
  apply(state.mouse_down(), cx);
}

engine::Element TextField::render(engine::Window& window, engine::Context<TextField>& cx) {
  using widgets::color;
  const bool focused = focus_handle.is_focused(window);
  // May also write to the state: a focused field with text gets its cursor clamped here, before
  // the caret is placed.
  const RenderParts parts = state.render_parts(focused);

  // One paragraph: the text layout orders Persian and Latin runs, aligns it with
  // the page (inherited) and places the caret and the highlight.
  engine::Element shown = engine::text(parts.placeholder ? state.placeholder : parts.shown);
  shown.id(state.id + "-text").w_full().min_w(0.0F).whitespace_nowrap();
  if (parts.placeholder) {
    shown.text_color(color(palette.text_faint));
  } else {
    shown.text_color(color(palette.text));
    // The range is measured on the drawn string, not on the text: a masked "abc" is 3 bytes of
    // text but 9 bytes of bullets.
    if (parts.selected) shown.selection(0, parts.shown.size(), engine::with_alpha(color(palette.accent), 0.28F));
    if (parts.caret) {
      shown.caret(*parts.caret, engine::CaretStyle{.color = color(palette.accent), .width = 2.0F, .height = 16.0F,
                                                   .radius = 1.0F});
    }
  }

  engine::Element box = engine::div();
  box.id(state.id)
      .track_focus(focus_handle)
      .on_key_down(cx.listener<engine::KeyDownEvent>(
          [](TextField& f, const engine::KeyDownEvent& ev, engine::Window& w, engine::Context<TextField>& c) {
            f.on_key_down(ev, w, c);
          }))
      .on_mouse_down(engine::MouseButton::Left,
                     cx.listener<engine::MouseDownEvent>([](TextField& f, const engine::MouseDownEvent& ev,
                                                            engine::Window& w, engine::Context<TextField>& c) {
                       f.on_mouse_down(ev, w, c);
                     }))
      .flex_row()
      .items_center()
      .w_full()
      .min_h(38)
      .py(7)
      .px(12)
      .overflow_hidden()
      .cursor_text()
      .text_size(13.5F)
      .bg(color(focused && state.select_all ? palette.accent_tint : palette.surface_muted))
      .border(1)
      .border_color(color(focused ? palette.accent : palette.chip_border))
      .rounded(12)
      .child(std::move(shown));
  return box;
}

}  // namespace telvo::text_field
