#pragma once

// What the engine asks of the system: a UI-thread dispatcher with timers, a
// background pool, window surfaces, clipboard, file prompts, appearance,
// activation and quit. `QtPlatform` (application.hpp) is the real one; the
// test harness has its own with a manual clock.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/style.hpp"

namespace engine {

class Window;

using Duration = std::chrono::nanoseconds;
using Instant = std::chrono::nanoseconds;  // since the dispatcher's epoch

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  virtual Instant now() const = 0;
  // Runs `fn` on the UI thread soon after the current work. Thread-safe.
  virtual void post(std::function<void()> fn) = 0;
  // Runs `fn` on the UI thread once `delay` has passed.
  virtual std::uint64_t schedule(Duration delay, std::function<void()> fn) = 0;
  virtual void cancel(std::uint64_t timer) = 0;
  // Runs `job` off the UI thread (or, in tests, when the test says so).
  virtual void run_background(std::function<void()> job) = 0;
};

// Four values as desktops report them; the two dark ones count as dark.
enum class Appearance : std::uint8_t { Light, VibrantLight, Dark, VibrantDark };
constexpr bool is_dark(Appearance a) { return a == Appearance::Dark || a == Appearance::VibrantDark; }

struct PathPromptOptions {
  bool files = true;
  bool directories = false;
  bool multiple = false;
  std::string prompt;  // the dialog's title
};

// A prompt answers a value, nothing (cancelled) or an error text.
using PathsAnswer = std::expected<std::optional<std::vector<std::string>>, std::string>;
using PathAnswer = std::expected<std::optional<std::string>, std::string>;

struct WindowOptions {
  std::string title;
  std::string app_id;  // Wayland app id and X11 class
  float width = 1280.0F;
  float height = 840.0F;
  float min_width = 0.0F;
  float min_height = 0.0F;
  bool centered = true;
  bool activate = true;  // raise to the front once shown
};

// What the window manager puts around a window (title bar, borders), in pixels.
struct FrameMargins {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend constexpr bool operator==(const FrameMargins&, const FrameMargins&) = default;
};

// Where a window opens on a screen's free area: the asked size shrunk so that
// the window with its frame fits that area (never below the minimum), the frame
// centred when asked, and never with the frame's top-left corner off the area,
// so its title bar and controls stay reachable. x and y are the frame's corner;
// width and height the window's own (content) size.
struct OpeningGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
OpeningGeometry opening_geometry(const WindowOptions& options, int area_x, int area_y, int area_width,
                                 int area_height, FrameMargins frame = {});

// A window's presence on screen (or off it, in tests).
class PlatformSurface {
 public:
  virtual ~PlatformSurface() = default;
  virtual void request_redraw() = 0;
  virtual void set_cursor(CursorStyle cursor) = 0;
  virtual float scale_factor() const = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual void activate() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual Dispatcher& dispatcher() = 0;
  virtual std::expected<std::unique_ptr<PlatformSurface>, std::string> open_surface(Window& window,
                                                                                    const WindowOptions& options) = 0;
  virtual Appearance appearance() const = 0;
  virtual void write_clipboard(const std::string& text) = 0;
  virtual std::optional<std::string> read_clipboard() = 0;
  virtual void prompt_for_paths(const PathPromptOptions& options, std::function<void(PathsAnswer)> done) = 0;
  virtual void prompt_for_new_path(const std::string& directory, const std::string& suggested_name,
                                   std::function<void(PathAnswer)> done) = 0;
  virtual void activate() = 0;
  virtual void quit() = 0;
};

}  // namespace engine
