#pragma once

// Elements: the values a view's render returns, built fresh every frame.
//
//   div().flex_col().gap(8).p(12).bg(rgb(0xFFFFFF)).rounded(12)
//       .child(text("سلام").text_size(13.5F))
//       .on_click([](const ClickEvent&, Window&, App&) { ... })
//       .id("nav-Week")
//
// Every setter returns the element (an lvalue reference on lvalues, an rvalue
// on temporaries), so a page reads as a tree.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/input.hpp"
#include "engine/style.hpp"

class QPainter;

namespace engine {

class Element;
struct ElementData;

namespace detail {
struct FocusState {
  std::uint64_t id = 0;
};
struct ScrollState {
  Point offset{};
  Point max_offset{};
  Bounds bounds{};  // the scroll container's last laid-out border box
};
}  // namespace detail

// A keyboard-focus target. Views make them; elements track them.
class FocusHandle {
 public:
  FocusHandle() = default;
  static FocusHandle create();

  void focus(Window& window) const;
  bool is_focused(const Window& window) const;
  std::uint64_t id() const { return state_ ? state_->id : 0; }
  explicit operator bool() const { return static_cast<bool>(state_); }
  friend bool operator==(const FocusHandle& a, const FocusHandle& b) { return a.state_ == b.state_; }

 private:
  std::shared_ptr<detail::FocusState> state_;
};

// Scroll offset of a scroll container, kept by the view across renders.
class ScrollHandle {
 public:
  ScrollHandle() : state_(std::make_shared<detail::ScrollState>()) {}
  Point offset() const { return state_->offset; }
  // Clamped to the content at the next layout.
  void set_offset(Point offset) const { state_->offset = offset; }
  Point max_offset() const { return state_->max_offset; }
  Bounds bounds() const { return state_->bounds; }
  const std::shared_ptr<detail::ScrollState>& state() const { return state_; }

 private:
  std::shared_ptr<detail::ScrollState> state_;
};

// Drawing surface handed to a canvas element's paint callback.
class CanvasPainter {
 public:
  explicit CanvasPainter(QPainter& painter) : painter_(painter) {}
  // Strokes the open polyline through `points` (flat caps, round joins).
  void stroke_polyline(std::span<const Point> points, float width, Rgba color);
  void fill_rect(Bounds bounds, Rgba color);
  QPainter& qpainter() { return painter_; }

 private:
  QPainter& painter_;
};

using ClickListener = std::function<void(const ClickEvent&, Window&, App&)>;
using MouseDownListener = std::function<void(const MouseDownEvent&, Window&, App&)>;
using KeyDownListener = std::function<void(const KeyDownEvent&, Window&, App&)>;
// After a wheel moved a scroll container under the pointer (the element or one inside it).
using ScrollListener = std::function<void(const ScrollWheelEvent&, Window&, App&)>;
using CanvasPaint = std::function<void(CanvasPainter&, Bounds)>;

struct Animation {
  Duration duration = std::chrono::milliseconds(300);
  bool repeat = false;
  std::function<float(float)> easing;  // maps progress 0..1; unset is linear
};
// Changes the element for the eased progress of this frame (size, opacity, margins).
using AnimationStep = std::function<void(Element&, float)>;

enum class ElementKind : std::uint8_t { Div, Text, Image, Svg, Canvas, View };

#define ENGINE_BUILDER(NAME, PARAMS, ARGS) \
  Element& NAME PARAMS&;                   \
  Element&& NAME PARAMS&& { return std::move(this->NAME ARGS); }

class Element {
 public:
  Element();
  explicit Element(ElementKind kind);
  Element(Element&&) noexcept;
  Element& operator=(Element&&) noexcept;
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  ~Element();

  ElementKind kind() const;
  ElementData& data() { return *data_; }
  const ElementData& data() const { return *data_; }
  bool moved_from() const { return !data_; }

