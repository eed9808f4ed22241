// Quick capture, the overload warning, the busy-day cycle and the wrap-up load.

#include <gtest/gtest.h>

#include <tuple>

#include <telvo/calendar.hpp>
#include <telvo/quick_capture.hpp>
#include <telvo/store/busy_days.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/wrap_ups.hpp>
#include <telvo/util.hpp>

#include "job_helpers.hpp"
#include "ui/jobs/busy_days.hpp"
#include "ui/jobs/quick_capture.hpp"
#include "view_fixture.hpp"

namespace {

using namespace telvo;
using namespace telvo::testing;
using models::PlannerItemStatus;

class Jobs : public ViewFixture {};

TEST_F(Jobs, QuickCaptureStoresTheLineAndConfirms) {
  struct Case {
    bool english;
    std::string line;
    std::string toast_prefix;
    std::string title;
  };
  // The Persian line is the field's own example: an hour alone after ساعت.
  for (const Case& c : {Case{true, "  Design review tomorrow 16:00 2h urgent ", "Added \"", "Design review"},
                        Case{false, "جلسه طراحی فردا ساعت ۱۶ ۲ ساعت مهم!", "«", "جلسه طراحی"}}) {
    SCOPED_TRACE(c.line);
    set_settings(c.english);
    add_item("already there", "2026-05-13");
    open();
    // The line goes through the parser here first, and the assertions pin what it yields, so that
    // a later mismatch points to the view. With today on 13 May, tomorrow is the 14th, 16:00 is
    // minute 960, 2h is 120 minutes and the word for urgent sets the priority flag.
    const auto draft = quick_capture::parse_quick_capture(std::string(c.line), "2026-05-13", 45, "2026-05-13");
    ASSERT_EQ(draft.date, "2026-05-14");
    ASSERT_EQ(draft.title, c.title);
    ASSERT_EQ(draft.start_minute, 16 * 60);
    ASSERT_EQ(draft.duration_minutes, 120);
    ASSERT_TRUE(draft.is_priority);
    set_field_text(*h, state().quick_capture_input, c.line);
    press_enter(*h, state().quick_capture_input);

    EXPECT_EQ(field_text(*h, state().quick_capture_input), "");
    // The capture also selects the new item's day, so the user sees where it landed.
    EXPECT_EQ(state().selected_date, "2026-05-14");
    const models::PlannerItem* added = nullptr;
    for (const auto& item : state().items) {
      if (item.title == draft.title) added = &item;
    }
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->scheduled_date, draft.date);
    EXPECT_EQ(added->start_minute, draft.start_minute);
    EXPECT_EQ(added->duration_minutes, draft.duration_minutes);
    // The one priority flag sets two fields: the item is pinned, and its priority is 2 where an
    // ordinary capture gets 1.
    EXPECT_EQ(added->is_pinned, draft.is_priority);
    EXPECT_EQ(added->priority, draft.is_priority ? 2 : 1);
    EXPECT_EQ(added->sort_order, 1.0);  // one item before it
    EXPECT_FALSE(added->owner_id);
    EXPECT_EQ(h->text_of("toast"), jobs::quick_capture_toast(draft.title, c.english));
    EXPECT_EQ(h->text_of("toast").rfind(c.toast_prefix, 0), 0U);
    EXPECT_FALSE(state().syncing);  // signed out: no sync and no hint
    // The next language round uses the same database and expects exactly one earlier item, so this
    // round's rows have to go.
    db.exec("DELETE FROM planner_items");
  }
}

