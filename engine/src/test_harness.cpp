/*
 * Drives the engine without a screen or real time: posted work, timers and background jobs wait in
 * queues until a test runs them, and the clock moves only when told to. Input steps settle first,
 * which runs posted work and prepares the window, then send their events and settle again, so the
 * next lookup sees the result. A window must be open before input or painting; lookups without one
 * find nothing.
 */
#include "engine/test_harness.hpp"

#include "frame.hpp"
#include "text_internal.hpp"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QString>
#include <cstdlib>
#include <cstdio>
#include <utility>

namespace engine {

void ensure_qt_application() {
  if (QCoreApplication::instance() != nullptr) return;
  // Qt reads this when the application is made, so it has to be set before. A value already in the
  // environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt keeps referring to argc and argv, so they are static like the application, which lives
  // until the process ends.
  static int argc = 1;
  static char name[] = "telvo-engine-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

// ---------------------------------------------------------------------------

void ManualDispatcher::post(std::function<void()> fn) {
  // Only the posted queue has a lock, so other threads may post. Timers and jobs belong to the
  // test's own thread.
  const std::lock_guard lock(posted_mutex_);
  posted_.push_back(std::move(fn));
}

std::size_t ManualDispatcher::pending_tasks() const {
  const std::lock_guard lock(posted_mutex_);
  return posted_.size();
}

// Hands the jobs over without running them and leaves the queue empty.
std::deque<std::function<void()>> ManualDispatcher::take_background_jobs() { return std::exchange(jobs_, {}); }

std::uint64_t ManualDispatcher::schedule(Duration delay, std::function<void()> fn) {
  const auto id = next_timer_++;
  // Sorted by due time and then by a running number, so timers due at the same moment fire in the
  // order they were scheduled. A negative delay is due now, not in the past.
  timers_.emplace(std::make_pair(now_ + std::max(delay, Duration::zero()), sequence_++), Timer{id, std::move(fn)});
  return id;
}

void ManualDispatcher::cancel(std::uint64_t timer) {
  // The map is sorted by time and not by id, so this looks at each timer. An unknown id removes
  // nothing.
  std::erase_if(timers_, [timer](const auto& kv) { return kv.second.id == timer; });
}

void ManualDispatcher::run_background(std::function<void()> job) { jobs_.push_back(std::move(job)); }

std::size_t ManualDispatcher::run_until_parked() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      const std::lock_guard lock(posted_mutex_);
      if (posted_.empty()) break;
      // Taken out under the lock but run without it, as fn may post again. What it posts runs in
      // this same loop, so a task that keeps posting itself would never let it end.
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    fn();
    ++ran;
  }
  return ran;
}

// Moves the clock from timer to timer. Going on by 100 ms with a timer at 30 that schedules
// another 50 later runs both, at 30 and 80, and ends at 100.
void ManualDispatcher::advance(Duration by) {
  const Instant target = now_ + by;
  run_until_parked();
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    // Taken out of the map before it runs, so the callback is free to schedule and cancel timers.
    auto node = timers_.extract(timers_.begin());
    now_ = node.key().first;
    node.mapped().fn();
    run_until_parked();
  }
  now_ = target;
  run_until_parked();
}

std::size_t ManualDispatcher::run_background_jobs() {
  std::size_t ran = 0;
  // Jobs added by a job run too. What they post runs after the last job and is not counted.
  while (!jobs_.empty()) {
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    job();
    ++ran;
  }
  run_until_parked();
  return ran;
}

// ---------------------------------------------------------------------------

namespace {
// Has no window behind it and counts redraw requests. The platform is held by reference and must
// outlive it.
class HeadlessSurface : public PlatformSurface {
 public:
  explicit HeadlessSurface(TestPlatform& p) : platform_(p) {}
  void request_redraw() override { ++redraws; }
  void set_cursor(CursorStyle) override {}
  float scale_factor() const override { return platform_.scale_factor; }
  void set_title(const std::string&) override {}
  void activate() override { platform_.activate(); }
  std::uint64_t redraws = 0;

