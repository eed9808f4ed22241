#pragma once

// Entities, views, events and executors.
//
// The App owns views as entities. `Entity<V>` is a strong handle (the view
// lives while one exists), `WeakEntity<V>` a weak one whose `update` reports
// when the view is gone. Code reaches a view through `update`, which hands it
// a `Context<V>`: `notify()` marks it for re-render, `emit()` sends a typed
// event to subscribers, `spawn`/`timer`/`background` start tasks that hold the
// view weakly. Effects queued during an update (notifications, events) run
// when the outermost update ends; spawned tasks run after it on the UI thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/platform.hpp"

namespace engine {

class App;
class AssetSource;
class TextSystem;
class ImageCache;
class Window;
class Element;
template <class V>
class Context;
template <class V>
class Entity;
template <class V>
class WeakEntity;

namespace detail {

struct TaskState {
  std::atomic<bool> cancelled{false};
};

struct ListenerSlot {
  std::type_index type;
  std::function<void(const void*, App&)> fn;
  bool active = true;
};

struct EntityCell {
  std::uint64_t id = 0;
  std::shared_ptr<void> value;  // the view object
  std::vector<std::shared_ptr<ListenerSlot>> listeners;
};

// Lets posted closures find out whether the App still exists.
struct AppAlive {
  App* app = nullptr;
};

}  // namespace detail

// A started task. Dropping it cancels what has not run yet; `detach()` lets it
// run on its own.
class [[nodiscard]] Task {
 public:
  Task() = default;
  explicit Task(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
  Task(Task&&) noexcept = default;
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { cancel(); }

  void detach() { state_.reset(); }
  void cancel() {
    if (state_) state_->cancelled = true;
    state_.reset();
  }
  bool is_cancelled() const { return state_ && state_->cancelled; }

 private:
  std::shared_ptr<detail::TaskState> state_;
};

// Ends the subscription when dropped.
class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  Subscription(std::weak_ptr<detail::EntityCell> emitter, std::shared_ptr<detail::ListenerSlot> slot)
      : emitter_(std::move(emitter)), slot_(std::move(slot)) {}
  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      emitter_ = std::move(other.emitter_);
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void detach() { slot_.reset(); }
  void reset();

 private:
  std::weak_ptr<detail::EntityCell> emitter_;
  std::shared_ptr<detail::ListenerSlot> slot_;
};

// A view of any type, as elements and windows hold it.
struct AnyView {
  std::shared_ptr<detail::EntityCell> cell;
  std::function<Element(Window&, App&)> render;
  std::uint64_t entity_id() const { return cell ? cell->id : 0; }
};

class App {
 public:
  explicit App(std::shared_ptr<Platform> platform);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Creates a view. `build(Context<V>&)` returns the V; the context already
  // belongs to the new entity (for subscriptions, focus handles, tasks).
  template <class V, class F>
  Entity<V> new_entity(F&& build);

  // Runs `fn(App&)` as one update: effects queued inside run when it ends.
  template <class F>
  decltype(auto) update(F&& fn) {
    Guard guard(*this);
    return fn(*this);
  }

  // Foreground tasks on the UI thread.
  Task spawn(std::function<void(App&)> fn);
  Task timer(Duration delay, std::function<void(App&)> fn);
  // Runs `job()` on the background executor and hands its result to
  // `done(result, App&)` on the UI thread (dropped when the task is dropped).
  template <class Job, class Done>
  Task background(Job&& job, Done&& done);
  void background_detached(std::function<void()> job);

  // Queues `fn` to run when the current update ends (at once when idle).
  void defer(std::function<void()> fn);
  void notify(std::uint64_t entity_id);

  // Services.
  Platform& platform() { return *platform_; }
  Dispatcher& dispatcher() { return platform_->dispatcher(); }
  TextSystem& text_system() { return *text_system_; }
  ImageCache& images() { return *images_; }
  AssetSource* assets() const { return assets_.get(); }
  void set_assets(std::shared_ptr<AssetSource> assets);
  Appearance appearance() const { return appearance_; }
  // Called by the platform when the desktop's appearance changes; windows re-render.
  void set_appearance(Appearance appearance);
  void write_clipboard(const std::string& text) { platform_->write_clipboard(text); }
  std::optional<std::string> read_clipboard() { return platform_->read_clipboard(); }
  void prompt_for_paths(const PathPromptOptions& options, std::function<void(PathsAnswer, App&)> done);
  void prompt_for_new_path(const std::string& directory, const std::string& suggested_name,
                           std::function<void(PathAnswer, App&)> done);
  void activate() { platform_->activate(); }
  void quit() { platform_->quit(); }