  // Identity and behaviour.
  ENGINE_BUILDER(id, (std::string id), (std::move(id)))
  // Lets the next render take this element back whole (Window::take_memo)
  // instead of making it again. `key` (not 0) stands for everything the element
  // and its listeners were made from.
  ENGINE_BUILDER(memo, (std::uint64_t key), (key))
  ENGINE_BUILDER(on_click, (ClickListener listener), (std::move(listener)))
  ENGINE_BUILDER(on_mouse_down, (MouseButton button, MouseDownListener listener), (button, std::move(listener)))
  ENGINE_BUILDER(on_key_down, (KeyDownListener listener), (std::move(listener)))
  ENGINE_BUILDER(on_scroll, (ScrollListener listener), (std::move(listener)))
  ENGINE_BUILDER(track_focus, (const FocusHandle& handle), (handle))
  ENGINE_BUILDER(track_scroll, (const ScrollHandle& handle), (handle))
  // `style(Element&)` restyles the element while the pointer is over it (colours, cursor, opacity).
  ENGINE_BUILDER(hover, (std::function<void(Element&)> style), (std::move(style)))
  ENGINE_BUILDER(with_animation, (std::string id, Animation animation, AnimationStep step),
                 (std::move(id), std::move(animation), std::move(step)))

  // Children paint in order; a later sibling paints over an earlier one.
  ENGINE_BUILDER(child, (Element child), (std::move(child)))
  ENGINE_BUILDER(children, (std::vector<Element> children), (std::move(children)))

  // Flex layout.
  ENGINE_BUILDER(flex, (), ())
  ENGINE_BUILDER(flex_row, (), ())
  ENGINE_BUILDER(flex_col, (), ())
  ENGINE_BUILDER(flex_wrap, (), ())
  ENGINE_BUILDER(flex_nowrap, (), ())
  ENGINE_BUILDER(flex_1, (), ())  // grow 1, shrink 1, basis 0
  ENGINE_BUILDER(flex_none, (), ())
  ENGINE_BUILDER(flex_grow, (float grow = 1.0F), (grow))
  ENGINE_BUILDER(flex_shrink, (float shrink = 1.0F), (shrink))
  ENGINE_BUILDER(flex_shrink_0, (), ())
  ENGINE_BUILDER(flex_basis, (Length basis), (basis))
  ENGINE_BUILDER(items_start, (), ())
  ENGINE_BUILDER(items_center, (), ())
  ENGINE_BUILDER(items_end, (), ())
  ENGINE_BUILDER(items_stretch, (), ())
  ENGINE_BUILDER(self_start, (), ())
  ENGINE_BUILDER(self_center, (), ())
  ENGINE_BUILDER(self_end, (), ())
  ENGINE_BUILDER(self_stretch, (), ())
  ENGINE_BUILDER(content_start, (), ())
  ENGINE_BUILDER(content_center, (), ())
  ENGINE_BUILDER(content_end, (), ())
  ENGINE_BUILDER(content_between, (), ())
  ENGINE_BUILDER(content_stretch, (), ())
  ENGINE_BUILDER(justify_start, (), ())
  ENGINE_BUILDER(justify_center, (), ())
  ENGINE_BUILDER(justify_end, (), ())
  ENGINE_BUILDER(justify_between, (), ())
  ENGINE_BUILDER(gap, (float gap), (gap))
  ENGINE_BUILDER(gap_x, (float gap), (gap))  // between columns
  ENGINE_BUILDER(gap_y, (float gap), (gap))  // between rows