// The view reads back only the captured row and puts it where a full read of
// the store has it: pinned items first, then by start time.
TEST_F(Jobs, QuickCaptureShowsTheNewItemInItsPlace) {
  set_settings(true);
  for (const auto& [title, start, pinned] : {std::tuple{"pinned at 8", 480, true}, std::tuple{"pinned at 10", 600, true},
                                            std::tuple{"at 9", 540, false}, std::tuple{"at 11", 660, false}}) {
    models::PlannerItem it;
    it.id = util::new_id();
    it.title = title;
    it.scheduled_date = "2026-05-13";
    it.start_minute = start;
    it.is_pinned = pinned;
    add_item(it);
  }
  add_item("no time", "2026-05-13");
  open();
  // A second connection reads the store independently of the view, which gives the order that the
  // view's list has to match.
  auto raw = raw_connection();
  ASSERT_TRUE(raw);
  struct Case {
    std::string line;
    std::string title;
    std::size_t place;
  };
  // Places count from 0 and build on the earlier captures. The list starts as pinned 8, pinned 10,
  // 9, 11, no time. Standup is pinned at 9 and goes to 1; Lunch at 10:30 comes after the three
  // pinned items and "at 9", so 4; Someday has no time and goes last, at 7.
  for (const Case& c : {Case{"Standup 09:00 urgent", "Standup", 1}, Case{"Lunch 10:30", "Lunch", 4},
                        Case{"Someday", "Someday", 7}}) {
    SCOPED_TRACE(c.line);
    set_field_text(*h, state().quick_capture_input, c.line);
    press_enter(*h, state().quick_capture_input);
    const auto& items = state().items;
    ASSERT_GT(items.size(), c.place);
    EXPECT_EQ(items[c.place].title, c.title);
    auto full = store::list_planner_item_rows(*raw);
    ASSERT_TRUE(full);
    EXPECT_EQ(items, full->items);
    // The view keeps the row list beside the items, so adding to one without the other would put
    // them out of step.
    EXPECT_EQ(state().item_rows, full->rows);
  }
}

// A morning's plan typed on a Wednesday (the week starts on Saturday): the
// relative words count from today whatever day the last capture selected, the
// weekday names from the selected day, and the week shown follows the selected
// day into the next week and back.
TEST_F(Jobs, CapturesLandOnTheirDaysAndTheWeekFollows) {
  set_settings(false);
  open();
  struct Step {
    std::string line;
    std::string title;
    std::string date;
    std::string week_start;
  };
  // The order of the steps matters, since each leaves its day selected for the next. After Friday
  // the 15th, "sunday" means the 17th and the week moves to the one starting on the 16th. The last
  // line says the day after tomorrow, counted from today, the 13th, so it gives the 15th and
  // brings the earlier week back.
  const std::vector<Step> steps = {
      {"جلسه تیم فردا ساعت ۱۰", "جلسه تیم", "2026-05-14", "2026-05-09"},
      {"خرید نان امروز", "خرید نان", "2026-05-13", "2026-05-09"},
      {"Team sync tomorrow 10:00", "Team sync", "2026-05-14", "2026-05-09"},
      {"اتاق ۴۰۴ جمعه", "اتاق ۴۰۴", "2026-05-15", "2026-05-09"},
      {"gym sunday", "gym", "2026-05-17", "2026-05-16"},
      {"دندانپزشک پس فردا", "دندانپزشک", "2026-05-15", "2026-05-09"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    set_field_text(*h, state().quick_capture_input, step.line);
    press_enter(*h, state().quick_capture_input);
    const models::PlannerItem* added = nullptr;
    for (const auto& item : state().items) {
      if (item.title == step.title) added = &item;
    }
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->scheduled_date, step.date);
    EXPECT_EQ(state().selected_date, step.date);
    // The shown week is worked out from the anchor date, so a capture has to move the anchor along
    // with the selected day.
    EXPECT_EQ(calendar::week_start_iso(state().anchor_date, state().settings.week_start_day), step.week_start);
    EXPECT_TRUE(h->exists("week-day-pill-" + step.date));  // the strip shows the selected day
  }
  EXPECT_EQ(state().today, "2026-05-13");
}

