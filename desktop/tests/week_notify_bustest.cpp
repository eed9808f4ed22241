// The week page's all-done notification and the editor's overload warning,
// with a notification server on a private session bus. Today is 2026-05-13.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stand_in_notification_server.hpp"
#include "view_fixture.hpp"

namespace {

using namespace telvo;
using namespace telvo::testing;
using models::PlannerItemStatus;

// Fixture for tests that need the session bus. A test makes its StandInNotificationServer, stores
// settings and items, then calls open_tall(); what the page sent is read from the server's call
// list.
class WeekOnBus : public ViewFixture {
 protected:
  WeekOnBus() {
    // The constructor runs before SetUp and the test body, so the flag is set before either can
    // open the view.
    use_session_bus = true;
    engine::ensure_qt_application();  // the notification server needs it
  }
  void open_tall() {
    open();
    h->window().set_viewport(1280, 2600);
    h->settle();
  }
  // Joins summary and body of a call into one string, so a single vector comparison checks number,
  // order and text of the notifications.
  std::vector<std::string> sent(const test::StandInNotificationServer& server) {
    std::vector<std::string> out;
    for (const auto& call : server.calls()) out.push_back(call.summary.toStdString() + " | " + call.body.toStdString());
    return out;
  }
};

TEST_F(WeekOnBus, AllDoneIsAnnouncedOncePerRun) {
  test::StandInNotificationServer server;
  ASSERT_TRUE(server.ready());
  set_settings(false);
  // One of today's two items is already done, so checking off b completes the day. The item on the
  // 14th is still open and must not hold the announcement back.
  const models::PlannerItem a = add_item("a", "2026-05-13", PlannerItemStatus::Done);
  const models::PlannerItem b = add_item("b", "2026-05-13");
  const models::PlannerItem other = add_item("other", "2026-05-14");
  open_tall();
  ASSERT_TRUE(h->click("chk-" + b.id));
  ASSERT_EQ(sent(server), std::vector<std::string>{"همه\u200cچیز مرتبه! ۱۰۰٪ تکمیل شد | آفرین! تمام "
                                                   "کار\u200cهای امروزت رو با موفقیت انجام دادی."});
  EXPECT_EQ(server.calls()[0].hints.value(QStringLiteral("urgency")).toInt(), 1);  // normal, not critical

  // Another day's check-off while today stays all done: nothing more.
  ASSERT_TRUE(h->click("week-day-pill-2026-05-14"));
  ASSERT_TRUE(h->click("chk-" + other.id));
  EXPECT_EQ(server.calls().size(), 1U);

  // Reopening one of today's items and completing it again announces again.
  ASSERT_TRUE(h->click("week-day-pill-2026-05-13"));
  // Unticking a clears celebrated_all_done; that reset is what lets the next tick announce a
  // second time.
  ASSERT_TRUE(h->click("chk-" + a.id));
  EXPECT_FALSE(state().celebrated_all_done);
  ASSERT_TRUE(h->click("chk-" + a.id));
  EXPECT_EQ(server.calls().size(), 2U);
}

TEST_F(WeekOnBus, NotificationsOffStillMarksTheRun) {
  test::StandInNotificationServer server;
  ASSERT_TRUE(server.ready());
  set_settings(true);
  edit_settings([](models::UserSettings& s) { s.notifications_enabled = false; });
  const models::PlannerItem a = add_item("a", "2026-05-13");
  open_tall();
  ASSERT_TRUE(h->click("chk-" + a.id));
  // The flag follows the day's state, not the sending: it is set although the server received
  // nothing.
  EXPECT_TRUE(state().celebrated_all_done);
  EXPECT_TRUE(server.calls().empty());
}

TEST_F(WeekOnBus, EditorSaveWarnsOfAnOverloadedDay) {
  test::StandInNotificationServer server;
  ASSERT_TRUE(server.ready());
  set_settings(true);
  add_item("big block", "2026-05-13", PlannerItemStatus::Todo, std::nullopt, 230);
  open_tall();
  ASSERT_TRUE(h->click("sidebar-add-task"));
  ASSERT_TRUE(h->click("modal-task-title"));
  // Only the title is typed, so date and length are the editor's defaults; with the 230 minutes
  // already stored they must overload the day for the warning to come.
  h->type("Call mom");
  ASSERT_TRUE(h->click("modal-save-btn"));
  // The toast shows that the warning does not stop the save.
  EXPECT_EQ(state().toast, "Task saved");
  ASSERT_EQ(server.calls().size(), 1U);
  EXPECT_EQ(server.calls()[0].summary.toStdString(), "Capacity Overload Warning");
}

}  // namespace