  // Windows. `build_root(Window&, App&)` makes the root view.
  std::expected<Window*, std::string> open_window(const WindowOptions& options,
                                                  const std::function<AnyView(Window&, App&)>& build_root);
  const std::vector<std::unique_ptr<Window>>& windows() const { return windows_; }
  void close_window(Window* window);

  std::shared_ptr<detail::AppAlive> alive_token() const { return alive_; }

  // Internal: update bracketing used by entity updates.
  void begin_update() { ++update_depth_; }
  void end_update();
  struct Guard {
    explicit Guard(App& a) : app(a) { app.begin_update(); }
    ~Guard() { app.end_update(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    App& app;
  };

 private:
  void flush_effects();
  void post_guarded(std::shared_ptr<detail::TaskState> state, std::function<void(App&)> fn);

  std::shared_ptr<Platform> platform_;
  std::unique_ptr<TextSystem> text_system_;
  std::unique_ptr<ImageCache> images_;
  std::shared_ptr<AssetSource> assets_;
  std::shared_ptr<detail::AppAlive> alive_;
  Appearance appearance_ = Appearance::Light;
  int update_depth_ = 0;
  bool flushing_ = false;
  std::uint64_t next_entity_id_ = 1;
  std::vector<std::function<void()>> effects_;
  std::unordered_set<std::uint64_t> notified_;
  std::vector<std::unique_ptr<Window>> windows_;
};

template <class V>
class Entity {
 public:
  Entity() = default;
  explicit Entity(std::shared_ptr<detail::EntityCell> cell) : cell_(std::move(cell)) {}

  std::uint64_t entity_id() const { return cell_ ? cell_->id : 0; }
  explicit operator bool() const { return static_cast<bool>(cell_); }
  friend bool operator==(const Entity& a, const Entity& b) { return a.cell_ == b.cell_; }

  const V& read(const App&) const { return *ptr(); }
  // Runs `fn(V&, Context<V>&)` as one update of the view.
  template <class F>
  decltype(auto) update(App& app, F&& fn) const;
  WeakEntity<V> downgrade() const { return WeakEntity<V>(cell_); }
  AnyView into_any() const;
  const std::shared_ptr<detail::EntityCell>& cell() const { return cell_; }

 private:
  V* ptr() const { return static_cast<V*>(cell_->value.get()); }
  std::shared_ptr<detail::EntityCell> cell_;
};

template <class V>
class WeakEntity {
 public:
  WeakEntity() = default;
  explicit WeakEntity(const std::shared_ptr<detail::EntityCell>& cell) : cell_(cell) {}

  std::optional<Entity<V>> upgrade() const {
    if (auto c = cell_.lock()) return Entity<V>(std::move(c));
    return std::nullopt;
  }
  bool is_alive() const { return !cell_.expired(); }
  // Runs `fn(V&, Context<V>&)` when the view still exists. Returns false (or
  // an empty optional for a value-returning fn) when it is gone.
  template <class F>
  auto update(App& app, F&& fn) const {
    using R = std::invoke_result_t<F, V&, Context<V>&>;
    auto strong = upgrade();
    if constexpr (std::is_void_v<R>) {
      if (!strong) return false;
      strong->update(app, std::forward<F>(fn));
      return true;
    } else {
      if (!strong) return std::optional<R>{};
      return std::optional<R>{strong->update(app, std::forward<F>(fn))};
    }
  }

 private:
  std::weak_ptr<detail::EntityCell> cell_;
};

template <class V>
class Context {
 public:
  Context(App& app, std::shared_ptr<detail::EntityCell> cell) : app_(app), cell_(std::move(cell)) {}

  App& app() const { return app_; }
  operator App&() const { return app_; }  // NOLINT: a context is an App for calls that take one
  std::uint64_t entity_id() const { return cell_->id; }
  Entity<V> entity() const { return Entity<V>(cell_); }
  WeakEntity<V> weak_entity() const { return WeakEntity<V>(cell_); }

  void notify() { app_.notify(cell_->id); }