TEST_F(Jobs, QuickCaptureOfBlanksDoesNothing) {
  set_settings(true);
  open();
  // White space, and characters that draw nothing (zero-width, direction marks).
  for (const std::string line : {" \u00a0\t ", " \u200c\u200f \u2066"}) {
    set_field_text(*h, state().quick_capture_input, line);
    press_enter(*h, state().quick_capture_input);
    // The field is cleared only after a capture, so text that counts as blank stays just as it was
    // typed.
    EXPECT_EQ(field_text(*h, state().quick_capture_input), line);
    EXPECT_FALSE(h->exists("toast"));
    EXPECT_TRUE(state().items.empty());
  }
}

TEST_F(Jobs, FailedCaptureKeepsTheLineAndSaysSo) {
  for (bool english : {true, false}) {
    SCOPED_TRACE(english);
    set_settings(english);
    // Makes the store refuse new items while it can still be read, so the view opens as usual and
    // the capture fails at the write.
    db.exec("CREATE TRIGGER refuse BEFORE INSERT ON planner_items BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    open();
    set_field_text(*h, state().quick_capture_input, "Call mom");
    press_enter(*h, state().quick_capture_input);
    // Keeping the line lets the user try again without retyping, and the selected day stays put
    // because no item landed on another one.
    EXPECT_EQ(field_text(*h, state().quick_capture_input), "Call mom");
    EXPECT_EQ(state().selected_date, "2026-05-13");
    EXPECT_TRUE(state().items.empty());
    const std::string toast = h->text_of("toast");
    EXPECT_EQ(toast.rfind(english ? "Couldn't save: " : "ذخیره نشد: ", 0), 0U) << toast;
    EXPECT_NE(toast.find("disk is full"), std::string::npos) << toast;
    // The database outlives the view, so the trigger has to go before the next round creates one
    // of the same name.
    db.exec("DROP TRIGGER refuse");
  }
}

TEST_F(Jobs, FailedCaptureStartsNoSync) {
  set_settings(true);
  // Written before the view opens, which reads the session at start-up; signed out, no sync would
  // start and the test would prove nothing.
  write_session_file(session_file_of(db.dir()), "a", "r", "user-1");
  db.exec("CREATE TRIGGER refuse BEFORE INSERT ON planner_items BEGIN SELECT RAISE(ABORT, 'no'); END");
  open();
  ASSERT_TRUE(state().session);
  state().syncing = false;  // the start-up sync is not under test here
  set_field_text(*h, state().quick_capture_input, "Call mom");
  press_enter(*h, state().quick_capture_input);
  // The flag was cleared by hand above, so finding it set here would mean that the failed capture
  // had asked for a sync.
  EXPECT_FALSE(state().syncing);
}

TEST(OverloadWarning, PlannedAgainstCapacity) {
  auto item = [](std::int32_t minutes, PlannerItemStatus status = PlannerItemStatus::Todo) {
    models::PlannerItem i;
    i.scheduled_date = "2026-05-13";
    i.duration_minutes = minutes;
    i.status = status;
    return i;
  };
  models::UserSettings en;
  en.language_code = models::Language::En;
  en.default_daily_capacity_m = 240;
  // A busy-day entry replaces the default capacity for its date. With 0 minutes available, a
  // single item of 5 minutes is already too much.
  models::BusyDay off;
  off.date = "2026-05-13";
  off.available_minutes = 0;
  struct Case {
    std::string name;
    std::vector<models::PlannerItem> items;
    std::vector<models::BusyDay> busy;
    bool notifications = true;
    bool overload = true;
    bool warns;
  };
  // The limit itself is allowed: 200 + 40 = 240 gives no warning, 200 + 41 = 241 does. In the
  // third case the finished 200 and the open 41 make 241 while the cancelled 300 is left out. The
  // last two cases plan 500 minutes but have one of the two settings off, and either one is enough
  // to silence the warning.
  const std::vector<Case> cases{
      {"equal to capacity", {item(200), item(40)}, {}, true, true, false},
      {"one minute over", {item(200), item(41)}, {}, true, true, true},
      {"done counts, cancelled does not", {item(200, PlannerItemStatus::Done), item(300, PlannerItemStatus::Cancelled), item(41)}, {}, true, true, true},
      {"off day with one item", {item(5)}, {off}, true, true, true},
      {"notifications off", {item(500)}, {}, false, true, false},
      {"overload warnings off", {item(500)}, {}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    models::UserSettings s = en;
    s.notifications_enabled = c.notifications;
    s.overload_warning_enabled = c.overload;
    EXPECT_EQ(jobs::overload_warning(c.items, c.busy, s, "2026-05-13").has_value(), c.warns);
  }
  const auto notice = jobs::overload_warning({item(200), item(41)}, {}, en, "2026-05-13");
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->summary, "Capacity Overload Warning");
  EXPECT_EQ(notice->body, "2026-05-13: 241m planned against 240m daily capacity.");
  models::UserSettings fa = en;
  fa.language_code = models::Language::Fa;
  // The setting asks for Persian numerals, yet the expected body keeps ASCII digits for both the
  // date and the minutes.
  fa.numeral_system = models::NumeralSystem::Persian;
  const auto persian = jobs::overload_warning({item(241)}, {}, fa, "2026-05-13");
  ASSERT_TRUE(persian);
  EXPECT_EQ(persian->summary, "هشدار شلوغی برنامه");
  EXPECT_EQ(persian->body, "روز 2026-05-13: 241 دقیقه برنامه\u200cریزی شده (ظرفیت: 240 دقیقه).");
}

TEST_F(Jobs, BusyDayCycleThroughLevels) {
  for (bool english : {true, false}) {
    SCOPED_TRACE(english);
    set_settings(english);
    open();
    struct Step {
      models::BusyDayLevel level;
      std::int32_t minutes;
      std::string label;
    };
    // The cycle starts from a date without an entry. Each step lowers the minutes, 120, then 60,
    // then 0, and the label is stored in the language in use at that moment.
    const std::vector<Step> steps =
        english ? std::vector<Step>{{models::BusyDayLevel::Reduced, 120, "Reduced"},
                                    {models::BusyDayLevel::Busy, 60, "Busy day"},
                                    {models::BusyDayLevel::Unavailable, 0, "Off / Unavailable"}}
                : std::vector<Step>{{models::BusyDayLevel::Reduced, 120, "نیمه\u200cشلوغ"},
                                    {models::BusyDayLevel::Busy, 60, "روز شلوغ"},
                                    {models::BusyDayLevel::Unavailable, 0, "آف / غیرفعال"}};
    // Remembers the id from the first step, so later steps can show that the date's row is updated
    // and not replaced by a new one.
    std::string first_id;
    for (const Step& step : steps) {
      update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.cycle_busy_level("2026-05-15", cx); });
      ASSERT_EQ(state().busy_days.size(), 1U);
      const models::BusyDay& day = state().busy_days.front();
      EXPECT_EQ(day.level, step.level);
      EXPECT_EQ(day.available_minutes, step.minutes);
      EXPECT_EQ(day.label, step.label);
      if (first_id.empty()) first_id = day.id;
      EXPECT_EQ(day.id, first_id);  // the date's row keeps its id
    }
    // The step after Unavailable removes the entry instead of storing a Normal one. That also
    // leaves the table empty for the second language, so no cleanup is needed.
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.cycle_busy_level("2026-05-15", cx); });
    EXPECT_TRUE(state().busy_days.empty());
    EXPECT_FALSE(h->exists("toast"));
  }
}

