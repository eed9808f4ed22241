#pragma once

// The fixture every view test shares: a real database file, the root view on a
// headless window with a manual clock, a fixed "today" and time of day, and
// settings for either language. Tests click and type by element id.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <engine/test_harness.hpp>
#include <telvo/api/error.hpp>
#include <telvo/models/records.hpp>
#include <telvo/store/db.hpp>

#include "temp_db.hpp"
#include "tray.hpp"
#include "ui/app_view.hpp"

namespace telvo::testing {

class ViewFixture : public ::testing::Test {
 protected:
  TempDb db;
  std::unique_ptr<engine::TestHarness> h;
  engine::Entity<TelvoAppView> view;
  tray::CommandSender sender;
  // What the view's clock reads; change it any time (the view reads it when it asks).
  reminders::LocalMoment now{"2026-05-13", 9 * 60};  // a Wednesday
  // The base URL written into the settings row before open. Empty: a loopback
  // port nothing listens on, so that no test reaches the real service.
  std::string service_url;
  // True for tests on a private session bus (Secret Service, notifications): the
  // view then uses that bus instead of none.
  bool use_session_bus = false;

  ~ViewFixture() override;

  // Writes the settings row before open: language with its calendar and digits,
  // light mode, the style, onboarding done unless told otherwise.
  void set_settings(bool english, models::ThemeStyle style = models::ThemeStyle::Playful, bool onboarded = true);
  // Any further change to the stored settings row.
  void edit_settings(const std::function<void(models::UserSettings&)>& edit);

  // Stores an item directly (local write) and returns it as stored.
  models::PlannerItem add_item(const std::string& title, std::optional<std::string> date,
                               models::PlannerItemStatus status = models::PlannerItemStatus::Todo,
                               std::optional<std::int32_t> start_minute = std::nullopt,
                               std::int32_t duration_minutes = 30);
  models::PlannerItem add_item(models::PlannerItem item);

  // Opens the window with the root view. `skip_splash` moves the clock past the
  // splash; `migrate` false opens the file as it is.
  void open(bool skip_splash = true, bool migrate = true);
  Result<store::Connection> raw_connection();

  TelvoAppView& state() { return const_cast<TelvoAppView&>(view.read(h->app())); }
  template <class F>
  void update(F&& fn) {
    view.update(h->app(), std::forward<F>(fn));
    h->settle();
  }
  // Rereads the store into the view and redraws, as a page action does.
  void reload();
  // Paints the window and saves it as test-output/<name>.png; returns the path.
  std::string picture(const std::string& name, float scale = 1.0F);
};

}  // namespace telvo::testing