  // Padding and margin (margins may be negative or auto).
  ENGINE_BUILDER(p, (float v), (v))
  ENGINE_BUILDER(px, (float v), (v))
  ENGINE_BUILDER(py, (float v), (v))
  ENGINE_BUILDER(pt, (float v), (v))
  ENGINE_BUILDER(pr, (float v), (v))
  ENGINE_BUILDER(pb, (float v), (v))
  ENGINE_BUILDER(pl, (float v), (v))
  ENGINE_BUILDER(m, (float v), (v))
  ENGINE_BUILDER(mx, (float v), (v))
  ENGINE_BUILDER(my, (float v), (v))
  ENGINE_BUILDER(mt, (float v), (v))
  ENGINE_BUILDER(mr, (float v), (v))
  ENGINE_BUILDER(mb, (float v), (v))
  ENGINE_BUILDER(ml, (float v), (v))
  ENGINE_BUILDER(m_auto, (), ())
  ENGINE_BUILDER(mx_auto, (), ())
  ENGINE_BUILDER(my_auto, (), ())
  ENGINE_BUILDER(mt_auto, (), ())
  ENGINE_BUILDER(mr_auto, (), ())
  ENGINE_BUILDER(mb_auto, (), ())
  ENGINE_BUILDER(ml_auto, (), ())

  // Sizes: pixels, fractions of the parent (`relative(0.5F)`), full or auto.
  ENGINE_BUILDER(w, (float v), (v))
  ENGINE_BUILDER(w, (Length v), (v))
  ENGINE_BUILDER(h, (float v), (v))
  ENGINE_BUILDER(h, (Length v), (v))
  ENGINE_BUILDER(size, (float v), (v))
  ENGINE_BUILDER(size, (Length v), (v))
  ENGINE_BUILDER(w_full, (), ())
  ENGINE_BUILDER(h_full, (), ())
  ENGINE_BUILDER(size_full, (), ())
  ENGINE_BUILDER(min_w, (float v), (v))
  ENGINE_BUILDER(min_w, (Length v), (v))
  ENGINE_BUILDER(min_h, (float v), (v))
  ENGINE_BUILDER(min_h, (Length v), (v))
  ENGINE_BUILDER(max_w, (float v), (v))
  ENGINE_BUILDER(max_w, (Length v), (v))
  ENGINE_BUILDER(max_h, (float v), (v))
  ENGINE_BUILDER(max_h, (Length v), (v))

  // Position.
  ENGINE_BUILDER(relative, (), ())
  ENGINE_BUILDER(absolute, (), ())
  ENGINE_BUILDER(top, (float v), (v))
  ENGINE_BUILDER(right, (float v), (v))
  ENGINE_BUILDER(bottom, (float v), (v))
  ENGINE_BUILDER(left, (float v), (v))
  ENGINE_BUILDER(inset, (float v), (v))

  // Overflow.
  ENGINE_BUILDER(overflow_hidden, (), ())
  ENGINE_BUILDER(overflow_x_hidden, (), ())
  ENGINE_BUILDER(overflow_y_hidden, (), ())
  ENGINE_BUILDER(overflow_scroll, (), ())
  ENGINE_BUILDER(overflow_x_scroll, (), ())
  ENGINE_BUILDER(overflow_y_scroll, (), ())

  // Paint.
  ENGINE_BUILDER(bg, (Rgba color), (color))
  ENGINE_BUILDER(border, (float width), (width))
  ENGINE_BUILDER(border_t, (float width), (width))
  ENGINE_BUILDER(border_r, (float width), (width))
  ENGINE_BUILDER(border_b, (float width), (width))
  ENGINE_BUILDER(border_l, (float width), (width))
  ENGINE_BUILDER(border_x, (float width), (width))
  ENGINE_BUILDER(border_y, (float width), (width))
  ENGINE_BUILDER(border_color, (Rgba color), (color))
  ENGINE_BUILDER(rounded, (float radius), (radius))  // 9999 is fully round
  ENGINE_BUILDER(rounded_full, (), ())
  ENGINE_BUILDER(rounded_tl, (float radius), (radius))
  ENGINE_BUILDER(rounded_tr, (float radius), (radius))
  ENGINE_BUILDER(rounded_br, (float radius), (radius))
  ENGINE_BUILDER(rounded_bl, (float radius), (radius))
  ENGINE_BUILDER(shadow, (BoxShadow shadow), (shadow))
  ENGINE_BUILDER(opacity, (float opacity), (opacity))
  ENGINE_BUILDER(cursor, (CursorStyle cursor), (cursor))
  ENGINE_BUILDER(cursor_pointer, (), ())
  ENGINE_BUILDER(cursor_text, (), ())