TEST(BusyDayCycle, NormalGoesToReduced) {
  models::BusyDay normal;
  normal.date = "2026-05-15";
  normal.level = models::BusyDayLevel::Normal;
  // A stored Normal entry joins the cycle at the same point as a date with no entry: the next
  // level is Reduced, with 120 minutes.
  const auto next = jobs::next_busy_day({normal}, "2026-05-15", true, "new");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->level, models::BusyDayLevel::Reduced);
  EXPECT_EQ(next->available_minutes, 120);
  EXPECT_EQ(next->id, "new");
  EXPECT_EQ(next->version, 1);
}

class WrapUpLoad : public ViewFixture {
 protected:
  void store_wrap_up(const std::string& start, std::optional<std::int32_t> mood, std::optional<std::string> wins,
                     models::WrapUpPeriod period = models::WrapUpPeriod::Week) {
    models::WrapUp w;
    // The suffix keeps a weekly and a monthly wrap-up that start on the same day apart, so storing
    // one does not collide with the other.
    w.id = start + (period == models::WrapUpPeriod::Week ? "-w" : "-m");
    w.period_type = period;
    w.period_start_date = start;
    // The end date is not the real end of the period. The tests still find these rows, so loading
    // goes by the period's type and start.
    w.period_end_date = start;
    w.mood_score = mood;
    w.wins_note = std::move(wins);
    w.blockers_note = "slow reviews";
    ASSERT_TRUE(store::upsert_wrap_up(db.conn(), w, true));
  }
  std::string wins() { return field_text(*h, state().wrapup_wins_input); }
};

