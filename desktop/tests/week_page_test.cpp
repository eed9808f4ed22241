// The week page: its data as plain functions, then the page in both languages
// driven by element id (sections, celebration, pills, free slots, preview,
// listeners). Today is Wednesday 2026-05-13; the week starts on Saturday 05-09.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <telvo/store/busy_days.hpp>
#include <telvo/store/daily_blocks.hpp>
#include <telvo/store/goals.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/subtasks.hpp>
#include <telvo/util.hpp>

#include "ui/pages/week_data.hpp"
#include "ui/widgets.hpp"
#include "view_fixture.hpp"

namespace telvo {
namespace {

using models::PlannerItemStatus;
using testing::ViewFixture;

// Makes an item in memory without storing it. The title repeats the id, and a date of nullopt
// means an undated item.
models::PlannerItem item(std::string id, std::optional<std::string> date, PlannerItemStatus status,
                         std::int32_t duration, bool pinned = false) {
  models::PlannerItem i;
  i.id = std::move(id);
  i.title = i.id;
  i.scheduled_date = std::move(date);
  i.status = status;
  i.duration_minutes = duration;
  i.is_pinned = pinned;
  return i;
}

// The weekdays are ISO numbers, Monday 1 to Sunday 7. The default lists all seven, so a block made
// without them applies whichever day is selected.
models::DailyTimeBlock block(std::string id, std::string title, std::int32_t start, std::int32_t end, bool fixed,
                             std::vector<std::uint8_t> weekdays = {1, 2, 3, 4, 5, 6, 7}) {
  models::DailyTimeBlock b;
  b.id = std::move(id);
  b.title = std::move(title);
  b.start_minute = start;
  b.end_minute = end;
  b.is_fixed = fixed;
  b.weekdays = std::move(weekdays);
  b.color_token = fixed ? "mango" : "violet";
  return b;
}

// Pinning and status are separate arguments because a goal needs both, pinned and Active, to show
// up in the week's data.
models::Goal goal(std::string id, std::string title, bool pinned, models::GoalStatus status) {
  models::Goal g;
  g.id = std::move(id);
  g.title = std::move(title);
  g.is_pinned_to_week = pinned;
  g.status = status;
  return g;
}

// ---- page data ----

struct DataCase : ::testing::Test {
  // These fields are the inputs of compute(). A test changes them and calls compute() again, so a
  // result taken earlier does not show the change.
  models::UserSettings settings;
  std::vector<models::PlannerItem> items;
  std::vector<models::BusyDay> busy;
  std::vector<models::DailyTimeBlock> blocks;
  std::vector<models::Goal> goals;
  std::string quick;

