// Shell actions and the overload warning, with a notification server on a
// private session bus.

#include <gtest/gtest.h>

#include <chrono>

#include "job_helpers.hpp"
#include "stand_in_notification_server.hpp"
#include "view_fixture.hpp"

namespace {

using namespace telvo;
using namespace telvo::testing;
using models::PlannerItemStatus;
using namespace std::chrono_literals;

class ShellOnBus : public ViewFixture {
 protected:
  ShellOnBus() {
    // Set in the constructor because that runs before SetUp() and the test body.
    use_session_bus = true;
    engine::ensure_qt_application();  // the notification server needs it
  }
  // Flattens the calls into "summary | body" strings in the order the server lists them, so one
  // comparison covers both texts.
  std::vector<std::string> sent(const test::StandInNotificationServer& server) {
    std::vector<std::string> out;
    for (const auto& call : server.calls()) out.push_back(call.summary.toStdString() + " | " + call.body.toStdString());
    return out;
  }
};

TEST_F(ShellOnBus, TestNotificationReportsTodaysProgress) {
  test::StandInNotificationServer server;
  ASSERT_TRUE(server.ready());
  struct Case {
    bool english;
    std::vector<PlannerItemStatus> today;
    std::string want;
    std::string toast;
  };
  // Cancelled items don't hold back the full-completion message: three done and one cancelled
  // still give 100%. One done of two gives the plain count, and so does an empty day, with 0.
  const std::vector<Case> cases{
      {true, {}, "Telvo Linux | 0 tasks completed today. Keep going!", "Freedesktop D-Bus notification sent"},
      {true,
       {PlannerItemStatus::Done, PlannerItemStatus::Done, PlannerItemStatus::Done, PlannerItemStatus::Cancelled},
       "All caught up! 100% Completed | Awesome work \u2014 you finished every task scheduled for today!",
       "Freedesktop D-Bus notification sent"},
      {false,
       {PlannerItemStatus::Done, PlannerItemStatus::Todo},
       "تلوو لینوکس | امروز 1 کار انجام شده. ادامه بده!",
       "اعلان دسکتاپ \u2066D-Bus\u2069 ارسال شد"},
      {false,
       {PlannerItemStatus::Done},
       "همه\u200cچیز مرتبه! ۱۰۰٪ تکمیل شد | آفرین! تمام کار\u200cهای امروزت رو با موفقیت انجام دادی.",
       "اعلان دسکتاپ \u2066D-Bus\u2069 ارسال شد"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    set_settings(c.english);
    // Sent whether or not notifications are switched on.
    edit_settings([](models::UserSettings& s) { s.notifications_enabled = false; });
    // The store outlives each pass of the loop, so the previous case's items would otherwise add
    // to this count.
    db.exec("DELETE FROM planner_items");
    for (PlannerItemStatus status : c.today) add_item("t", "2026-05-13", status);
    // Done but dated a day later: it must not count, so the first case still expects 0.
    add_item("elsewhere", "2026-05-14", PlannerItemStatus::Done);
    open();
    // The server also spans all cases, so its calls pile up; counting after open() ties the one
    // extra call to the click.
    const std::size_t before = server.calls().size();
    ASSERT_TRUE(h->click("hdr-test-notif"));
    const auto calls = sent(server);
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back(), c.want);
    EXPECT_EQ(h->text_of("toast"), c.toast);
  }
}

// With nothing serving notifications on the bus the toast tells the failure, never "sent".
TEST_F(ShellOnBus, TestNotificationWithoutAServerSaysItWasNotDelivered) {
  for (bool english : {true, false}) {
    SCOPED_TRACE(english ? "en" : "fa");
    set_settings(english);
    open();
    ASSERT_TRUE(h->click("hdr-test-notif"));
    EXPECT_EQ(h->text_of("toast"), english ? "Couldn't deliver the desktop notification" : "اعلان دسکتاپ ارسال نشد");
  }
}

TEST_F(ShellOnBus, QuickCaptureWarnsWhenTheDayOverflows) {
  test::StandInNotificationServer server;
  ASSERT_TRUE(server.ready());
  set_settings(true);
  // 230 minutes alone stay under the 240 of the day; the captured 45 bring it to 275 and trigger
  // the warning.
  add_item("big block", "2026-05-13", PlannerItemStatus::Todo, std::nullopt, 230);
  open();
  set_field_text(*h, state().quick_capture_input, "Call mom");  // 45 minutes by default
  press_enter(*h, state().quick_capture_input);
  ASSERT_EQ(server.calls().size(), 1U);
  EXPECT_EQ(sent(server).front(), "Capacity Overload Warning | 2026-05-13: 275m planned against 240m daily capacity.");
}

TEST_F(ShellOnBus, LanguageButtonSwitchesAllThree) {
  set_settings(true);
  // Starts from a mix of English with Jalali dates and Persian digits. The first click therefore
  // changes only the language, and the second proves that all three switch together.
  edit_settings([](models::UserSettings& s) {
    s.calendar_system = models::CalendarSystem::Jalali;
    s.numeral_system = models::NumeralSystem::Persian;
  });
  open();
  ASSERT_TRUE(h->click("quick-lang-toggle"));
  EXPECT_EQ(state().settings.language_code, models::Language::Fa);
  EXPECT_EQ(state().settings.calendar_system, models::CalendarSystem::Jalali);
  EXPECT_EQ(state().settings.numeral_system, models::NumeralSystem::Persian);
  ASSERT_TRUE(h->click("quick-lang-toggle"));
  EXPECT_EQ(state().settings.language_code, models::Language::En);
  EXPECT_EQ(state().settings.calendar_system, models::CalendarSystem::Gregorian);
  EXPECT_EQ(state().settings.numeral_system, models::NumeralSystem::Latin);
}

TEST_F(ShellOnBus, SyncButtonWhileARunGoesOnDoesNothing) {
  set_settings(true);
  // The stored session has to exist before open(), or no start-up sync would begin.
  write_session_file(session_file_of(db.dir()), "a", "r", "user-1");
  open();
  ASSERT_TRUE(state().syncing);  // the start-up run
  // The queued jobs are deliberately never run, which keeps the sync in progress; an unchanged
  // count after the click means no second run was queued.
  const std::size_t jobs = h->dispatcher().pending_background_jobs();
  ASSERT_TRUE(h->click("sidebar-sync-btn"));
  EXPECT_EQ(h->dispatcher().pending_background_jobs(), jobs);
  // A signed-out click would have moved to Settings, so staying on Week shows that the click was
  // ignored.
  EXPECT_EQ(state().page, AppPage::Week);
  EXPECT_FALSE(h->exists("toast"));
}

}  // namespace