  // Text style, inherited by descendants.
  ENGINE_BUILDER(font_family, (std::string family), (std::move(family)))
  ENGINE_BUILDER(font_families, (FontFamilies families), (std::move(families)))
  ENGINE_BUILDER(text_size, (float size), (size))
  ENGINE_BUILDER(font_weight, (int weight), (weight))
  ENGINE_BUILDER(text_color, (Rgba color), (color))
  ENGINE_BUILDER(text_left, (), ())
  ENGINE_BUILDER(text_right, (), ())
  ENGINE_BUILDER(text_center, (), ())
  ENGINE_BUILDER(whitespace_nowrap, (), ())
  ENGINE_BUILDER(whitespace_normal, (), ())
  ENGINE_BUILDER(line_through, (), ())
  ENGINE_BUILDER(break_anywhere, (), ())  // see TextStyle::break_anywhere
  ENGINE_BUILDER(line_height, (float multiple), (multiple))

  // Text elements: a caret before the character at a byte offset of the text,
  // and a highlighted byte range [start, end), both placed by the text's own
  // bidirectional layout. A caret that would fall outside a one-line text's box
  // slides the text so that it shows.
  ENGINE_BUILDER(caret, (std::size_t byte_offset, CaretStyle style), (byte_offset, style))
  ENGINE_BUILDER(selection, (std::size_t start, std::size_t end, Rgba color), (start, end, color))

 private:
  std::unique_ptr<ElementData> data_;
};

#undef ENGINE_BUILDER

struct AnimationSpec {
  std::string id;
  Animation animation;
  AnimationStep step;
};

struct TextCaret {
  std::size_t offset = 0;
  CaretStyle style{};
};
struct TextSelection {
  std::size_t start = 0;
  std::size_t end = 0;
  Rgba color{};
};

struct ElementData {
  ElementKind kind = ElementKind::Div;
  std::string id;
  BoxStyle box;
  TextStyleRefinement text_style;
  std::string text;  // Text: its text; Image and Svg: the asset path
  // Rarely set, so held by pointer: every element carries these fields.
  std::unique_ptr<TextCaret> caret;          // Text only
  std::unique_ptr<TextSelection> selection;  // Text only
  CanvasPaint paint;
  AnyView view;
  std::vector<Element> children;
  std::vector<ClickListener> click_listeners;
  std::vector<std::pair<MouseButton, MouseDownListener>> mouse_down_listeners;
  std::vector<KeyDownListener> key_down_listeners;
  std::vector<ScrollListener> scroll_listeners;
  FocusHandle focus;
  std::optional<ScrollHandle> scroll;
  std::function<void(Element&)> hover;
  std::unique_ptr<AnimationSpec> animation;
  std::uint64_t memo = 0;  // see Element::memo
  std::uint64_t canvas_look = 0;  // see canvas()
  // The window's hash of box.layout once taken (0: not yet): an element kept
  // from frame to frame is not hashed again.
  std::uint64_t layout_hash = 0;
};

// Element constructors.
Element div();
Element text(std::string text);
Element img(std::string asset_path);  // PNG/JPEG through the app's asset source
Element svg(std::string asset_path);
// `look`: a hash of everything `paint` draws besides its bounds, so that an
// unchanged canvas is not repainted; 0 (not known) repaints it every frame.
// A canvas draws inside its box (strokes may reach a few pixels past it).
Element canvas(CanvasPaint paint, std::uint64_t look = 0);
Element view(AnyView view);
template <class V>
Element view(const Entity<V>& entity) {
  return view(entity.into_any());
}

template <class V>
AnyView Entity<V>::into_any() const {
  auto cell = cell_;
  return AnyView{cell, [cell](Window& window, App& app) -> Element {
                   return Entity<V>(cell).update(app, [&](V& v, Context<V>& cx) { return v.render(window, cx); });
                 }};
}

}  // namespace engine
