#pragma once

// Input events as listeners see them. Positions are logical pixels in window
// coordinates.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/style.hpp"

namespace engine {

enum class MouseButton : std::uint8_t { Left, Right, Middle, Other };

struct Modifiers {
  bool control = false;
  bool alt = false;  // AltGr is not alt
  bool shift = false;
  bool platform = false;  // Super / Meta
  friend constexpr bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct MouseDownEvent {
  Point position{};
  MouseButton button = MouseButton::Left;
  Modifiers modifiers{};
  int click_count = 1;
};

struct MouseUpEvent {
  Point position{};
  MouseButton button = MouseButton::Left;
  Modifiers modifiers{};
};

struct ClickEvent {
  MouseDownEvent down{};
  MouseUpEvent up{};
};

struct MouseMoveEvent {
  Point position{};
  Modifiers modifiers{};
};

// Key names: "left", "right", "up", "down", "home", "end", "pageup",
// "pagedown", "backspace", "delete", "enter", "escape", "space", "tab",
// "f1".."f12", or the one (lower-case) character of the key.
struct KeyDownEvent {
  std::string key;
  Modifiers modifiers{};
  std::optional<std::string> text;  // what the keystroke produces, if anything
  bool is_repeat = false;
};

struct ScrollWheelEvent {
  Point position{};
  Point delta{};  // pixels; positive y scrolls content up (reveals what is below)
  Modifiers modifiers{};
};

}  // namespace engine
