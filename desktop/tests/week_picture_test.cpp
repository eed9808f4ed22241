// Pictures of the week page with a realistic week (blocks, a busy day, a pinned
// goal, an overloaded day, items with subtasks) in Persian and English, light
// and dark, each theme style; and of the open task editor. They are written to
// the test output for a person to look at; the checks here only make sure the
// page was drawn whole.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include <telvo/store/busy_days.hpp>
#include <telvo/store/daily_blocks.hpp>
#include <telvo/store/goals.hpp>
#include <telvo/store/subtasks.hpp>
#include <telvo/util.hpp>

#include "view_fixture.hpp"

namespace telvo {
namespace {

using models::PlannerItemStatus;

// One combination of language, theme style and brightness; each test in the suite receives it
// through GetParam().
struct Shot {
  bool english;
  models::ThemeStyle style;
  bool dark;
};

// Serves both as the test's name suffix and as part of the picture's name. It has to differ
// between shots, and Google Test accepts only letters, digits and underscores in it, so the parts
// are joined with underscores.
std::string name_of(const Shot& s) {
  return std::string(s.english ? "en" : "fa") + "_" + std::string(models::value_name(s.style)) + "_" +
         (s.dark ? "dark" : "light");
}

// open_shot() stores the settings and the sample week and then opens the window; the tests bring
// the page into the state to be drawn and call picture(), where an empty result counts as failure.
class WeekPictureTest : public testing::ViewFixture, public ::testing::WithParamInterface<Shot> {
 protected:
  // Writes the sample data directly to the database, so it has to run before the view is opened.
  // The language selects the titles only; times, states and dates are the same in both.
  void fill_week(bool english) {
    // Saturday 05-09 to Friday 05-15; today Wednesday 05-13.
    struct Row {
      // The two-digit day of the month, appended to "2026-05-" below; a single digit would not
      // give a valid ISO date.
      const char* day;
      const char* fa;
      const char* en;
      int start;  // -1: none
      int duration;
      PlannerItemStatus status;
      bool pinned;
    };
    // The lengths are chosen so that some days go over 240 minutes: the 12th, for example, has 60
    // + 180 + 120 = 360. The cancelled row on the 13th should not show in the day's list.
    const std::vector<Row> rows = {
        {"09", "خرید هفتگی", "Weekly groceries", 600, 60, PlannerItemStatus::Done, false},
        {"09", "تماس با مامان", "Call mom", 1140, 30, PlannerItemStatus::Done, false},
        {"09", "مرور اهداف ماه", "Review monthly goals", -1, 45, PlannerItemStatus::Todo, false},
        {"10", "جلسه طراحی محصول", "Product design review", 600, 90, PlannerItemStatus::Done, false},
        {"10", "نوشتن گزارش فصل", "Write quarterly report", 840, 120, PlannerItemStatus::InProgress, true},
        {"10", "باشگاه", "Gym", 1110, 60, PlannerItemStatus::Todo, false},
        {"11", "کلاس زبان", "Language class", 1020, 90, PlannerItemStatus::Todo, false},
        {"11", "پرداخت قبوض", "Pay the bills", -1, 15, PlannerItemStatus::Todo, false},
        {"11", "مطالعه فصل ۳", "Read chapter 3", 1260, 60, PlannerItemStatus::Todo, false},
        {"12", "دندان\u200cپزشکی", "Dentist", 570, 60, PlannerItemStatus::Todo, false},
        {"12", "آماده\u200cسازی ارائه", "Prepare the talk", 780, 180, PlannerItemStatus::Todo, true},
        {"12", "کدنویسی پروژه شخصی", "Side project coding", 1200, 120, PlannerItemStatus::Todo, false},
        {"13", "استندآپ تیم", "Team stand-up", 540, 15, PlannerItemStatus::Done, false},
        {"13", "طراحی صفحه هفته", "Design the week page", 600, 120, PlannerItemStatus::InProgress, true},
        {"13", "ناهار با سارا", "Lunch with Sara", 780, 60, PlannerItemStatus::Todo, false},
        {"13", "مرور کد", "Code review", 900, 45, PlannerItemStatus::Todo, false},
        {"13", "پیاده\u200cروی عصر", "Evening walk", 1140, 30, PlannerItemStatus::Todo, false},
        {"14", "سفر به شیراز", "Trip to Shiraz", 420, 360, PlannerItemStatus::Todo, false},
        {"14", "رزرو هتل", "Book the hotel", -1, 20, PlannerItemStatus::Todo, false},
        {"14", "بستن چمدان", "Pack the bags", 1260, 45, PlannerItemStatus::Todo, false},
        {"15", "بازدید حافظیه", "Visit Hafezieh", 600, 120, PlannerItemStatus::Todo, false},
        {"15", "عکاسی", "Photo walk", 960, 90, PlannerItemStatus::Todo, false},
        {"15", "شام خانوادگی", "Family dinner", 1200, 90, PlannerItemStatus::Todo, false},
        {"15", "نوشتن سفرنامه", "Write the travel log", -1, 60, PlannerItemStatus::Todo, false},
        {"13", "لغو شده", "Cancelled sync", 1000, 30, PlannerItemStatus::Cancelled, false},
    };
    std::string design_id;
    for (const Row& r : rows) {
      models::PlannerItem item;
      item.title = english ? r.en : r.fa;
      item.scheduled_date = std::string("2026-05-") + r.day;
      // With -1 the start stays empty, so the item is stored without a time instead of at a
      // negative minute.
      if (r.start >= 0) item.start_minute = r.start;
      item.duration_minutes = r.duration;
      item.status = r.status;
      item.is_pinned = r.pinned;
      // Compares the English title even when the Persian one is shown, so the rule works in both
      // languages. Renaming the row in the table means changing this text too; the same goes for
      // the design item below.
      if (std::string(r.en) == "Trip to Shiraz") item.kind = models::PlannerItemKind::Trip;
      const models::PlannerItem stored = add_item(item);
      // The id is taken from the stored item, since the one built here was given none. The
      // subtasks need it as their parent.
      if (std::string(r.en) == "Design the week page") design_id = stored.id;
    }
    const std::vector<std::pair<const char*, const char*>> subs = {
        {"طرح اولیه", "First sketch"}, {"رنگ\u200cها و فاصله\u200cها", "Colours and spacing"}, {"تست تصویری", "Picture tests"}};
    for (std::size_t i = 0; i < subs.size(); ++i) {
      models::ItemSubtask s;
      s.id = util::new_id();
      s.item_id = design_id;
      s.title = english ? subs[i].second : subs[i].first;
      s.is_done = i == 0;
      s.sort_order = static_cast<double>(i);
      ASSERT_TRUE(store::upsert_item_subtask(db.conn(), s, true));
    }
    // Remembered for the editor test, which opens this item by id.
    editing_id = design_id;

    const auto block = [&](const char* fa, const char* en, int start, int end, bool fixed, const char* token,
                           models::DailyBlockKind kind) {
      models::DailyTimeBlock b;
      b.id = util::new_id();
      b.title = english ? en : fa;
      b.kind = kind;
      b.is_fixed = fixed;
      // Saturday to Wednesday in ISO numbers, so Thursday the 14th and Friday the 15th are drawn
      // without blocks.
      b.weekdays = {6, 7, 1, 2, 3};
      b.start_minute = start;
      b.end_minute = end;
      b.color_token = token;
      ASSERT_TRUE(store::upsert_daily_block(db.conn(), b, true));
    };
    block("کار ثابت", "Office hours", 540, 1020, true, "mango", models::DailyBlockKind::FixedWork);
    block("مطالعه عمیق", "Deep study", 1140, 1230, false, "violet", models::DailyBlockKind::Study);
    // Ends at 480, where the 08:00 to 22:00 window of the free slots begins, so it lies wholly
    // outside that window.
    block("ورزش صبح", "Morning run", 420, 480, false, "mint", models::DailyBlockKind::Routine);

    models::BusyDay busy;
    busy.id = util::new_id();
    // The same day already has 360 planned minutes, so the pill is drawn for a day that is busy
    // and overloaded at once.
    busy.date = "2026-05-12";
    busy.level = models::BusyDayLevel::Busy;
    busy.available_minutes = 60;
    ASSERT_TRUE(store::upsert_busy_day(db.conn(), busy, true));

    models::Goal g;
    g.id = util::new_id();
    g.title = english ? "Finish the Telvo release" : "انتشار نسخه تلوو";
    g.is_pinned_to_week = true;
    g.color_token = "violet";
    ASSERT_TRUE(store::upsert_goal(db.conn(), g, true));
    for (int i = 0; i < 4; ++i) {
      models::GoalStep step;
      step.id = util::new_id();
      step.goal_id = g.id;
      step.title = "step";
      // Steps 0 to 2 are done, giving the first goal's strip 3 of 4.
      step.is_done = i < 3;
      step.sort_order = i;
      ASSERT_TRUE(store::upsert_goal_step(db.conn(), step, true));
    }
    // The copy keeps the pin and needs its own id, or the upsert would replace the first goal. The
    // steps belong to the first id, so this goal is drawn with none.
    models::Goal g2 = g;
    g2.id = util::new_id();
    g2.title = english ? "Read 12 books" : "خواندن ۱۲ کتاب";
    g2.color_token = "sky";
    ASSERT_TRUE(store::upsert_goal(db.conn(), g2, true));
  }

