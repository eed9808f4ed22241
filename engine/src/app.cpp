/*
 * Runs the update cycle: work done inside an update queues functions and notified ids, and when
 * the outermost update ends flush_effects runs the functions and hands the ids to the windows.
 * Tasks, timers and file prompts come back through the same update path, after checking a shared
 * cell that tells whether the App still exists. Windows are owned here, and each gets its platform
 * surface before its root view is built.
 */
#include "engine/app.hpp"

#include "engine/assets.hpp"
#include "engine/text.hpp"
#include "engine/window.hpp"
#include "frame.hpp"

namespace engine {

// The slot is marked inactive before it leaves the list, so a holder of another copy can see that
// it has ended. If the emitter is gone there is no list to clean, and a second call finds no slot
// and returns.
void Subscription::reset() {
  if (!slot_) return;
  slot_->active = false;
  if (auto cell = emitter_.lock()) {
    std::erase(cell->listeners, slot_);
  }
  slot_.reset();
  emitter_.reset();
}

App::App(std::shared_ptr<Platform> platform)
    : platform_(std::move(platform)),
      text_system_(std::make_unique<TextSystem>()),
      images_(std::make_unique<ImageCache>()),
      alive_(std::make_shared<detail::AppAlive>()) {
  alive_->app = this;
  appearance_ = platform_->appearance();
}

App::~App() {
  // Cleared first, so that a callback run from here on sees null and returns.
  alive_->app = nullptr;
  // Windows hold views; drop them while the App is still whole.
  windows_.clear();
}

void App::set_assets(std::shared_ptr<AssetSource> assets) {
  assets_ = std::move(assets);
  images_->clear();
}

void App::set_appearance(Appearance appearance) {
  if (appearance == appearance_) return;
  appearance_ = appearance;
  for (auto& w : windows_) w->refresh();
}

void App::defer(std::function<void()> fn) {
  effects_.push_back(std::move(fn));
  if (update_depth_ == 0) flush_effects();
}

void App::notify(std::uint64_t entity_id) {
  notified_.insert(entity_id);
  if (update_depth_ == 0) flush_effects();
}

void App::end_update() {
  if (--update_depth_ == 0) flush_effects();
}

// Loops until both queues are empty, functions before ids. If a function defers another and
// notifies id 7, the second function runs before the windows hear of 7. A nested call returns at
// once and leaves its work to the outer loop.
void App::flush_effects() {
  if (flushing_) return;
  flushing_ = true;
  ++update_depth_;  // effects that update views queue behind the current batch
  for (;;) {
    if (!effects_.empty()) {
      // Taken out whole, since a running function may push to effects_ and would otherwise disturb
      // the loop over it.
      auto batch = std::move(effects_);
      effects_.clear();
      for (auto& fn : batch) fn();
      continue;
    }
    if (!notified_.empty()) {
      auto ids = std::move(notified_);
      notified_.clear();
      for (auto& w : windows_) w->on_notified(ids);
      continue;
    }
    break;
  }
  --update_depth_;
  flushing_ = false;
}

// The closure holds the alive cell rather than this, so it may outlive the App. Cancellation is
// read when it runs, so a task cancelled while queued does nothing.
void App::post_guarded(std::shared_ptr<detail::TaskState> state, std::function<void(App&)> fn) {
  auto alive = alive_;
  dispatcher().post([state = std::move(state), alive, fn = std::move(fn)] {
    if (state->cancelled || alive->app == nullptr) return;
    alive->app->update([&](App& app) { fn(app); });
  });
}

Task App::spawn(std::function<void(App&)> fn) {
  auto state = std::make_shared<detail::TaskState>();
  post_guarded(state, std::move(fn));
  return Task(state);
}

Task App::timer(Duration delay, std::function<void(App&)> fn) {
  auto state = std::make_shared<detail::TaskState>();
  auto alive = alive_;
  dispatcher().schedule(delay, [state, alive, fn = std::move(fn)] {
    if (state->cancelled || alive->app == nullptr) return;
    alive->app->update([&](App& app) { fn(app); });
  });
  return Task(state);
}

void App::background_detached(std::function<void()> job) { dispatcher().run_background(std::move(job)); }

void App::prompt_for_paths(const PathPromptOptions& options, std::function<void(PathsAnswer, App&)> done) {
  auto alive = alive_;
  platform_->prompt_for_paths(options, [alive, done = std::move(done)](PathsAnswer answer) {
    if (alive->app == nullptr) return;
    alive->app->update([&](App& app) { done(std::move(answer), app); });
  });
}

void App::prompt_for_new_path(const std::string& directory, const std::string& suggested_name,
                              std::function<void(PathAnswer, App&)> done) {
  auto alive = alive_;
  platform_->prompt_for_new_path(directory, suggested_name, [alive, done = std::move(done)](PathAnswer answer) {
    if (alive->app == nullptr) return;
    alive->app->update([&](App& app) { done(std::move(answer), app); });
  });
}

std::expected<Window*, std::string> App::open_window(const WindowOptions& options,
                                                     const std::function<AnyView(Window&, App&)>& build_root) {
  auto window = std::make_unique<Window>(*this, options);
  auto surface = platform_->open_surface(*window, options);
  if (!surface) return std::unexpected(surface.error());
  window->set_surface(std::move(*surface));
  Window* raw = window.get();
  // The list holds a pointer to the window, so raw stays valid when the list grows.
  windows_.push_back(std::move(window));
  AnyView root = update([&](App& app) { return build_root(*raw, app); });
  raw->set_root(std::move(root));
  if (options.activate) raw->activate();
  return raw;
}

void App::close_window(Window* window) {
  std::erase_if(windows_, [window](const auto& w) { return w.get() == window; });
}

}  // namespace engine
