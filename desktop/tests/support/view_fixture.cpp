/*
 * Prepares a test's database through the store and then puts the root view on the same file
 * through a second connection. Settings and items are normally written first, and open() builds
 * the harness, paths, tray channel and view in that order. A test that writes to the store after
 * open() needs reload() for the view to show it.
 */
#include "view_fixture.hpp"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include <engine/text.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/settings.hpp>
#include <telvo/util.hpp>

#include "app_paths.hpp"
#include "db_handle.hpp"
#include "launch.hpp"

namespace telvo::testing {

// The view handle belongs to the app inside the harness, so it goes first. Both are gone before
// the database member is destroyed.
ViewFixture::~ViewFixture() {
  view = {};
  h.reset();
}

void ViewFixture::set_settings(bool english, models::ThemeStyle style, bool onboarded) {
  edit_settings([&](models::UserSettings& s) {
    s.language_code = english ? models::Language::En : models::Language::Fa;
    s.calendar_system = english ? models::CalendarSystem::Gregorian : models::CalendarSystem::Jalali;
    s.numeral_system = english ? models::NumeralSystem::Latin : models::NumeralSystem::Persian;
    s.theme_style = style;
    s.theme_mode = models::ThemeMode::Light;
    s.onboarding_completed = onboarded;
  });
}

void ViewFixture::edit_settings(const std::function<void(models::UserSettings&)>& edit) {
  auto s = store::load_settings(db.conn());
  // A failed assertion leaves only this helper: the edit is skipped, the failure is recorded, and
  // the calling test runs on.
  ASSERT_TRUE(s);
  edit(*s);
  ASSERT_TRUE(store::save_settings(db.conn(), *s));
}

models::PlannerItem ViewFixture::add_item(const std::string& title, std::optional<std::string> date,
                                          models::PlannerItemStatus status, std::optional<std::int32_t> start_minute,
                                          std::int32_t duration_minutes) {
  models::PlannerItem item;
  item.title = title;
  item.scheduled_date = std::move(date);
  item.status = status;
  item.start_minute = start_minute;
  item.duration_minutes = duration_minutes;
  return add_item(std::move(item));
}

models::PlannerItem ViewFixture::add_item(models::PlannerItem item) {
  // An id already set is kept, so passing a stored item back in updates its row instead of adding
  // a second one.
  if (item.id.empty()) item.id = util::new_id();
  auto stored = store::upsert_planner_item(db.conn(), item, true);
  EXPECT_TRUE(stored) << (stored ? "" : stored.error().to_string());
  return stored ? *stored : item;
}

void ViewFixture::open(bool skip_splash, bool migrate) {
  // Written only when it differs: a settings write is queued while sync is on.
  if (auto s = store::load_settings(db.conn())) {
    const std::string url = service_url.empty() ? std::string("http://127.0.0.1:9") : service_url;
    if (s->api_base_url != url) {
      s->api_base_url = url;
      EXPECT_TRUE(store::save_settings(db.conn(), *s));
    }
  }
  // No session bus unless the test runs on one: the session lookup then falls back to the file at once.
  if (!use_session_bus) {
    // Changes the environment of the whole process, and must come before the view is built, since
    // the view looks for the bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (db.dir() / "no-bus").string()).c_str(), 1);
  }
  h = std::make_unique<engine::TestHarness>(1280, 840);
  h->app().set_assets(std::make_shared<EmbeddedAssets>());
  ASSERT_TRUE(h->app().text_system().register_fonts(embedded_fonts()));
  Result<store::Connection> conn = migrate ? store::open_database(db.db_path()) : raw_connection();
  ASSERT_TRUE(conn);
  auto [s, receiver] = tray::command_channel();
  // The fixture keeps the sending end while the view takes the receiver, so a test can issue tray
  // commands.
  sender = s;
  AppPaths paths = AppPaths::resolve_with([&](const char*) -> std::optional<std::string> { return std::nullopt; },
                                          [&]() -> std::optional<std::string> { return db.dir().string(); });
  paths.create_dirs();
  DbHandle handle(std::move(*conn));
  // The clock callback reads `now` through `this` at each call, so later changes to the field take
  // effect and the fixture must outlive the view.
  view = h->open_window<TelvoAppView>([&](TelvoAppView::Cx& cx) {
    return TelvoAppView(handle, paths, paths.session_path, nullptr, std::move(receiver), engine::Appearance::Light,
                        cx, [this] { return now; });
  });
  if (skip_splash) h->advance(kSplashDuration);
}

// Opens the file with SQLite alone, bypassing store::open_database, so that a test can show the
// view a schema that has not been migrated.
Result<store::Connection> ViewFixture::raw_connection() {
  sqlite3* raw = nullptr;
  if (sqlite3_open(db.db_path().c_str(), &raw) != SQLITE_OK) return fail(ApiError::db(-1, "open"));
  return store::Connection(raw);
}

void ViewFixture::reload() {
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.reload();
    cx.notify();
  });
}

std::string ViewFixture::picture(const std::string& name, float scale) {
  std::filesystem::create_directories(engine::TestHarness::output_dir());
  return h->save_png(h->paint(scale), name + ".png");
}

}  // namespace telvo::testing