TEST_F(WrapUpLoad, ConstructorLoadsThisWeeksWrapUp) {
  set_settings(true);
  // 2026-05-13 is a Wednesday; with the week starting on Saturday the week began on 2026-05-09.
  store_wrap_up("2026-05-09", std::nullopt, "shipped");
  open();
  EXPECT_EQ(state().wrapup_mood, 4);  // no stored mood
  EXPECT_EQ(wins(), "shipped");
  EXPECT_EQ(field_text(*h, state().wrapup_blockers_input), "slow reviews");
  EXPECT_EQ(field_text(*h, state().wrapup_next_input), "");
}

TEST_F(WrapUpLoad, FridayAnchorTakesTheSaturdayWeek) {
  set_settings(false);
  // Has to be set before open(), because the wrap-up is loaded while the view is being built.
  // Friday the 15th is the last day of the week that began on Saturday the 9th, so it must not
  // open a new week.
  now.today = "2026-05-15";  // a Friday
  store_wrap_up("2026-05-09", 5, "friday's week");
  open();
  EXPECT_EQ(state().wrapup_mood, 5);
  EXPECT_EQ(wins(), "friday's week");
}

TEST_F(WrapUpLoad, AWeekWithoutWrapUpEmptiesTheForm) {
  set_settings(true);
  store_wrap_up("2026-05-09", 2, "last week");
  // Starts on the very day the next week starts, but covers a month. A lookup that ignored the
  // period type would load it into the weekly form below.
  store_wrap_up("2026-05-16", 3, "only monthly", models::WrapUpPeriod::Month);
  open();
  ASSERT_EQ(wins(), "last week");
  // Monday 18 May belongs to the week starting on the 16th, which has no weekly wrap-up; the
  // navigation click then loads that week.
  update([](TelvoAppView& v, TelvoAppView::Cx&) { v.anchor_date = "2026-05-18"; });
  ASSERT_TRUE(h->click("nav-WrapUps"));
  EXPECT_EQ(state().page, AppPage::WrapUps);
  // The earlier text has to go, or saving the form could store last week's notes under this week.
  // The mood returns to 4, the value used when none is stored.
  EXPECT_EQ(wins(), "");
  EXPECT_EQ(field_text(*h, state().wrapup_blockers_input), "");
  EXPECT_EQ(state().wrapup_mood, 4);
  // Back on a week with one, the navigation fills the form again.
  update([](TelvoAppView& v, TelvoAppView::Cx&) { v.anchor_date = "2026-05-13"; });
  // The wrap-up page is already open at this point, so choosing it again has to reload the form
  // and not count as a move to the same page.
  ASSERT_TRUE(h->click("nav-WrapUps"));
  EXPECT_EQ(wins(), "last week");
  EXPECT_EQ(state().wrapup_mood, 2);
}

}  // namespace
