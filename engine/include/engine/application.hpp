#pragma once

// The real application: a QApplication (so file dialogs work), a UI-thread
// dispatcher on Qt timers, a thread pool, windows on the screen, the system
// clipboard, QFileDialog prompts and the desktop portal's colour scheme.
//
//   engine::Application application(argc, argv);
//   application.set_assets(std::make_shared<engine::QtResourceAssets>());
//   return application.run([](engine::App& app) { app.open_window(...); });

#include <functional>
#include <memory>
#include <optional>

#include "engine/app.hpp"
#include "engine/platform.hpp"

class QDBusConnection;

namespace engine {

class AssetSource;

class QtPlatform;

class Application {
 public:
  Application(int& argc, char** argv);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  App& app() { return *app_; }
  void set_assets(std::shared_ptr<AssetSource> assets);
  // Runs the event loop; `on_launch` runs once on the UI thread when it starts.
  // Returns the exit code.
  int run(std::function<void(App&)> on_launch);

 private:
  std::shared_ptr<QtPlatform> platform_;
  std::unique_ptr<App> app_;
};

// The portal's "org.freedesktop.appearance" "color-scheme" over `bus`:
// 1 is dark, everything else (and no answer) light.
Appearance read_portal_appearance(const QDBusConnection& bus);

// Watches the portal on `bus` and calls `changed` with each new appearance.
class PortalAppearanceWatcher {
 public:
  PortalAppearanceWatcher(const QDBusConnection& bus, std::function<void(Appearance)> changed);
  ~PortalAppearanceWatcher();
  PortalAppearanceWatcher(const PortalAppearanceWatcher&) = delete;
  PortalAppearanceWatcher& operator=(const PortalAppearanceWatcher&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