 private:
  TestPlatform& platform_;
};
}  // namespace

std::expected<std::unique_ptr<PlatformSurface>, std::string> TestPlatform::open_surface(Window&,
                                                                                        const WindowOptions&) {
  return std::make_unique<HeadlessSurface>(*this);
}

void TestPlatform::prompt_for_paths(const PathPromptOptions& options, std::function<void(PathsAnswer)> done) {
  // No dialog opens and done is not called here; both are kept for a later answer.
  open_prompts_.push_back({options, std::move(done)});
}

void TestPlatform::prompt_for_new_path(const std::string& directory, const std::string& suggested_name,
                                       std::function<void(PathAnswer)> done) {
  save_prompts_.push_back({directory, suggested_name, std::move(done)});
}

// ---------------------------------------------------------------------------

TestHarness::TestHarness(float width, float height) {
  // Qt's fonts and text layouts need an application object, so this comes before the App.
  ensure_qt_application();
  platform_ = std::make_shared<TestPlatform>();
  app_ = std::make_unique<App>(platform_);
  options_.width = width;
  options_.height = height;
  options_.title = "test";
  options_.activate = false;
}

TestHarness::~TestHarness() {
  window_ = nullptr;
  app_.reset();
}

std::uint64_t TestHarness::redraw_requests() const {
  if (window_ == nullptr) return 0;
  // The cast holds because TestPlatform::open_surface() makes only this kind of surface.
  return static_cast<HeadlessSurface*>(window_->surface())->redraws;
}

void TestHarness::settle() {
  dispatcher().run_until_parked();
  if (window_ != nullptr) window_->prepare();
}

std::optional<ElementInfo> TestHarness::find(std::string_view id) {
  settle();
  return window_ ? window_->element(id) : std::nullopt;
}

// A missing element is printed and counted, and an empty one is returned, so the test can go on.
ElementInfo TestHarness::get(std::string_view id) {
  auto info = find(id);
  if (!info) {
    std::fprintf(stderr, "test harness: no element with id \"%.*s\"\n", static_cast<int>(id.size()), id.data());
    ++missing_;
    return {};
  }
  return *info;
}

std::string TestHarness::text_of(std::string_view id) { return get(id).text; }
Bounds TestHarness::bounds_of(std::string_view id) { return get(id).bounds; }

std::optional<TestHarness::DrawnText> TestHarness::drawn_text(std::string_view id) {
  settle();
  const Frame* frame = window_ != nullptr ? window_->frame() : nullptr;
  if (frame == nullptr) return std::nullopt;
  for (const FrameNode& n : frame->nodes) {
    if (n.d->kind != ElementKind::Text || n.d->id != id) continue;
    const TextPlacement place = place_text(*frame, n, *n.text);
    const QTextLayout& layout = *place.shaped->layout;
    // The layout has its own scale: its coordinates are multiplied by k and then moved to where
    // the text is placed.
    const qreal k = place.shaped->scale;
    const QString shown = layout.text();
    QRectF covered;
    std::vector<std::size_t> starts;
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QTextLine line = layout.lineAt(i);
      // Qt counts UTF-16 units, but the result counts UTF-8 bytes: a line that starts after "né "
      // is at unit 3 and byte 4.
      starts.push_back(static_cast<std::size_t>(shown.left(line.textStart()).toUtf8().size()));
      const QRectF r = line.naturalTextRect();
      // An empty line gets a sliver of width, so its rectangle is not empty.
      covered |= QRectF(r.x() * k, r.y() * k, std::max(r.width() * k, 1e-3), r.height() * k);
    }
    covered.translate(place.origin.x, place.origin.y);
    return DrawnText{shown.toStdString(),
                     Bounds{static_cast<float>(covered.x()), static_cast<float>(covered.y()),
                            static_cast<float>(covered.width()), static_cast<float>(covered.height())},
                     std::move(starts)};
  }
  return std::nullopt;
}

bool TestHarness::click(std::string_view id) {
  auto info = find(id);
  if (!info) return false;
  const Bounds& v = info->visible;
  // Aims at the part that shows, so an element scrolled out of view gets no click.
  if (v.width <= 0 || v.height <= 0) return false;
  click_at(v.center());
  return true;
}