  // Runs the page computation with today and the anchor fixed on 2026-05-13; only the selected day
  // can vary. The progress of today is passed in as a constant, so these tests do not derive it
  // from the items.
  week_page::WeekPageData compute(std::string selected = "2026-05-13") {
    return week_page::compute_week_page({.settings = settings,
                                         .today = "2026-05-13",
                                         .anchor_date = "2026-05-13",
                                         .selected_date = selected,
                                         .items = items,
                                         .busy_days = busy,
                                         .daily_blocks = blocks,
                                         .goals = goals,
                                         .quick_capture_text = quick,
                                         .today_progress = {false, 0}});
  }
};

TEST_F(DataCase, SelectedDayFiltersAndSums) {
  // Only a and b remain for the 13th: c is cancelled, d belongs to the next day and e has no date.
  // Their 30 and 60 minutes give the planned 90, so a done item still takes up time here.
  items = {item("a", "2026-05-13", PlannerItemStatus::Todo, 30), item("b", "2026-05-13", PlannerItemStatus::Done, 60),
           item("c", "2026-05-13", PlannerItemStatus::Cancelled, 90), item("d", "2026-05-14", PlannerItemStatus::Todo, 45),
           item("e", std::nullopt, PlannerItemStatus::Todo, 15)};
  auto d = compute();
  ASSERT_EQ(d.selected_items.size(), 2U);
  EXPECT_EQ(d.selected_items[0].id, "a");
  EXPECT_EQ(d.selected_items[1].id, "b");
  EXPECT_EQ(d.selected_planned_minutes, 90);
  EXPECT_EQ(d.day_plan.free_minutes, 840 - 90);  // no blocks: the whole 14 h window

  // Hiding completed tasks takes b out of the sums as well as out of the list: planned time drops
  // from 90 to 30, and free time rises from 750 to 810.
  settings.show_completed_tasks = false;
  d = compute();
  ASSERT_EQ(d.selected_items.size(), 1U);
  EXPECT_EQ(d.selected_planned_minutes, 30);
  EXPECT_EQ(d.day_plan.free_minutes, 840 - 30);
}

TEST_F(DataCase, WeekTotalsLoadAndCompletion) {
  // With no items there is nothing to divide by, and completion has to come out as 0 rather than
  // as the result of 0/0.
  EXPECT_EQ(compute().week_completion, 0.0F);
  EXPECT_EQ(compute().week_load, 0.0F);
  ASSERT_EQ(compute().week_days.size(), 7U);
  EXPECT_EQ(compute().week_days.front().iso_date, "2026-05-09");

  // a and b fall in the week of 9 to 15 May, c does not. One of two done gives 0.5; the load is
  // 240 + 480 = 720 minutes of 7 * 240 = 1680, about 0.43, with the done item included.
  items = {item("a", "2026-05-09", PlannerItemStatus::Done, 240), item("b", "2026-05-10", PlannerItemStatus::Todo, 480),
           item("c", "2026-05-20", PlannerItemStatus::Todo, 60)};
  auto d = compute();
  EXPECT_EQ(d.week_plan.total_items, 2U);
  EXPECT_EQ(d.week_plan.total_done, 1U);
  EXPECT_FLOAT_EQ(d.week_completion, 0.5F);
  EXPECT_FLOAT_EQ(d.week_load, 720.0F / (7 * 240.0F));
}

TEST_F(DataCase, OpenDueCountsPinnedAndPastItems) {
  // The three that count are "past", "later-pinned" and "undated-pinned": a pin counts with a far
  // date or none at all. Being done outweighs the pin, and the unpinned items that are undated or
  // due on the 20th are left out.
  items = {item("past", "2026-05-01", PlannerItemStatus::Todo, 30),
           item("later-pinned", "2026-06-20", PlannerItemStatus::InProgress, 30, true),
           item("undated-pinned", std::nullopt, PlannerItemStatus::Todo, 30, true),
           item("undated", std::nullopt, PlannerItemStatus::Todo, 30),
           item("done-pinned", "2026-05-13", PlannerItemStatus::Done, 30, true),
           item("later", "2026-05-20", PlannerItemStatus::Todo, 30)};
  EXPECT_EQ(compute().week_plan.open_due_count, 3U);
}

TEST_F(DataCase, DraftAndPinnedGoals) {
  EXPECT_FALSE(compute().draft);
  quick = "   ";  // blanks still give a preview
  ASSERT_TRUE(compute().draft);
  // Text without any details falls back to 45 minutes and the 13th, which is both today and the
  // selected day in this call.
  EXPECT_EQ(compute().draft->date, "2026-05-13");
  EXPECT_EQ(compute().draft->duration_minutes, 45);

  // Only g1 passes both conditions: g2 is completed, g3 is not pinned and g4 is paused.
  goals = {goal("g1", "Run", true, models::GoalStatus::Active), goal("g2", "Read", true, models::GoalStatus::Completed),
           goal("g3", "Swim", false, models::GoalStatus::Active), goal("g4", "Code", true, models::GoalStatus::Paused)};
  auto d = compute();
  ASSERT_EQ(d.pinned_goals.size(), 1U);
  EXPECT_EQ(d.pinned_goals[0].id, "g1");
}

TEST(WeekDates, ShiftKeepsWeekdayAcrossMonthAndYearEnds) {
  EXPECT_EQ(week_page::shift_date_or_today("2026-01-01", -7, "2026-05-13"), "2025-12-25");
  // 2024 is a leap year: seven days before 3 March is 25 February, where a 28-day February would
  // give the 24th.
  EXPECT_EQ(week_page::shift_date_or_today("2024-03-03", -7, "2026-05-13"), "2024-02-25");
  EXPECT_EQ(week_page::shift_date_or_today("2026-03-09", 7, "2026-05-13"), "2026-03-16");
  // A date that cannot be parsed is replaced by the third argument, and the shift is still applied
  // to it: 13 + 7 = 20 May.
  EXPECT_EQ(week_page::shift_date_or_today("not a date", 7, "2026-05-13"), "2026-05-20");
  // Minute 1440 prints as 24:00 instead of wrapping to 00:00, and a negative minute is raised to
  // 00:00. 570 is 9 * 60 + 30; with false as the second argument the digits are Persian.
  EXPECT_EQ(week_page::start_time_text(1440, true), "24:00");
  EXPECT_EQ(week_page::start_time_text(-5, true), "00:00");
  EXPECT_EQ(week_page::start_time_text(570, false), "۰۹:۳۰");
}

// ---- the page ----

class WeekPageTest : public ViewFixture {
 protected:
  // A window tall enough to hold the whole page, so that every row can be clicked.
  void open_tall() {
    // open() has to come first, since it makes the harness whose window is resized here; settling
    // afterwards lets the page take up the new size before a test clicks.
    open();
    h->window().set_viewport(1280, 2600);
    h->settle();
  }
  // Writes straight to the database, so call it before open_tall() or follow it with reload(). A
  // failed ASSERT in a helper like this one records the failure but returns from the helper only,
  // not from the test.
  void add_block(const models::DailyTimeBlock& b) { ASSERT_TRUE(store::upsert_daily_block(db.conn(), b, true)); }
  void add_goal(const models::Goal& g) { ASSERT_TRUE(store::upsert_goal(db.conn(), g, true)); }
  void add_busy(std::string date) {
    models::BusyDay b;
    b.id = util::new_id();
    b.date = std::move(date);
    // Normal level with 600 minutes is deliberately not a "Busy" level: the pill must be tinted
    // because the row exists.
    b.level = models::BusyDayLevel::Normal;
    b.available_minutes = 600;
    ASSERT_TRUE(store::upsert_busy_day(db.conn(), b, true));
  }
  // Builds the expected colours apart from the page. Mode and accent are fixed to Light and Coral
  // and must agree with the stored settings; a test using another style has to pass it in.
  theme::ThemePalette palette(models::ThemeStyle style = models::ThemeStyle::Playful) {
    return theme::ThemePalette::build(models::ThemeMode::Light, style, models::AccentPreset::Coral,
                                      theme::WindowAppearance::Light);
  }
  // An element without a background compares as a default Rgba, so a missing fill is reported as a
  // colour mismatch rather than ending the test with an exception.
  engine::Rgba bg(std::string_view id) { return h->get(id).box.background.value_or(engine::Rgba{}); }
  engine::Rgba border(std::string_view id) { return h->get(id).box.border_color; }
  engine::Rgba text_color(std::string_view id) { return h->get(id).text_style.color; }
};

TEST_F(WeekPageTest, EmptyWeekInBothLanguages) {
  for (bool english : {false, true}) {
    set_settings(english);
    open_tall();
    EXPECT_FALSE(h->exists("week-celebration"));
    EXPECT_FALSE(h->exists("goals-now-card"));
    EXPECT_FALSE(h->exists("quick-capture-preview"));
    EXPECT_EQ(h->text_of("week-summary-done-count"), english ? "0 of 0" : "\u200f۰ از ۰");
    EXPECT_EQ(h->text_of("week-summary-due-count"), english ? "0" : "۰");
    EXPECT_TRUE(h->exists("day-card-empty"));
    // text_of() joins the texts inside an element without a separator, which is why the heading
    // and the hint run together in the expected string. The block texts further down are joined
    // the same way.
    EXPECT_EQ(h->text_of("day-card-empty"),
              english ? "This day is completely freeUse Quick Capture or click + Add to Day above"
                      : "این روز کاملاً آزاد استاز نوار ثبت سریع یا دکمه بالا کار جدید اضافه کنید");
    EXPECT_TRUE(h->exists("day-card-today"));
    // No blocks: one free slot over the whole window, 14 h free for goals.
    EXPECT_EQ(h->text_of("week-free-480-1320"), english ? "Free 08:00\u201322:00" : "\u200fآزاد ۰۸:۰۰\u2013۲۲:۰۰");
    EXPECT_EQ(h->text_of("week-hours-free"), english ? "14h free for goals" : "\u200f۱۴ ساعت آزاد برای اهداف");
    EXPECT_EQ(h->text_of("week-day-load-2026-05-13"), english ? "free" : "آزاد");
    EXPECT_EQ(h->missing_lookups(), 0);
    // The next pass opens a new window on the same database in the other language. The view handle
    // is dropped before the harness, so it does not outlive it.
    view = {};
    h.reset();
  }
}

TEST_F(WeekPageTest, CelebrationCountsTodayWhateverDayIsSelected) {
  set_settings(false);
  add_item("one", "2026-05-13", PlannerItemStatus::Done);
  add_item("two", "2026-05-13", PlannerItemStatus::Done);
  // A cancelled item neither prevents the celebration nor adds to its number: the subline speaks
  // of 2 tasks, not 3.
  add_item("gone", "2026-05-13", PlannerItemStatus::Cancelled);
  add_item("tomorrow", "2026-05-14", PlannerItemStatus::Todo);
  open_tall();
  // The selected day now has an open item and nothing done. The celebration still shows, because
  // it is worked out from today's items and not from the selected day's.
  ASSERT_TRUE(h->click("week-day-pill-2026-05-14"));
  EXPECT_EQ(state().selected_date, "2026-05-14");
  ASSERT_TRUE(h->exists("week-celebration"));
  EXPECT_EQ(h->get("week-celebration-mascot").asset, "icons/zupo-celebrate.png");
  EXPECT_EQ(h->text_of("week-celebration-headline"), "\u200fهمه\u200cچیز مرتبه! ۱۰۰٪ کار\u200cهای امروزت انجام شد");
  EXPECT_EQ(h->text_of("week-celebration-subline"),
            "\u200fزوپو برات هورا می\u200cکشه — هر ۲ کار امروز با موفقیت تیک خوردند.");
  EXPECT_EQ(bg("week-celebration"), widgets::color(palette().mint.background));
}

TEST_F(WeekPageTest, EnglishSummaryWithPersianDigits) {
  set_settings(true, models::ThemeStyle::Classic);
  // The digits are a setting of their own, separate from the language, so an English page can show
  // Persian numbers.
  edit_settings([](models::UserSettings& s) { s.numeral_system = models::NumeralSystem::Persian; });
  add_item("a", "2026-05-13", PlannerItemStatus::Done, std::nullopt, 90);
  add_item("b", "2026-05-14", PlannerItemStatus::Todo, std::nullopt, 60);
  open_tall();
  // This count keeps Latin digits in English, while the planned time and the celebration subline
  // follow the numeral setting.
  EXPECT_EQ(h->text_of("week-summary-done-count"), "1 of 2");
  // 90 + 60 = 150 minutes is 2h 30m, done item included; the capacity is 7 * 240 = 1680 minutes,
  // or 28h.
  EXPECT_EQ(h->text_of("week-summary-planned"), "۲h ۳۰m / ۲۸h");
  EXPECT_TRUE(h->exists("week-celebration"));
  EXPECT_EQ(h->text_of("week-celebration-subline"),
            "Zupo is cheering for you — all ۱ tasks scheduled for today are done.");
  // Classic: plain summary cards; the celebration keeps its mint tint.
  EXPECT_EQ(bg("week-summary-time"), widgets::color(palette(models::ThemeStyle::Classic).surface));
  EXPECT_EQ(bg("week-celebration"), widgets::color(palette(models::ThemeStyle::Classic).mint.background));
}

TEST_F(WeekPageTest, WeekBarTurnsHighlightOnlyAboveCapacity) {
  set_settings(true);
  // Puts 240 minutes on each day from the 9th to the 15th, filling the week exactly: 1680 of 1680
  // minutes. The shorter prefix is for two-digit days, the other pads 9 to 09.
  for (int d = 9; d <= 15; ++d) {
    add_item("x", (d < 10 ? "2026-05-0" : "2026-05-") + std::to_string(d), PlannerItemStatus::Todo, std::nullopt, 240);
  }
  open_tall();
  const theme::ThemePalette p = palette();
  EXPECT_GT(state().week_page_data(h->app()).week_load, 0.99F);
  EXPECT_EQ(h->text_of("week-summary-planned"), "28h / 28h");
  // Thirty minutes more make 1710 of 1680, a load of about 1.02, so the value is not capped at 1.
  add_item("more", "2026-05-13", PlannerItemStatus::Todo, std::nullopt, 30);
  reload();
  EXPECT_EQ(h->text_of("week-summary-planned"), "28h 30m / 28h");
  EXPECT_GT(state().week_page_data(h->app()).week_load, 1.0F);
  // The limit for a single day is exclusive as well: the 13th now holds 270 minutes and is
  // highlighted, while the 12th with exactly 240 stays faint.
  EXPECT_EQ(text_color("week-day-load-2026-05-13"), widgets::color(p.highlight));
  EXPECT_EQ(text_color("week-day-load-2026-05-12"), widgets::color(p.text_faint));
}

TEST_F(WeekPageTest, DayPillsShowLoadBusyAndToday) {
  set_settings(true);
  add_item("long", "2026-05-10", PlannerItemStatus::Todo, std::nullopt, 300);  // over 240
  add_item("short", "2026-05-11", PlannerItemStatus::Done, std::nullopt, 90);
  add_busy("2026-05-12");
  open_tall();
  const theme::ThemePalette p = palette();
  EXPECT_EQ(h->text_of("week-day-load-2026-05-10"), "5h");
  // The only item of the 11th is done, and its 90 minutes still count towards the day's load.
  EXPECT_EQ(h->text_of("week-day-load-2026-05-11"), "1h 30m");
  // Marking a day as busy changes its colour but not its load text; with no items it still reads
  // "free".
  EXPECT_EQ(h->text_of("week-day-load-2026-05-12"), "free");
  // Overloaded: highlight border on the muted fill; busy (any level): highlight wash.
  EXPECT_EQ(border("week-day-pill-2026-05-10"), widgets::color(p.highlight));
  EXPECT_EQ(bg("week-day-pill-2026-05-10"), widgets::color(p.surface_muted));
  EXPECT_EQ(bg("week-day-pill-2026-05-12"), widgets::color(p.highlight_soft));
  // Selected (today): accent tint and border; today's number in accent even when not selected.
  EXPECT_EQ(bg("week-day-pill-2026-05-13"), widgets::color(p.accent_tint));
  // Selecting the busy day shows which colour wins: its highlight wash gives way to the accent
  // tint, and the busy state remains visible in the toggle's label.
  ASSERT_TRUE(h->click("week-day-pill-2026-05-12"));
  EXPECT_EQ(text_color("week-day-number-2026-05-13"), widgets::color(p.accent));
  EXPECT_EQ(bg("week-day-pill-2026-05-12"), widgets::color(p.accent_tint));
  EXPECT_EQ(h->text_of("toggle-busy-selected-day"), "Busy Day \u25cf");
  EXPECT_FALSE(h->exists("day-card-today"));
  // A click on a pill moves selected_date alone; the anchor, which decides the week shown, stays
  // where it was.
  EXPECT_EQ(state().anchor_date, "2026-05-13");
}

TEST_F(WeekPageTest, DailyHoursBlocksAndFreeSlots) {
  set_settings(false);
  // Wednesday is ISO 3.
  add_block(block("w", "کار", 540, 1020, true, {3}));
  // The block ends at 1500, past midnight. Both its label and its length are cut at 1440, so it
  // reads 24:00 and counts as 300 minutes.
  add_block(block("s", "مطالعه", 1140, 1500, false, {3}));
  // A Friday block over 08:00 to 10:00. If the weekday were ignored, it would cover the first free
  // slot expected below.
  add_block(block("other-day", "ورزش", 480, 600, true, {5}));
  add_item("t", "2026-05-13", PlannerItemStatus::Todo, std::nullopt, 60);
  open_tall();
  EXPECT_EQ(h->text_of("week-block-w"), "\U0001F512 کار۰۹:۰۰\u2013۱۷:۰۰");
  EXPECT_EQ(h->text_of("week-block-s"), "مطالعه۱۹:۰۰\u2013۲۴:۰۰");
  EXPECT_FALSE(h->exists("week-block-other-day"));
  // Free slots are the gaps between the day's blocks inside the window from 480 to 1320. There is
  // none after 1140, because the second block runs past the window's end, and the planned item has
  // no start time, so it cuts no gap.
  EXPECT_EQ(h->text_of("week-free-480-540"), "\u200fآزاد ۰۸:۰۰\u2013۰۹:۰۰");
  EXPECT_EQ(h->text_of("week-free-1020-1140"), "\u200fآزاد ۱۷:۰۰\u2013۱۹:۰۰");
  // 840 - 480 fixed = 360 capacity; minus 300 flexible, minus 60 planned.
  EXPECT_EQ(h->text_of("week-hours-free"), "\u200f۰ دقیقه آزاد برای اهداف");
  ASSERT_TRUE(h->click("week-edit-hours-btn"));
  EXPECT_EQ(state().page, AppPage::Settings);
}

TEST_F(WeekPageTest, QuickCapturePreviewFollowsTheText) {
  set_settings(true);
  open_tall();
  ASSERT_TRUE(h->click("quick-capture-input"));
  // Nothing is submitted: the preview has to follow from the typed text alone. From Wednesday the
  // 13th, "tomorrow" becomes Thu, May 14, and "urgent" appears as Pinned.
  h->type("Design meeting tomorrow 16:00 2h urgent");
  ASSERT_TRUE(h->exists("quick-capture-preview"));
  EXPECT_EQ(h->text_of("quick-preview-date"), "Thu, May 14");
  EXPECT_EQ(h->text_of("quick-preview-duration"), "2h");
  EXPECT_EQ(h->text_of("quick-preview-kind"), "Event");
  EXPECT_EQ(h->text_of("quick-preview-start"), "16:00");
  EXPECT_EQ(h->text_of("quick-preview-priority"), "Pinned");
}

TEST_F(WeekPageTest, DayRowsBadgesAndSubtasks) {
  set_settings(false);
  models::PlannerItem pinned = add_item("پین‌شده", "2026-05-13", PlannerItemStatus::Done, 1440, 45);
  pinned.is_pinned = true;
  // The item already has an id, so storing it again updates the row instead of adding one; the
  // count of 2 items checked below depends on that.
  pinned = add_item(pinned);
  const models::PlannerItem plain = add_item("ساده", "2026-05-13", PlannerItemStatus::Todo, -5, 30);
  for (int i = 0; i < 3; ++i) {
    models::ItemSubtask s;
    s.id = "s" + std::to_string(i);
    s.item_id = plain.id;
    s.title = "زیرکار " + std::to_string(i);
    // Only the first of three is done, so the badge starts at 1/3 and ticking s1 brings it to 2/3.
    s.is_done = i == 0;
    s.sort_order = i;
    ASSERT_TRUE(store::upsert_item_subtask(db.conn(), s, true));
  }
  open_tall();
  const theme::ThemePalette p = palette();
  // Starts outside the day are drawn at its limits: the stored 1440 shows as 24:00 and -5 as
  // 00:00, here in Persian digits.
  EXPECT_EQ(h->text_of("start-" + pinned.id), "۲۴:۰۰");
  EXPECT_EQ(h->text_of("start-" + plain.id), "۰۰:۰۰");
  EXPECT_EQ(h->text_of("pin-" + pinned.id), "پین");
  EXPECT_EQ(h->text_of("dur-" + plain.id), "۳۰ دقیقه");
  EXPECT_EQ(h->text_of("subs-" + plain.id), "۱/۳");
  // A done pinned row: muted fill, ordinary border, struck-through faint title.
  EXPECT_EQ(bg("day-item-" + pinned.id), widgets::color(p.surface_muted));
  // An open pinned row has the warning colour as its border; once done, the row loses that
  // emphasis although the pin badge stays.
  EXPECT_EQ(border("day-item-" + pinned.id), widgets::color(p.border));
  EXPECT_TRUE(h->get("title-" + pinned.id).text_style.strikethrough);

  ASSERT_TRUE(h->click("sub-s1"));
  EXPECT_EQ(h->text_of("subs-" + plain.id), "۲/۳");
  EXPECT_EQ(state().subtasks[1].is_done, true);
  // Ticking a subtask leaves the list of items as it was; the parent is neither removed nor
  // duplicated.
  EXPECT_EQ(state().items.size(), 2U);
  ASSERT_TRUE(h->click("del-" + plain.id));
  EXPECT_EQ(state().items.size(), 1U);
  EXPECT_EQ(state().subtasks.size(), 3U);  // the deleted item's subtasks stay
}

// Rows unchanged since the last frame are kept rather than made again; every
// change to what a row shows or acts on still reaches it.
TEST_F(WeekPageTest, KeptRowsFollowEveryChange) {
  set_settings(false);
  // The clicks below complete today's items, which would otherwise send the all-done notification.
  edit_settings([](models::UserSettings& s) { s.notifications_enabled = false; });
  models::PlannerItem row = add_item("نوشتن", "2026-05-13", PlannerItemStatus::Todo, std::nullopt, 30);
  // This row is not edited in the loop. Its texts are checked after each change, so an update that
  // reaches the wrong row is noticed.
  const models::PlannerItem other = add_item("خواندن", "2026-05-13", PlannerItemStatus::Todo, 600, 45);
  open_tall();
  // Kept from before the theme switch, to be compared with the same kind of row afterwards.
  const engine::Rgba light_background = bg("day-item-" + row.id);
  EXPECT_FALSE(h->exists("start-" + row.id));

  // Each field the row shows, written elsewhere and read back.
  struct Change {
    const char* name;
    // Receives a copy of the current row and changes one field in it; the loop does the storing.
    std::function<void(models::PlannerItem&)> edit;
    // Runs after the reload and sees the newest row, because the lambdas capture it by reference.
    std::function<void()> check;
  };
  const theme::ThemePalette p = palette();
  // The changes add up, so their order matters. "start" makes a missing element appear and "start
  // moved" then alters an existing one. "pin" must come before "status", since a done row no
  // longer has the warning border.
  const std::vector<Change> changes{
      {"title", [](models::PlannerItem& i) { i.title = "نوشتن متن"; },
       [&] { EXPECT_EQ(h->text_of("title-" + row.id), "نوشتن متن"); }},
      {"duration", [](models::PlannerItem& i) { i.duration_minutes = 90; },
       [&] { EXPECT_EQ(h->text_of("dur-" + row.id), calendar::format_duration_long(90, false, false)); }},
      {"start", [](models::PlannerItem& i) { i.start_minute = 570; },
       [&] { EXPECT_EQ(h->text_of("start-" + row.id), "۰۹:۳۰"); }},
      {"start moved", [](models::PlannerItem& i) { i.start_minute = 600; },
       [&] { EXPECT_EQ(h->text_of("start-" + row.id), "۱۰:۰۰"); }},
      {"pin", [](models::PlannerItem& i) { i.is_pinned = true; },
       [&] {
         EXPECT_EQ(h->text_of("pin-" + row.id), "پین");
         EXPECT_EQ(border("day-item-" + row.id), widgets::color(p.warning));
       }},
      {"status", [](models::PlannerItem& i) { i.status = PlannerItemStatus::Done; },
       [&] {
         EXPECT_TRUE(h->get("title-" + row.id).text_style.strikethrough);
         EXPECT_EQ(bg("day-item-" + row.id), widgets::color(p.surface_muted));
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    models::PlannerItem edited = row;
    change.edit(edited);
    // The stored item becomes the base of the next change. add_item() writes past the open view,
    // so the page shows the edit only after reload().
    row = add_item(edited);
    reload();
    change.check();
    EXPECT_EQ(h->text_of("title-" + other.id), "خواندن");
    EXPECT_EQ(h->text_of("start-" + other.id), "۱۰:۰۰");
  }

  // A subtask added, then ticked, reaches the kept row.
  models::ItemSubtask sub;
  sub.id = "sub-a";
  sub.item_id = other.id;
  sub.title = "فصل اول";
  ASSERT_TRUE(store::upsert_item_subtask(db.conn(), sub, true));
  reload();
  // The row had no subtasks when it was first drawn, so the badge has to appear on a row that is
  // otherwise unchanged.
  EXPECT_EQ(h->text_of("subs-" + other.id), "۰/۱");
  // The element id is "sub-" followed by the subtask's own id, "sub-a", hence the doubled prefix.
  ASSERT_TRUE(h->click("sub-sub-a"));
  EXPECT_EQ(h->text_of("subs-" + other.id), "۱/۱");

  // The theme and the language reach kept rows.
  ASSERT_TRUE(h->click("quick-dark-toggle"));
  EXPECT_NE(bg("day-item-" + other.id), light_background);
  ASSERT_TRUE(h->click("quick-lang-toggle"));
  ASSERT_TRUE(state().english());
  EXPECT_EQ(h->text_of("dur-" + other.id), calendar::format_duration_long(45, true, true));
  // Switching the language also changes the digits of a row whose item is the same as before.
  EXPECT_EQ(h->text_of("start-" + other.id), "10:00");

  // Buttons of a row kept over several frames still act on its own item.
  ASSERT_TRUE(h->click("chk-" + other.id));
  EXPECT_EQ(state().items.size(), 2U);
  // The row edited in the loop was already done, and this click completes the other one. Had the
  // click acted on the wrong row, it would have reopened that one, and both statuses would be
  // wrong.
  for (const models::PlannerItem& i : state().items) {
    EXPECT_EQ(i.status, PlannerItemStatus::Done) << i.title;
  }
  ASSERT_TRUE(h->click("del-" + row.id));
  ASSERT_EQ(state().items.size(), 1U);
  EXPECT_EQ(state().items[0].id, other.id);
  EXPECT_FALSE(h->exists("day-item-" + row.id));
}

TEST_F(WeekPageTest, CheckOffFlipsStatusAndTheAllDoneFlag) {
  set_settings(true);
  edit_settings([](models::UserSettings& s) { s.notifications_enabled = false; });
  const models::PlannerItem a = add_item("a", "2026-05-13", PlannerItemStatus::Cancelled);
  const models::PlannerItem b = add_item("b", "2026-05-13", PlannerItemStatus::InProgress);
  open_tall();
  // A cancelled item is not listed; the in-progress one is.
  EXPECT_FALSE(h->exists("chk-" + a.id));
  ASSERT_TRUE(h->click("chk-" + b.id));
  // Index 1 is b: the cancelled item is hidden from the page but still takes index 0 in the state.
  EXPECT_EQ(state().items[1].status, PlannerItemStatus::Done);
  EXPECT_TRUE(state().items[1].completed_at.has_value());
  EXPECT_TRUE(state().celebrated_all_done);  // set even with notifications off
  EXPECT_TRUE(h->exists("week-celebration"));
  ASSERT_TRUE(h->click("chk-" + b.id));
  EXPECT_EQ(state().items[1].status, PlannerItemStatus::Todo);
  EXPECT_FALSE(state().items[1].completed_at.has_value());
  EXPECT_FALSE(state().celebrated_all_done);
  EXPECT_FALSE(h->exists("week-celebration"));
}

TEST_F(WeekPageTest, WeekArrowsKeepTheSelectedWeekday) {
  set_settings(true);
  open_tall();
  // Selects Monday the 11th while the anchor stays on Wednesday the 13th, so the two dates can be
  // followed separately through the shifts.
  ASSERT_TRUE(h->click("week-day-pill-2026-05-11"));
  ASSERT_TRUE(h->click("week-next-btn"));
  // Both dates move by seven days: the anchor from 13 to 20, the selection from 11 to 18. The two
  // steps back then take off 14 days, giving 6 and 4 May.
  EXPECT_EQ(state().anchor_date, "2026-05-20");
  EXPECT_EQ(state().selected_date, "2026-05-18");
  EXPECT_TRUE(h->exists("week-day-pill-2026-05-16"));
  ASSERT_TRUE(h->click("week-prev-btn"));
  ASSERT_TRUE(h->click("week-prev-btn"));
  EXPECT_EQ(state().anchor_date, "2026-05-06");
  EXPECT_EQ(state().selected_date, "2026-05-04");
}

TEST_F(WeekPageTest, GoalsNowStripsAndJumps) {
  set_settings(true);
  add_goal(goal("g1", "Run a 10k", true, models::GoalStatus::Active));
  // Pinned but archived, so it gets no strip: the pin alone is not enough.
  add_goal(goal("g2", "Old", true, models::GoalStatus::Archived));
  add_goal(goal("g3", "Thesis", true, models::GoalStatus::Active));
  models::GoalStep step;
  step.id = "st1";
  step.goal_id = "g3";
  step.title = "Outline";
  step.is_done = true;
  ASSERT_TRUE(store::upsert_goal_step(db.conn(), step, true));
  // Reuses the same struct for a second row; the new id is what keeps it from overwriting the
  // first step. With one of the two done, the strip reads "1 of 2".
  step.id = "st2";
  step.is_done = false;
  ASSERT_TRUE(store::upsert_goal_step(db.conn(), step, true));
  open_tall();
  ASSERT_TRUE(h->exists("goals-now-card"));
  EXPECT_FALSE(h->exists("goal-strip-g2"));
  // A goal without steps still gets a strip and a count.
  EXPECT_EQ(h->text_of("goal-strip-progress-g1"), "0 of 0 steps done");
  EXPECT_EQ(h->text_of("goal-strip-progress-g3"), "1 of 2 steps done");
  ASSERT_TRUE(h->click("goal-strip-g3"));
  EXPECT_EQ(state().page, AppPage::Goals);
  EXPECT_EQ(state().selected_goal_id, "g3");
}

}  // namespace
}  // namespace telvo
