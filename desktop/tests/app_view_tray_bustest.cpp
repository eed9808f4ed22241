// The root view's tray-command pump and reminder loop on a headless window
// with a manual clock, on a private session bus: commands come through the real
// channel (and, from a host, through the real tray item and the real
// status-notifier-watcher); reminders reach the stand-in notification server.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QVariant>
#include <chrono>
#include <map>
#include <set>

#include <engine/test_harness.hpp>
#include <telvo/calendar.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/settings.hpp>
#include <telvo/util.hpp>

#include "bus_process.hpp"
#include "launch.hpp"
#include "stand_in_notification_server.hpp"
#include "status_notifier_host.hpp"
#include "temp_db.hpp"
#include "tray.hpp"
#include "tray_pump.hpp"
#include "ui/app_view.hpp"

namespace {

using namespace telvo;
using namespace std::chrono_literals;
using models::PlannerItemStatus;
using tray::TrayCommand;

const char* const kSignInEn = "Sign in via Settings to enable cloud sync";
const std::string kSignInFa =
    "برای همگام\u200cسازی ابری ابتدا در تنظیمات وارد حساب شوید";
const std::string kQuickCaptureFa =
    "نوار ثبت سریع آماده است";

// A real database file and the root view on a headless window; the test holds
// the sending end of the view's tray-command channel.
class ViewOnBus : public ::testing::Test {
 protected:
  telvo::testing::TempDb db;
  std::unique_ptr<engine::TestHarness> h;
  engine::Entity<TelvoAppView> view;
  std::optional<tray::CommandSender> sender;

  void set_settings(bool english, std::int32_t lead = 15) {
    auto s = store::load_settings(db.conn());
    ASSERT_TRUE(s);
    s->language_code = english ? models::Language::En : models::Language::Fa;
    s->calendar_system = english ? models::CalendarSystem::Gregorian : models::CalendarSystem::Jalali;
    s->numeral_system = english ? models::NumeralSystem::Latin : models::NumeralSystem::Persian;
    s->onboarding_completed = true;
    s->notifications_enabled = true;
    s->reminder_lead_minutes = lead;
    ASSERT_TRUE(store::save_settings(db.conn(), *s));
  }

  models::PlannerItem add_item(const std::string& title, std::optional<std::string> date,
                               std::optional<std::int32_t> start, PlannerItemStatus status = PlannerItemStatus::Todo) {
    models::PlannerItem item;
    item.id = util::new_id();
    item.title = title;
    item.scheduled_date = std::move(date);
    item.start_minute = start;
    item.status = status;
    auto stored = store::upsert_planner_item(db.conn(), item, true);
    EXPECT_TRUE(stored);
    return *stored;
  }

  // Without `spawned`, the view gets a fresh channel and no tray.
  void open(tray::SpawnedTray* spawned = nullptr) {
    close();
    h = std::make_unique<engine::TestHarness>(1280, 840);
    h->app().set_assets(std::make_shared<EmbeddedAssets>());
    auto conn = store::open_database(db.db_path());
    ASSERT_TRUE(conn);
    std::shared_ptr<tray::TrayHandle> handle;
    std::optional<tray::CommandReceiver> receiver;
    if (spawned != nullptr) {
      handle = std::move(spawned->handle);
      receiver.emplace(std::move(spawned->receiver));
      sender.reset();
    } else {
      auto [s, r] = tray::command_channel();
      sender.emplace(std::move(s));
      receiver.emplace(std::move(r));
    }
    AppPaths paths = AppPaths::resolve_with([](const char*) -> std::optional<std::string> { return std::nullopt; },
                                            [&]() -> std::optional<std::string> { return db.dir().string(); });
    paths.create_dirs();
    DbHandle store_handle(std::move(*conn));
    view = h->open_window<TelvoAppView>([&](TelvoAppView::Cx& cx) {
      return TelvoAppView(store_handle, paths, paths.session_path, handle, std::move(*receiver),
                          engine::Appearance::Light, cx);
    });
    h->advance(kSplashDuration);
  }

  // Drops the view (and any tray it holds) with its application.
  void close() {
    view = {};
    h.reset();
  }