void TestHarness::click_at(Point p) {
  settle();
  // The pointer moves there first, as a real one would. Settling between press and release lets
  // the release meet the frame that the press led to.
  window_->dispatch_mouse_move({p, {}});
  window_->dispatch_mouse_down({p, MouseButton::Left, {}, 1});
  settle();
  window_->dispatch_mouse_up({p, MouseButton::Left, {}});
  settle();
}

bool TestHarness::mouse_down(std::string_view id, MouseButton button) {
  auto info = find(id);
  if (!info) return false;
  const Point p = info->visible.center();
  // Sends press and release, without the move that click_at() sends first.
  window_->dispatch_mouse_down({p, button, {}, 1});
  settle();
  window_->dispatch_mouse_up({p, button, {}});
  settle();
  return true;
}

void TestHarness::move_to(Point p) {
  settle();
  window_->dispatch_mouse_move({p, {}});
  settle();
}

bool TestHarness::hover(std::string_view id) {
  auto info = find(id);
  if (!info) return false;
  move_to(info->visible.center());
  return true;
}

void TestHarness::key(const std::string& key, Modifiers modifiers, std::optional<std::string> text) {
  settle();
  KeyDownEvent ev;
  ev.key = key;
  ev.modifiers = modifiers;
  ev.text = std::move(text);
  window_->dispatch_key_down(ev);
  settle();
}

void TestHarness::type(std::string_view utf8) {
  const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  for (qsizetype i = 0; i < s.size(); ++i) {
    QString ch = s.mid(i, 1);
    // A character above U+FFFF takes two UTF-16 units. Both go out as one key, and i++ skips the
    // second.
    if (s[i].isHighSurrogate() && i + 1 < s.size()) ch = s.mid(i++, 2);
    const std::string text = ch.toStdString();
    std::string name = ch == " " ? "space" : ch.toLower().toStdString();
    Modifiers mods;
    // Shift is set when lower case differs: "A" is key "a" with shift, while "!" is sent without
    // it.
    mods.shift = ch != ch.toLower();
    key(name, mods, text);
  }
}

bool TestHarness::scroll(std::string_view id, Point delta) {
  auto info = find(id);
  if (!info) return false;
  window_->dispatch_scroll_wheel({info->visible.center(), delta, {}});
  settle();
  return true;
}

void TestHarness::advance(Duration by) {
  dispatcher().advance(by);
  settle();
}

std::size_t TestHarness::run_background_jobs() {
  const auto n = dispatcher().run_background_jobs();
  settle();
  return n;
}

void TestHarness::set_appearance(Appearance appearance) {
  // The platform changes first, so it already gives the new value when the app is told.
  platform_->set_appearance(appearance);
  app_->set_appearance(appearance);
  settle();
}

QImage TestHarness::paint(float scale) {
  settle();
  // The image is sized in device pixels: a window 400 wide at scale 1.5 gives 600. The device
  // pixel ratio lets the window paint in its own units.
  const int w = static_cast<int>(std::lround(window_->width() * scale));
  const int h = static_cast<int>(std::lround(window_->height() * scale));
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  // A new QImage holds undefined pixels, so it is filled before painting.
  image.fill(Qt::white);
  QPainter painter(&image);
  window_->paint(painter);
  painter.end();
  return image;
}

std::string TestHarness::output_dir() {
  const char* env = std::getenv("TELVO_TEST_OUTPUT");
  // An unset or empty variable means a folder under the current directory.
  QString dir = env != nullptr && *env != '\0' ? QString::fromUtf8(env) : QDir::currentPath() + "/test-output";
  QDir().mkpath(dir);
  return dir.toStdString();
}

std::string TestHarness::save_png(const QImage& image, const std::string& name) {
  const std::string path = output_dir() + "/" + name;
  // An empty path tells the caller that saving failed.
  if (!image.save(QString::fromStdString(path), "PNG")) return {};
  return path;
}

}  // namespace engine
