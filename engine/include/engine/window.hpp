#pragma once

// A window: its root view, the last rendered and laid-out frame, focus, hover,
// scrolling, animations, and input dispatch (real and synthetic input take the
// same path).
//
// A frame is rendered (views build elements), laid out and painted only when
// something asked for it: a notified view that the last frame drew, a resize,
// an appearance change or a running animation. Hover and scroll changes only
// repaint the last layout.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/app.hpp"
#include "engine/layout.hpp"
#include "engine/element.hpp"
#include "engine/input.hpp"
#include "engine/platform.hpp"

class QPainter;

namespace engine {

struct Frame;  // the engine's internal laid-out frame

// What tests and tools can read about one element of the last frame.
struct ElementInfo {
  std::string id;
  ElementKind kind = ElementKind::Div;
  Bounds bounds{};        // border box in window coordinates (after scrolling)
  Bounds visible{};       // clipped by ancestors
  BoxStyle box{};         // the element's own box style (hover applied when hovered)
  TextStyle text_style{};  // resolved (inherited) text style
  std::string text;       // Text: its text; otherwise the texts of its descendants, in order
  std::string asset;      // Image/Svg: the asset path
  std::optional<Bounds> caret;   // Text with a caret: its bar, in window coordinates
  std::vector<Bounds> selection;  // Text with a selection: its highlighted pieces, left to right
  bool focused = false;
  bool hovered = false;
  int child_count = 0;
};

class Window {
 public:
  Window(App& app, WindowOptions options);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  App& app() { return app_; }
  const WindowOptions& options() const { return options_; }
  void set_root(AnyView root);
  const AnyView& root() const;
  void set_surface(std::unique_ptr<PlatformSurface> surface);
  PlatformSurface* surface() { return surface_.get(); }

  // Logical size of the content area.
  void set_viewport(float width, float height);
  float width() const;
  float height() const;
  float scale_factor() const;
  Appearance appearance() const { return app_.appearance(); }
  void set_title(const std::string& title);
  void activate();

  // Marks the whole window for re-render (views are asked to render again).
  void refresh();
  // Asks for a repaint of the last layout.
  void request_paint();
  bool needs_render() const;
  // Renders and lays out when needed; afterwards the frame can be queried,
  // hit-tested and painted.
  void prepare();
  // prepare() and paint into `painter` (logical coordinates; the caller scales).
  void paint(QPainter& painter);
  // prepare(), then the parts of the window that look different from when this
  // was last asked (all of it the first time, after a resize or at a new
  // scale), in logical pixels on whole device pixels. A surface that keeps
  // its pixels from frame to frame repaints only these.
  std::vector<Bounds> take_damage();
  // paint() inside `areas` only: each is cleared to white first unless the
  // root covers the viewport.
  void paint(QPainter& painter, std::span<const Bounds> areas);
  // paint() with every box drawn whole, even where opaque boxes painted later
  // cover it: the reference that the faster painting must match.
  void paint_reference(QPainter& painter);
  // While rendering: the element made with .memo(key) in the frame on screen,
  // taken out of it whole, listeners included, so that an unchanged part of a
  // page is not made again. Nothing if there is none, it was taken already,
  // or it lies inside another memo element.
  std::optional<Element> take_memo(std::uint64_t key);
  // The laid-out size (unrounded) of the element made with .memo(key) in the
  // frame on screen, taken or not; nothing if there is none.
  std::optional<layout::Size> memo_size(std::uint64_t key) const;
  // After prepare(): whether the root's own opaque square background covers
  // the viewport, so the surface needs no clearing before paint().
  bool covers_viewport() const;
  // Whether a running animation wants another frame.
  bool animating() const;

  // Input.
  void dispatch_mouse_down(const MouseDownEvent& event);
  void dispatch_mouse_up(const MouseUpEvent& event);
  void dispatch_mouse_move(const MouseMoveEvent& event);
  void dispatch_mouse_leave();
  void dispatch_key_down(const KeyDownEvent& event);
  void dispatch_scroll_wheel(const ScrollWheelEvent& event);
  // Inside a listener: stops the event from reaching outer elements.
  void stop_propagation();

  // Focus.
  void focus(const FocusHandle& handle);
  void blur();
  bool is_focused(const FocusHandle& handle) const;

  // The last frame.
  std::optional<ElementInfo> element(std::string_view id) const;
  std::vector<std::string> ids() const;
  std::optional<ElementInfo> hit_test(Point p) const;
  CursorStyle cursor() const;
  std::uint64_t render_count() const;
  std::uint64_t paint_count() const;
  const Frame* frame() const;
  // Counters of the last frame's layout.
  const layout::ComputeStats& layout_stats() const;

  // Called by the App when views were notified.
  void on_notified(const std::unordered_set<std::uint64_t>& entity_ids);

 private:
  // Paints the laid-out frame (all of it when `areas` is empty) and keeps an animation going.
  void paint_areas(QPainter& painter, std::span<const Bounds> areas);

  struct Impl;
  App& app_;
  WindowOptions options_;
  std::unique_ptr<PlatformSurface> surface_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