  // Settings and data go in before open(), so the first frame already has them; the window can be
  // resized only once it exists.
  void open_shot(const Shot& s) {
    set_settings(s.english, s.style);
    edit_settings([&](models::UserSettings& us) {
      us.theme_mode = s.dark ? models::ThemeMode::Dark : models::ThemeMode::Light;
    });
    fill_week(s.english);
    open();
    h->window().set_viewport(1280, 1900);  // the whole page in one picture
    h->settle();
  }

  std::string editing_id;
};

TEST_P(WeekPictureTest, WeekPage) {
  const Shot s = GetParam();
  open_shot(s);
  ASSERT_TRUE(h->exists("goals-now-card"));
  ASSERT_TRUE(h->exists("day-card"));
  ASSERT_TRUE(h->click("quick-capture-input"));
  // The typed text makes the preview part of the picture. Persian and English phrases describe the
  // same meeting, so the two pictures can be compared.
  h->type(s.english ? "Team meeting tomorrow 16:00 2h urgent" : "جلسه تیم فردا ساعت ۱۶ ۲ ساعت مهم!");
  ASSERT_TRUE(h->exists("quick-capture-preview"));
  EXPECT_FALSE(picture("week_" + name_of(s)).empty());
}

TEST_P(WeekPictureTest, OpenEditor) {
  const Shot s = GetParam();
  if (s.style != models::ThemeStyle::Playful) GTEST_SKIP() << "the editor once per language and mode";
  open_shot(s);
  // Replaces the tall window from open_shot() with one of ordinary height for the modal.
  h->window().set_viewport(1280, 840);
  h->settle();
  // Opens the editor through the view's own method, so the test does not depend on finding and
  // clicking the row.
  update([&](TelvoAppView& v, TelvoAppView::Cx& cx) { v.open_edit_task_modal(editing_id, cx); });
  ASSERT_TRUE(h->click("modal-task-start"));
  // Removes the last character of "10:00", and the 5 then makes it "10:05", minute 605, within the
  // block from 540 to 1020. This relies on the caret being at the end of the field after the
  // click.
  h->key("backspace");
  h->type("5");  // 10:05, inside the office hours: the conflict pill shows
  ASSERT_TRUE(h->exists("modal-conflict"));
  EXPECT_FALSE(picture("editor_" + name_of(s)).empty());
}

TEST_P(WeekPictureTest, Celebration) {
  const Shot s = GetParam();
  if (s.style != models::ThemeStyle::Playful || s.dark) GTEST_SKIP() << "the celebration once per language";
  open_shot(s);
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    // Loops over a copy because toggling an item changes v.items, which could invalidate the
    // iterators of a loop over the member itself.
    for (const models::PlannerItem& item : std::vector<models::PlannerItem>(v.items)) {
      if (item.scheduled_date == v.today && item.status != PlannerItemStatus::Done &&
          item.status != PlannerItemStatus::Cancelled) {
        // Done items are skipped because a toggle would reopen them, cancelled ones because they
        // do not count. That leaves four of the 13th's six items to complete.
        v.on_toggle_item_done(item.id, cx);
      }
    }
  });
  ASSERT_TRUE(h->exists("week-celebration"));
  EXPECT_FALSE(picture("celebration_" + name_of(s)).empty());
}

// Builds the full product of languages, styles and brightness. A style added to the enum's value
// list gets its pictures without a change here.
std::vector<Shot> all_shots() {
  std::vector<Shot> out;
  for (bool english : {false, true}) {
    for (auto style : models::all_values<models::ThemeStyle>()) {
      for (bool dark : {false, true}) out.push_back({english, style, dark});
    }
  }
  return out;
}

// The lambda names the tests after their shot instead of a bare index, so a failure can be matched
// to its picture.
INSTANTIATE_TEST_SUITE_P(Shots, WeekPictureTest, ::testing::ValuesIn(all_shots()),
                         [](const ::testing::TestParamInfo<Shot>& info) { return name_of(info.param); });

}  // namespace
}  // namespace telvo
