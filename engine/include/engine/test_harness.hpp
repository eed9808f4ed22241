#pragma once

// Running views without a screen.
//
//   engine::TestHarness h;
//   auto root = h.open_window<MyView>([](auto& cx) { return MyView(cx); });
//   h.click("nav-Week");
//   EXPECT_EQ(h.text_of("hdr-title"), "Weekly Planner");
//   h.advance(std::chrono::seconds(4));   // fires due timers only now
//   h.run_background_jobs();              // background jobs run when the test says
//   h.save_png(h.paint(), "week.png");
//
// Input goes through the window's real dispatch path (hit-testing the last
// layout). Timers run on a manual clock; posted tasks run when the harness
// settles (after every input and draw). File prompts and the appearance are
// answered by the test. Needs QT_QPA_PLATFORM=offscreen (set when unset).

#include <QImage>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app.hpp"
#include "engine/element.hpp"
#include "engine/window.hpp"

namespace engine {

// Creates the process's QApplication (offscreen unless a platform is set).
void ensure_qt_application();

// A dispatcher whose clock moves only when the test advances it.
class ManualDispatcher : public Dispatcher {
 public:
  Instant now() const override { return now_; }
  void post(std::function<void()> fn) override;
  std::uint64_t schedule(Duration delay, std::function<void()> fn) override;
  void cancel(std::uint64_t timer) override;
  void run_background(std::function<void()> job) override;

  // Runs posted tasks until none is left.
  std::size_t run_until_parked();
  // Moves the clock, firing due timers in time order (and what they post).
  void advance(Duration by);
  // Runs queued background jobs (and jobs they queue) on this thread, then
  // their foreground continuations. Returns how many jobs ran.
  std::size_t run_background_jobs();
  // Hands the queued background jobs to the test, which may run them on a
  // thread of its own (their results come back through post, which is
  // thread-safe) while this thread keeps drawing frames.
  std::deque<std::function<void()>> take_background_jobs();
  std::size_t pending_timers() const { return timers_.size(); }
  std::size_t pending_background_jobs() const { return jobs_.size(); }
  std::size_t pending_tasks() const;

 private:
  Instant now_{0};
  std::uint64_t next_timer_ = 1;
  std::uint64_t sequence_ = 0;
  struct Timer {
    std::uint64_t id;
    std::function<void()> fn;
  };
  std::multimap<std::pair<Instant, std::uint64_t>, Timer> timers_;
  mutable std::mutex posted_mutex_;  // post may come from a test's worker thread
  std::deque<std::function<void()>> posted_;
  std::deque<std::function<void()>> jobs_;
};

// Platform of the harness: headless surfaces, an in-memory clipboard
// (stand-in for the system one), prompts and appearance answered by the test.
class TestPlatform : public Platform {
 public:
  Dispatcher& dispatcher() override { return dispatcher_; }
  ManualDispatcher& manual() { return dispatcher_; }
  std::expected<std::unique_ptr<PlatformSurface>, std::string> open_surface(Window& window,
                                                                            const WindowOptions& options) override;
  Appearance appearance() const override { return appearance_; }
  void set_appearance(Appearance a) { appearance_ = a; }
  void write_clipboard(const std::string& text) override { clipboard_ = text; }
  std::optional<std::string> read_clipboard() override { return clipboard_; }
  void clear_clipboard() { clipboard_.reset(); }
  void prompt_for_paths(const PathPromptOptions& options, std::function<void(PathsAnswer)> done) override;
  void prompt_for_new_path(const std::string& directory, const std::string& suggested_name,
                           std::function<void(PathAnswer)> done) override;
  void activate() override { ++activations_; }
  void quit() override { quit_requested_ = true; }

  // Prompts waiting for an answer, oldest first.
  struct OpenPrompt {
    PathPromptOptions options;
    std::function<void(PathsAnswer)> done;
  };
  struct SavePrompt {
    std::string directory;
    std::string suggested_name;
    std::function<void(PathAnswer)> done;
  };
  std::deque<OpenPrompt>& open_prompts() { return open_prompts_; }
  std::deque<SavePrompt>& save_prompts() { return save_prompts_; }
  bool quit_requested() const { return quit_requested_; }
  int activations() const { return activations_; }
  float scale_factor = 1.0F;

 private:
  ManualDispatcher dispatcher_;
  Appearance appearance_ = Appearance::Light;
  std::optional<std::string> clipboard_;
  std::deque<OpenPrompt> open_prompts_;
  std::deque<SavePrompt> save_prompts_;
  bool quit_requested_ = false;
  int activations_ = 0;
};

class TestHarness {
 public:
  explicit TestHarness(float width = 1280.0F, float height = 840.0F);
  ~TestHarness();
  TestHarness(const TestHarness&) = delete;
  TestHarness& operator=(const TestHarness&) = delete;

  App& app() { return *app_; }
  TestPlatform& platform() { return *platform_; }
  ManualDispatcher& dispatcher() { return platform_->manual(); }

  // Opens the window with a new root view built by `build(Context<V>&)`.
  template <class V, class F>
  Entity<V> open_window(F&& build) {
    Entity<V> root;
    auto w = app_->open_window(options_, [&](Window&, App& app) {
      root = app.new_entity<V>(std::forward<F>(build));
      return root.into_any();
    });
    window_ = *w;
    settle();
    return root;
  }
  Window& window() { return *window_; }
  std::uint64_t redraw_requests() const;

  // Runs posted tasks, then renders and lays out when something changed.
  void settle();
  std::optional<ElementInfo> find(std::string_view id);
  // Like find; a missing id gives an empty info, a line on stderr and
  // counts in missing_lookups().
  ElementInfo get(std::string_view id);
  int missing_lookups() const { return missing_; }
  std::string text_of(std::string_view id);
  Bounds bounds_of(std::string_view id);
  bool exists(std::string_view id) { return find(id).has_value(); }
  // A text element as painted: what it shows (a cut or fitted text ends in
  // "…") and the box its lines' glyphs advance over, in window coordinates.
  struct DrawnText {
    std::string shown;
    Bounds lines{};
    std::vector<std::size_t> line_starts;  // byte offsets into `shown`
  };
  std::optional<DrawnText> drawn_text(std::string_view id);

  // Input through the window's dispatch path, at the element's centre.
  bool click(std::string_view id);
  void click_at(Point p);
  bool mouse_down(std::string_view id, MouseButton button = MouseButton::Left);
  void move_to(Point p);
  bool hover(std::string_view id);
  void key(const std::string& key, Modifiers modifiers = {}, std::optional<std::string> text = std::nullopt);
  // One key-down per character, each carrying the character as its text.
  void type(std::string_view utf8);
  bool scroll(std::string_view id, Point delta);

  // Clock and jobs.
  void advance(Duration by);
  std::size_t run_background_jobs();
  void set_appearance(Appearance appearance);

  // Paints the window (device pixels = logical x scale).
  QImage paint(float scale = 1.0F);
  // Saves under output_dir(); returns the path written, or empty on failure.
  std::string save_png(const QImage& image, const std::string& name);
  // $TELVO_TEST_OUTPUT, else ./test-output.
  static std::string output_dir();

 private:
  std::shared_ptr<TestPlatform> platform_;
  std::unique_ptr<App> app_;
  WindowOptions options_;
  Window* window_ = nullptr;
  int missing_ = 0;
};

}  // namespace engine
