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
#include <QTimer>
#include <chrono>

#include <engine/application.hpp>
#include <engine/test_harness.hpp>
#include <engine/text.hpp>
#include <telvo/calendar.hpp>
#include <telvo/store/boards.hpp>
#include <telvo/store/daily_blocks.hpp>
#include <telvo/store/db.hpp>
#include <telvo/store/goals.hpp>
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

// Three daily blocks on every weekday (a fixed office block, two study
// blocks) and one goal, "goal-1", pinned to the week when `pinned_goal`.
inline void write_blocks_and_goal(store::Connection& conn, bool pinned_goal) {
  for (int b = 0; b < 3; ++b) {
    models::DailyTimeBlock block;
    block.id = "block-" + std::to_string(b);
    block.title = b == 0 ? "Office" : "Study";
    block.is_fixed = b == 0;
    block.weekdays = {1, 2, 3, 4, 5, 6, 7};
    block.start_minute = 540 + b * 600;
    block.end_minute = block.start_minute + (b == 0 ? 480 : 90);
    if (!store::upsert_daily_block(conn, block, true)) std::abort();
  }
  models::Goal goal;
  goal.id = "goal-1";
  goal.title = "Ship the release";
  goal.is_pinned_to_week = pinned_goal;
  if (!store::upsert_goal(conn, goal, true)) std::abort();
}

// The program's start on the database of `paths`: the database, the Qt
// application on the offscreen platform, the fonts, the window and the root
// view to its first painted frame. None when no frame was painted.
inline std::optional<std::chrono::duration<double>> start_to_first_frame(const AppPaths& paths) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const auto start = std::chrono::steady_clock::now();
  auto opened = store::open_database(paths.db_path);
  if (!opened) return std::nullopt;
  (void)first_tray_text(*opened, calendar::today_iso());
  auto [sender, receiver] = tray::command_channel();
  DbHandle db(std::move(*opened));
  auto slot = std::make_shared<ReceiverSlot>();
  slot->receiver.emplace(std::move(receiver));
  std::chrono::steady_clock::time_point first_frame{};
  static char name[] = "telvo";
  static char* argv[] = {name, nullptr};
  int argc = 1;
  {
    engine::Application application(argc, argv);
    application.set_assets(std::make_shared<EmbeddedAssets>());
    QTimer poll;
    application.run([&](engine::App& app) {
      open_main_window(app, paths, paths.session_path, db, nullptr, slot);
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!app.windows().empty() && app.windows().front()->paint_count() > 0) {
          first_frame = std::chrono::steady_clock::now();
          poll.stop();
          app.quit();
        }
      });
      poll.start(0);
    });
  }
  if (first_frame == std::chrono::steady_clock::time_point{}) return std::nullopt;
  return first_frame - start;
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

// The board "board-1" with its four columns "col-0" to "col-3" (a limit of 3 on the third).
inline models::Board add_board(store::Connection& conn) {
  models::Board b;
  b.id = "board-1";
  b.title = "Launch";
  if (!store::upsert_board(conn, b, true)) std::abort();
  for (int c = 0; c < 4; ++c) {
    models::BoardColumn col;
    col.id = "col-" + std::to_string(c);
    col.board_id = b.id;
    col.title = "Column " + std::to_string(c);
    col.sort_order = c;
    if (c == 2) col.wip_limit = 3;
    if (!store::upsert_board_column(conn, col, true)) std::abort();
  }
  return b;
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
