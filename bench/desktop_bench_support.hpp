#pragma once

// What the desktop benchmarks share: a temporary folder, the program's paths
// inside it, a settled database and the root view on a headless window.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <QImage>
#include <QPainter>

#include <engine/test_harness.hpp>
#include <engine/text.hpp>
#include <telvo/store/db.hpp>
#include <telvo/store/settings.hpp>

#include "app_paths.hpp"
#include "db_handle.hpp"
#include "launch.hpp"
#include "reminders.hpp"
#include "temp_db.hpp"
#include "tray.hpp"
#include "ui/app_view.hpp"

namespace telvo::bench {

using telvo::testing::TempDir;

// The program's paths with the data home at <dir>/data and the home at <dir>.
inline AppPaths paths_in(const std::filesystem::path& dir) {
  return AppPaths::resolve_with(
      [&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "XDG_DATA_HOME") return (dir / "data").string();
        return std::nullopt;
      },
      [&]() -> std::optional<std::string> { return dir.string(); });
}

// Opens (creating) the database with onboarding done and, for English, the
// Gregorian calendar and Latin digits. Aborts on failure.
inline store::Connection open_settled_database(const std::filesystem::path& db_path, bool english) {
  auto conn = store::open_database(db_path);
  if (!conn) std::abort();
  auto settings = store::load_settings(*conn);
  if (!settings) std::abort();
  settings->onboarding_completed = true;
  if (english) {
    settings->language_code = models::Language::En;
    settings->calendar_system = models::CalendarSystem::Gregorian;
    settings->numeral_system = models::NumeralSystem::Latin;
  }
  if (!store::save_settings(*conn, *settings)) std::abort();
  return std::move(*conn);
}

// The root view on `h` with the embedded fonts and images, past the splash;
// `sender` is the tray channel's other end, kept for as long as the caller wants.
struct RootView {
  engine::Entity<TelvoAppView> view;
  tray::CommandSender sender;
};
inline RootView open_root_view(engine::TestHarness& h, const AppPaths& paths,
                               reminders::Clock clock = reminders::local_moment) {
  h.app().set_assets(std::make_shared<EmbeddedAssets>());
  (void)h.app().text_system().register_fonts(embedded_fonts());
  auto conn = store::open_database(paths.db_path);
  if (!conn) std::abort();
  auto [sender, receiver] = tray::command_channel();
  DbHandle db(std::move(*conn));
  RootView root;
  root.sender = sender;
  root.view = h.open_window<TelvoAppView>([&](TelvoAppView::Cx& cx) {
    return TelvoAppView(db, paths, paths.session_path, nullptr, std::move(receiver), engine::Appearance::Light, cx,
                        std::move(clock));
  });
  h.advance(kSplashDuration);
  return root;
}

// A window's backing store: one image reused from frame to frame, as the
// program's window does (the harness's paint() makes a new image each time).
inline QImage backing_store(engine::TestHarness& h) {
  return QImage(static_cast<int>(h.window().width()), static_cast<int>(h.window().height()),
                QImage::Format_ARGB32_Premultiplied);
}

// Paints the window into `backing`, as a redraw of the real window does.
inline void paint_into(engine::TestHarness& h, QImage& backing) {
  h.settle();
  h.window().prepare();
  if (!h.window().covers_viewport()) backing.fill(Qt::white);
  QPainter painter(&backing);
  h.window().paint(painter);
}

// Repaints only what changed since the last redraw into the same `backing`,
// as the program's window does after an input.
inline void redraw_into(engine::TestHarness& h, QImage& backing) {
  h.settle();
  const std::vector<engine::Bounds> areas = h.window().take_damage();
  QPainter painter(&backing);
  h.window().paint(painter, areas);
}

}  // namespace telvo::bench