  TelvoAppView& state() { return const_cast<TelvoAppView&>(view.read(h->app())); }
  template <class F>
  void update(F&& fn) {
    view.update(h->app(), std::forward<F>(fn));
    h->settle();
  }
};

TEST_F(ViewOnBus, ThePumpAppliesEachBatchFromTheChannelWithinAQuarterSecond) {
  struct Case {
    const char* name;
    bool english;
    std::vector<TrayCommand> commands;
    AppPage page;
    std::optional<std::string> toast;
    int activations;
    bool quit;
  };
  const std::vector<Case> cases{
      {"open", true, {TrayCommand::Open}, AppPage::Week, std::nullopt, 1, false},
      {"left click", true, {TrayCommand::Activate}, AppPage::Week, std::nullopt, 1, false},
      {"assistant", true, {TrayCommand::Assistant}, AppPage::Assistant, std::nullopt, 1, false},
      {"quick capture", true, {TrayCommand::QuickCapture}, AppPage::Week, "Quick Capture ready", 1, false},
      {"quick capture, Persian", false, {TrayCommand::QuickCapture}, AppPage::Week, kQuickCaptureFa, 1, false},
      // Signed out: the sign-in toast, the window stays where it is.
      {"sync", true, {TrayCommand::SyncNow}, AppPage::Settings, kSignInEn, 0, false},
      {"sync, Persian", false, {TrayCommand::SyncNow}, AppPage::Settings, kSignInFa, 0, false},
      {"three in one drain", true, {TrayCommand::Open, TrayCommand::SyncNow, TrayCommand::Assistant},
       AppPage::Assistant, kSignInEn, 2, false},
      // Quit asks the platform to quit; the rest of the batch is still applied.
      {"quit", true, {TrayCommand::Quit, TrayCommand::Open}, AppPage::Week, std::nullopt, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_settings(c.english);
    open();
    update([](TelvoAppView& v, TelvoAppView::Cx&) { v.page = AppPage::Settings; });
    const int activations = h->platform().activations();

    for (TrayCommand command : c.commands) ASSERT_TRUE(sender->send(command));
    h->settle();
    EXPECT_EQ(state().page, AppPage::Settings);  // nothing happens before the pump wakes

    h->advance(tray_pump::kPeriod);
    EXPECT_EQ(state().page, c.page);
    EXPECT_EQ(state().toast, c.toast);
    EXPECT_EQ(h->platform().activations() - activations, c.activations);
    EXPECT_EQ(h->platform().quit_requested(), c.quit);
    EXPECT_EQ(h->text_of("header-title"), app_page_title(c.page, c.english));
    if (c.toast) {
      EXPECT_EQ(h->text_of("toast"), *c.toast);
    }
  }
}

TEST_F(ViewOnBus, RemindersGoOutOnceForOpenItemsStartingWithinTheLead) {
  test::StandInNotificationServer server;
  ASSERT_TRUE(server.ready());
  const std::string day = "2025-03-21";
  set_settings(true, /*lead=*/15);
  auto standup = add_item("Stand-up", day, 9 * 60 + 15);
  add_item("Review", day, 9 * 60, PlannerItemStatus::InProgress);
  add_item("Later", day, 9 * 60 + 16);
  add_item("Missed", day, 8 * 60 + 59);
  add_item("Finished", day, 9 * 60 + 5, PlannerItemStatus::Done);
  add_item("Dropped", day, 9 * 60 + 5, PlannerItemStatus::Cancelled);
  add_item("Someday", day, std::nullopt);
  add_item("Tomorrow", "2025-03-22", 9 * 60 + 5);
  open();
  reminders::LocalMoment now{day, 9 * 60};
  state().clock = [&now] { return now; };

  // Titles reminded so far, with what each call carried.
  auto bodies = [&] {
    std::vector<std::string> out;
    for (const auto& call : server.calls()) {
      out.push_back(call.summary.toStdString() + " | " + call.body.toStdString());
      EXPECT_EQ(call.hints.value(QStringLiteral("urgency")).metaType().id(), QMetaType::UChar);
      EXPECT_EQ(call.hints.value(QStringLiteral("urgency")).value<uchar>(), 2);
    }
    return out;
  };
  // The two due now, in the view's list order.
  std::vector<std::string> first;
  for (const auto& item : state().items) {
    if (item.title == "Stand-up") first.push_back("Telvo Reminder · 09:15 | Stand-up");
    if (item.title == "Review") first.push_back("Telvo Reminder · 09:00 | Review");
  }

  h->advance(60s - kSplashDuration - 1ms);
  EXPECT_TRUE(bodies().empty());  // the first check comes a minute after the view was made
  h->advance(1ms);
  EXPECT_EQ(bodies(), first);

  now.minute = 9 * 60 + 1;
  h->advance(60s);
  first.push_back("Telvo Reminder · 09:16 | Later");
  EXPECT_EQ(bodies(), first);

  // Reminded once: not again, even with its start moved later in the day.
  standup.start_minute = 9 * 60 + 10;
  ASSERT_TRUE(store::upsert_planner_item(db.conn(), standup, true));
  update([](TelvoAppView& v, TelvoAppView::Cx&) { v.reload(); });
  h->advance(60s);
  EXPECT_EQ(bodies(), first);

  // Switched off, a due item is neither sent nor remembered; switched on, it goes out.
  add_item("Quiet", day, 9 * 60 + 5);
  update([](TelvoAppView& v, TelvoAppView::Cx&) {
    v.reload();
    v.settings.notifications_enabled = false;
  });
  h->advance(60s);
  EXPECT_EQ(bodies(), first);
  state().settings.notifications_enabled = true;
  h->advance(60s);
  first.push_back("Telvo Reminder · 09:05 | Quiet");
  EXPECT_EQ(bodies(), first);
  EXPECT_EQ(state().notified_reminder_ids.size(), 4U);
}

// The real tray item, registered with the real watcher: the view pushes its
// text after reloads and settings saves, and menu clicks come back to it.
TEST_F(ViewOnBus, TheTrayFollowsTheViewAndItsMenuDrivesIt) {
  auto watcher = test::start_status_notifier_watcher();
  ASSERT_TRUE(watcher->ready());
  test::StatusNotifierHost host;
  ASSERT_TRUE(host.registered()) << host.error();

  set_settings(true);
  const auto logo = EmbeddedAssets{}.load(kTrayLogoPath);
  ASSERT_TRUE(logo);
  tray::SpawnedTray spawned =
      tray::spawn_tray(true, "امروز: 0 از 0 انجام شد",
                       *logo);
  ASSERT_NE(spawned.handle, nullptr) << spawned.error;
  const QString service = QString::fromStdString(spawned.handle->bus_name());
  auto title = [&] { return host.item_property(service, QStringLiteral("Title")).toString().toStdString(); };
  EXPECT_EQ(title(), "تلوو · امروز: 0 از 0 انجام شد");

  open(&spawned);  // the constructor's reload pushes the English text
  EXPECT_EQ(title(), "Telvo \u00b7 Today: 0/0 done");

  add_item("Ship it", calendar::today_iso(), std::nullopt, PlannerItemStatus::Done);
  add_item("Plan", calendar::today_iso(), std::nullopt);
  update([](TelvoAppView& v, TelvoAppView::Cx&) { v.reload(); });
  EXPECT_EQ(title(), "Telvo \u00b7 Today: 1/2 done");

  update([&](TelvoAppView& v, TelvoAppView::Cx& cx) { v.on_toggle_language(h->window(), cx); });
  EXPECT_EQ(title(), "تلوو · امروز: ۱ از ۲ انجام شد");

  // Menu entries 5 (assistant), then 4 (open) and 8 (quit) in one drain.
  ASSERT_TRUE(host.click_menu_entry(service, 5));
  h->advance(tray_pump::kPeriod);
  EXPECT_EQ(state().page, AppPage::Assistant);
  ASSERT_TRUE(host.click_menu_entry(service, 4));
  ASSERT_TRUE(host.click_menu_entry(service, 8));
  EXPECT_FALSE(h->platform().quit_requested());
  h->advance(tray_pump::kPeriod);
  EXPECT_EQ(state().page, AppPage::Week);
  EXPECT_TRUE(h->platform().quit_requested());

  // A store lock left unusable: the reload reads nothing but still pushes
  // the text of the lists it has, in the view's language.
  state().db.lock()->poison();
  update([](TelvoAppView& v, TelvoAppView::Cx&) {
    v.settings.language_code = models::Language::En;
    v.settings.numeral_system = models::NumeralSystem::Latin;
    v.reload();
  });
  EXPECT_EQ(title(), "Telvo \u00b7 Today: 1/2 done");
  close();  // the view, and with it the tray, goes before the watcher and the host
}

}  // namespace
