// The reminder check with a manual clock, and the tray-command pump.

#include <gtest/gtest.h>

#include "reminders.hpp"
#include "tray_pump.hpp"

namespace telvo {
namespace {

using models::PlannerItem;
using models::PlannerItemStatus;

// Tests pass the day and the minute as plain arguments, so a run at midnight gives the same result
// as one at noon. Minutes count from the start of the day: 09:15 is 9 * 60 + 15 = 555.
const std::string kToday = "2025-03-21";

// Builds an item that is open and dated today unless told otherwise, so a test names just the
// property it varies. An empty start or date stands for an item without one.
PlannerItem at(std::string id, std::optional<std::int32_t> start, PlannerItemStatus status = PlannerItemStatus::Todo,
               std::optional<std::string> date = kToday) {
  PlannerItem p;
  p.id = id;
  p.title = "title " + id;
  p.start_minute = start;
  p.status = status;
  p.scheduled_date = std::move(date);
  return p;
}

// One notification as handed to the callback. The defaulted comparison lets a whole list of them
// be checked in one EXPECT_EQ, order included.
struct Sent {
  std::string summary;
  std::string body;
  bool critical;
  bool operator==(const Sent&) const = default;
};

struct Recorder {
  std::vector<Sent> sent;
  // The callback keeps a pointer to this recorder, so the recorder must outlive it and stay where
  // it is.
  reminders::Notify notify() {
    return [this](const std::string& s, const std::string& b, bool c) { sent.push_back({s, b, c}); };
  }
};

// Leaves notifications_enabled at its default; the tests that expect a reminder from these
// settings rely on that default being on.
models::UserSettings english(std::int32_t lead = 15) {
  models::UserSettings s;
  s.language_code = models::Language::En;
  s.reminder_lead_minutes = lead;
  return s;
}

// The items sit on both sides of each limit, so a bound moved by one minute changes a result. An
// item in progress still counts as open, while done, cancelled, undated, unscheduled and other-day
// items stay out although their time would fit.
TEST(ReminderWindow, OpenItemsTodayWithinTheLead) {
  const std::int32_t nine = 9 * 60;
  const std::vector<PlannerItem> items{
      at("0915", nine + 15),
      at("0916", nine + 16),
      at("0859", nine - 1),
      at("0900", nine, PlannerItemStatus::InProgress),
      at("done", nine + 5, PlannerItemStatus::Done),
      at("cancelled", nine + 5, PlannerItemStatus::Cancelled),
      at("no-start", std::nullopt),
      at("tomorrow", nine + 5, PlannerItemStatus::Todo, "2025-03-22"),
      at("no-date", nine + 5, PlannerItemStatus::Todo, std::nullopt),
  };
  struct Case {
    std::int32_t now;
    std::int32_t lead;
    std::vector<std::string> ids;
  };
  // Both ends of the window are included. At 540 with a lead of 15 it runs to 555, so 09:15 is due
  // and 09:16 is not; a minute later 09:16 comes in and 09:00 has passed. A lead of -10 gives the
  // same result as 0: just the item starting at this very minute.
  const std::vector<Case> cases{
      {nine, 15, {"0915", "0900"}},
      {nine + 1, 15, {"0915", "0916"}},
      {nine, -10, {"0900"}},
      {nine, 0, {"0900"}},
      {nine - 1, 0, {"0859"}},
      {nine + 20, 15, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> ids;
    for (const auto& due : reminders::due_reminders(items, kToday, c.now, c.lead, {})) ids.push_back(due.id);
    // The comparison is order-sensitive: ids come back in the order of the input, with 0915 ahead
    // of 0900, not sorted by start time.
    EXPECT_EQ(ids, c.ids) << "now " << c.now << " lead " << c.lead;
  }
}

TEST(ReminderWindow, TimeTexts) {
  // Values from 1440 up stay at 24:00: 1500 would otherwise read 25:00.
  const std::vector<std::pair<std::int32_t, std::string>> cases{
      {0, "00:00"}, {5, "00:05"}, {9 * 60 + 15, "09:15"}, {23 * 60 + 59, "23:59"}, {1440, "24:00"}, {1500, "24:00"}};
  for (const auto& [minute, text] : cases) EXPECT_EQ(reminders::time_text(minute), text);
  EXPECT_EQ(reminders::summary_text(555, true), "Telvo Reminder · 09:15");
  EXPECT_EQ(reminders::summary_text(1440, false), "یادآور تلوو · 24:00");
}

TEST(ReminderCheck, EachItemIsRemindedOnceAsCritical) {
  std::vector<PlannerItem> items{at("a", 9 * 60 + 15), at("b", 9 * 60 + 16)};
  std::vector<std::string> notified;
  Recorder rec;
  reminders::check_reminders(items, english(), kToday, 9 * 60, notified, rec.notify());
  EXPECT_EQ(rec.sent, (std::vector<Sent>{{"Telvo Reminder · 09:15", "title a", true}}));
  // Item a is now 14 minutes ahead and still inside the window; its id in the notified list is
  // what keeps it from being sent twice.
  reminders::check_reminders(items, english(), kToday, 9 * 60 + 1, notified, rec.notify());
  // Asserted rather than expected, because the next line indexes the second element.
  ASSERT_EQ(rec.sent.size(), 2u);
  EXPECT_EQ(rec.sent[1], (Sent{"Telvo Reminder · 09:16", "title b", true}));

  // Moved later the same day: still not reminded again.
  items[0].start_minute = 9 * 60 + 10;
  // Item a now starts at 550, eight minutes ahead, so the window alone would let it through. The
  // memory goes by id, not by start time.
  reminders::check_reminders(items, english(), kToday, 9 * 60 + 2, notified, rec.notify());
  EXPECT_EQ(rec.sent.size(), 2u);
  EXPECT_EQ(notified, (std::vector<std::string>{"a", "b"}));
}

TEST(ReminderCheck, SwitchedOffSendsAndRemembersNothingUntilSwitchedOn) {
  const std::vector<PlannerItem> items{at("a", 9 * 60 + 5)};
  auto settings = english();
  settings.notifications_enabled = false;
  std::vector<std::string> notified;
  Recorder rec;
  reminders::check_reminders(items, settings, kToday, 9 * 60, notified, rec.notify());
  EXPECT_TRUE(rec.sent.empty());
  // If the id were remembered while reminders are off, the check after switching them on would
  // skip the item, though it is still four minutes ahead.
  EXPECT_TRUE(notified.empty());
  settings.notifications_enabled = true;
  settings.language_code = models::Language::Fa;
  reminders::check_reminders(items, settings, kToday, 9 * 60 + 1, notified, rec.notify());
  EXPECT_EQ(rec.sent, (std::vector<Sent>{{"یادآور تلوو · 09:05", "title a", true}}));
}

// The callback copies the list in the middle of the send, which shows the order of the two steps;
// looking at it afterwards could not tell them apart.
TEST(ReminderCheck, TheIdIsRememberedBeforeTheSend) {
  const std::vector<PlannerItem> items{at("a", 600)};
  std::vector<std::string> notified;
  std::vector<std::string> seen_at_send;
  reminders::check_reminders(items, english(), kToday, 600, notified,
                             [&](const std::string&, const std::string&, bool) { seen_at_send = notified; });
  EXPECT_EQ(seen_at_send, std::vector<std::string>{"a"});
}

// Records what the pump asks of the view, in order.
struct RecordingView : tray_pump::CommandTarget {
  bool is_english = true;
  std::vector<std::string> calls;
  bool english() const override { return is_english; }
  void show_week_page() override { calls.push_back("page:Week"); }
  void show_assistant_page() override { calls.push_back("page:Assistant"); }
  void activate_application() override { calls.push_back("activate"); }
  void show_toast(std::string text) override { calls.push_back("toast:" + text); }
  void sync_now() override { calls.push_back("sync"); }
  void quit_application() override { calls.push_back("quit"); }
  void notify() override { calls.push_back("notify"); }
};

TEST(TrayCommandPump, EachCommandsEffect) {
  using tray::TrayCommand;
  const std::vector<std::pair<TrayCommand, std::vector<std::string>>> cases{
      {TrayCommand::Activate, {"page:Week", "activate", "notify"}},
      {TrayCommand::Open, {"page:Week", "activate", "notify"}},
      {TrayCommand::QuickCapture, {"page:Week", "activate", "toast:Quick Capture ready"}},
      {TrayCommand::Assistant, {"page:Assistant", "activate", "notify"}},
      {TrayCommand::SyncNow, {"sync"}},
      {TrayCommand::Quit, {"quit"}},
  };
  // A fresh view for each command keeps the calls of one from showing up in the next.
  for (const auto& [command, calls] : cases) {
    RecordingView view;
    tray_pump::apply_commands({command}, view);
    EXPECT_EQ(view.calls, calls) << static_cast<int>(command);
  }
  RecordingView persian;
  persian.is_english = false;
  tray_pump::apply_commands({TrayCommand::QuickCapture}, persian);
  EXPECT_EQ(persian.calls.back(), "toast:نوار ثبت سریع آماده است");
}

TEST(TrayCommandPump, ABatchIsAppliedInOrderInOneUpdate) {
  using tray::TrayCommand;
  auto [sender, receiver] = tray::command_channel();
  std::mutex lock;
  int updates = 0;
  RecordingView view;
  // Returning true tells the pump that the view still exists; the counter shows how many times a
  // batch was handed over.
  auto update = [&](const std::vector<TrayCommand>& batch) {
    ++updates;
    tray_pump::apply_commands(batch, view);
    return true;
  };

  EXPECT_EQ(tray_pump::pump_once(lock, receiver, update), tray_pump::Step::Continue);
  EXPECT_EQ(updates, 0);  // nothing came: the view is not touched

  sender.send(TrayCommand::Open);
  sender.send(TrayCommand::SyncNow);
  sender.send(TrayCommand::Assistant);
  sender.send(TrayCommand::Quit);
  sender.send(TrayCommand::Activate);
  EXPECT_EQ(tray_pump::pump_once(lock, receiver, update), tray_pump::Step::Continue);
  EXPECT_EQ(updates, 1);
  // The commands after Quit still run: it is recorded as one more call and does not cut the batch
  // short.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"page:Week", "activate", "notify", "sync", "page:Assistant",
                                                  "activate", "notify", "quit", "page:Week", "activate", "notify"}));
}

TEST(TrayCommandPump, EndsAtTheFirstBatchAfterTheViewIsGoneAndTreatsAClosedChannelAsEmpty) {
  auto channel = tray::command_channel();
  std::mutex lock;
  // Returning false stands for a view that no longer exists.
  auto gone = [](const std::vector<tray::TrayCommand>&) { return false; };
  // With nothing queued the pump does not ask for the view, so it cannot notice yet that it is
  // gone and carries on.
  EXPECT_EQ(tray_pump::pump_once(lock, channel.second, gone), tray_pump::Step::Continue);
  channel.first.send(tray::TrayCommand::Open);
  EXPECT_EQ(tray_pump::pump_once(lock, channel.second, gone), tray_pump::Step::End);

  { tray::CommandSender dropped = std::move(channel.first); }
  // The sender was moved into the inner scope and destroyed there, so this drains a channel nobody
  // can send to; the result is an empty batch, not an error.
  EXPECT_TRUE(tray_pump::drain(lock, channel.second).empty());
}

}  // namespace
}  // namespace telvo