  // Delivered to subscribers after the current update ends.
  template <class E>
  void emit(E event) {
    auto cell = cell_;
    auto ev = std::make_shared<E>(std::move(event));
    App& app = app_;
    app_.defer([cell, ev, &app] {
      auto snapshot = cell->listeners;
      for (auto& slot : snapshot) {
        if (slot->active && slot->type == std::type_index(typeid(E))) slot->fn(ev.get(), app);
      }
    });
  }

  // `fn(V&, const Entity<W>& emitter, const E&, Context<V>&)` runs for every
  // event E that `emitter` emits, while this view and the subscription live.
  template <class E, class W, class F>
  Subscription subscribe(const Entity<W>& emitter, F&& fn) {
    auto me = weak_entity();
    std::weak_ptr<detail::EntityCell> em = emitter.cell();
    auto slot = std::make_shared<detail::ListenerSlot>(detail::ListenerSlot{
        std::type_index(typeid(E)),
        [me, em, fn = std::forward<F>(fn)](const void* ev, App& app) mutable {
          auto source = em.lock();
          if (!source) return;
          Entity<W> emitter_handle(source);
          me.update(app, [&](V& v, Context<V>& cx) { fn(v, emitter_handle, *static_cast<const E*>(ev), cx); });
        },
        true});
    emitter.cell()->listeners.push_back(slot);
    return Subscription(emitter.cell(), slot);
  }

  // `fn(V&, Context<V>&)` on the UI thread soon; dropped when the view is gone.
  template <class F>
  Task spawn(F&& fn) {
    auto me = weak_entity();
    return app_.spawn([me, fn = std::forward<F>(fn)](App& app) mutable { me.update(app, fn); });
  }
  template <class F>
  Task timer(Duration delay, F&& fn) {
    auto me = weak_entity();
    return app_.timer(delay, [me, fn = std::forward<F>(fn)](App& app) mutable { me.update(app, fn); });
  }
  // `job()` in the background; `done(V&, result, Context<V>&)` on the UI
  // thread, dropped when the view is gone.
  template <class Job, class Done>
  Task background(Job&& job, Done&& done) {
    using R = std::invoke_result_t<Job>;
    auto me = weak_entity();
    return app_.background(std::forward<Job>(job), [me, done = std::forward<Done>(done)](R result, App& app) mutable {
      me.update(app, [&](V& v, Context<V>& cx) { done(v, std::move(result), cx); });
    });
  }

  // Wraps `fn(V&, const Ev&, Window&, Context<V>&)` as an element listener
  // that updates this view (nothing happens once the view is gone).
  template <class Ev, class F>
  std::function<void(const Ev&, Window&, App&)> listener(F&& fn) {
    auto me = weak_entity();
    return [me, fn = std::forward<F>(fn)](const Ev& ev, Window& window, App& app) mutable {
      me.update(app, [&](V& v, Context<V>& cx) { fn(v, ev, window, cx); });
    };
  }

 private:
  App& app_;
  std::shared_ptr<detail::EntityCell> cell_;
};

// ---------------------------------------------------------------------------

template <class V, class F>
Entity<V> App::new_entity(F&& build) {
  auto cell = std::make_shared<detail::EntityCell>();
  cell->id = next_entity_id_++;
  Guard guard(*this);
  Context<V> cx(*this, cell);
  cell->value = std::make_shared<V>(build(cx));
  return Entity<V>(cell);
}

template <class Job, class Done>
Task App::background(Job&& job, Done&& done) {
  using R = std::invoke_result_t<Job>;
  auto state = std::make_shared<detail::TaskState>();
  auto alive = alive_;
  Dispatcher* dispatcher = &platform_->dispatcher();
  auto done_fn = std::make_shared<std::decay_t<Done>>(std::forward<Done>(done));
  dispatcher->run_background([state, alive, dispatcher, job = std::forward<Job>(job), done_fn]() mutable {
    if (state->cancelled) return;
    auto result = std::make_shared<R>(job());
    dispatcher->post([state, alive, result, done_fn] {
      if (state->cancelled || alive->app == nullptr) return;
      alive->app->update([&](App& app) { (*done_fn)(std::move(*result), app); });
    });
  });
  return Task(state);
}

template <class V>
template <class F>
decltype(auto) Entity<V>::update(App& app, F&& fn) const {
  auto keep = cell_;  // the view outlives its own update
  App::Guard guard(app);
  Context<V> cx(app, keep);
  return fn(*static_cast<V*>(keep->value.get()), cx);
}

}  // namespace engine
