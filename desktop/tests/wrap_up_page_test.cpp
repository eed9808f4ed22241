// The weekly wrap-up page: the week's figures, the carry-over and the save,
// computed without a window and driven by element id in both languages.

#include <gtest/gtest.h>

#include <string>

#include <telvo/calendar_labels.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/wrap_ups.hpp>

#include "ui/pages/wrap_up_model.hpp"
#include "view_fixture.hpp"

namespace {

using namespace telvo;
using models::PlannerItemStatus;

// Leaves id, title and start time at their defaults, as the model tests look only at dates, status
// and minutes.
models::PlannerItem item_on(std::string date, PlannerItemStatus status, std::int32_t minutes = 30) {
  models::PlannerItem i;
  i.scheduled_date = std::move(date);
  i.status = status;
  i.duration_minutes = minutes;
  return i;
}

// The items sit on both edges of the week and one day past it, so an off-by-one in either bound
// changes the totals.
TEST(WrapUpModel, SaturdayWeekFiguresAndRounding) {
  std::vector<models::PlannerItem> items{
      item_on("2026-05-09", PlannerItemStatus::Done, 60),      // Saturday, first day
      item_on("2026-05-15", PlannerItemStatus::Todo, 30),      // Friday, last day
      item_on("2026-05-13", PlannerItemStatus::InProgress, 45),
      item_on("2026-05-13", PlannerItemStatus::Cancelled, 90),  // counted nowhere
      item_on("2026-05-16", PlannerItemStatus::Todo, 30),      // next week
  };
  // Day 6 is Saturday here: counting back from Wednesday the 13th, the week starts on the 9th and
  // ends on the 15th.
  const auto s = wrap_up_page::week_summary({.anchor_date = "2026-05-13", .week_start_day = 6, .items = items,
                                             .today = "2026-05-13"});
  EXPECT_EQ(s.start, "2026-05-09");
  EXPECT_EQ(s.end, "2026-05-15");
  EXPECT_EQ(s.next_start, "2026-05-16");
  EXPECT_EQ(s.total_items, 3U);
  EXPECT_EQ(s.total_done, 1U);
  // One of three items is done, 33.3 percent, rounded down. Cancelled items count neither in the
  // total nor in the minutes: 60 + 30 + 45 = 135.
  EXPECT_EQ(s.completion_percent, 33);
  EXPECT_EQ(s.planned_minutes, 135);
  EXPECT_EQ(s.completed_minutes, 60);
  EXPECT_EQ(s.unfinished, 2U);

  std::vector<models::PlannerItem> eight;
  // One done out of eight is 12.5 percent, which has to round up to 13; truncation would give 12.
  for (int i = 0; i < 8; ++i) eight.push_back(item_on("2026-05-11", i == 0 ? PlannerItemStatus::Done : PlannerItemStatus::Todo));
  EXPECT_EQ(wrap_up_page::week_summary({.anchor_date = "2026-05-13", .items = eight, .today = "2026-05-13"})
                .completion_percent,
            13);
  // With no items the rate must be a plain 0 and not the result of dividing by zero.
  const auto empty = wrap_up_page::week_summary({.anchor_date = "2026-05-13", .today = "2026-05-13"});
  EXPECT_EQ(empty.completion_percent, 0);
  EXPECT_EQ(empty.completion_rate, 0.0F);
  EXPECT_EQ(empty.unfinished, 0U);
}

TEST(WrapUpModel, CarryOverKeepsSpansAndSkipsDoneAndCancelled) {
  // An item spanning several days, to show that its length survives the move.
  auto trip = item_on("2026-05-12", PlannerItemStatus::InProgress);
  trip.end_date = "2026-05-14";
  std::vector<models::PlannerItem> items{trip, item_on("2026-05-10", PlannerItemStatus::Todo),
                                         item_on("2026-05-11", PlannerItemStatus::Done),
                                         item_on("2026-05-11", PlannerItemStatus::Cancelled)};
  const auto s = wrap_up_page::week_summary({.anchor_date = "2026-05-13", .items = items, .today = "2026-05-13"});
  // Returns only the items that change, in their input order, with the new dates filled in.
  // Nothing is stored here; the page tests cover the writing.
  const auto moved = wrap_up_page::carry_over(items, s.dates, s.next_start);
  ASSERT_EQ(moved.size(), 2U);
  EXPECT_EQ(moved[0].scheduled_date, "2026-05-16");
  EXPECT_EQ(moved[0].end_date, "2026-05-18");  // four days later, as the start moved
  EXPECT_EQ(moved[0].status, PlannerItemStatus::InProgress);
  EXPECT_EQ(moved[1].scheduled_date, "2026-05-16");
}

// Drives the real view through the fixture's harness and reads results both from the screen, by
// element id, and from the database.
class WrapUpPage : public telvo::testing::ViewFixture {
 protected:
  void open_wrap_up() {
    open();
    // Sets the page directly instead of clicking the navigation entry, then notifies so that the
    // view is drawn again. The test about leaving and re-entering the page clicks the entries
    // instead, because entering is what it checks.
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
      v.page = AppPage::WrapUps;
      cx.notify();
    });
  }
  void type_into(const std::string& field, const std::string& text) {
    // The click gives the field the focus that type() relies on. A failed ASSERT leaves only this
    // helper, so the calling test goes on to its next line.
    ASSERT_TRUE(h->click(field));
    h->type(text);
  }
};

// An empty week must still show figures, accept a carry-over that moves nothing, and be saved.
TEST_F(WrapUpPage, EmptyWeekInBothLanguages) {
  for (bool english : {true, false}) {
    SCOPED_TRACE(english ? "en" : "fa");
    set_settings(english);
    open_wrap_up();
    EXPECT_EQ(h->text_of("wrapup-rate"), english ? "0%" : "۰%");
    EXPECT_EQ(h->text_of("wrapup-minutes-value"), english ? "0m / 0m" : "۰ دقیقه / ۰ دقیقه");
    EXPECT_EQ(h->text_of("wrapup-unfinished"), english ? "0 unfinished tasks" : "۰ کار باقی\u200cمانده");
    ASSERT_TRUE(h->click("carry-over-unfinished-btn"));
    EXPECT_EQ(h->text_of("toast"), english ? "Carried over 0 unfinished tasks to next week"
                                           : "0 کار باقی\u200cمانده به هفته بعد منتقل شد");
    // Saving an empty week stores zeros and no notes.
    ASSERT_TRUE(h->click("save-wrapup-btn"));
    EXPECT_EQ(h->text_of("toast"), english ? "Weekly wrap-up saved" : "جمع\u200cبندی هفته ذخیره شد");
    const auto saved = *store::list_wrap_ups(db.conn());
    ASSERT_EQ(saved.size(), 1U);
    EXPECT_EQ(saved[0].period_start_date, "2026-05-09");
    EXPECT_EQ(saved[0].period_end_date, "2026-05-15");
    EXPECT_EQ(saved[0].tasks_total, 0);
    // No mood was picked, so the form's default of 4 is what gets stored.
    EXPECT_EQ(saved[0].mood_score, 4);
    // An untouched note is stored as no value rather than as an empty text.
    EXPECT_FALSE(saved[0].wins_note);
    // Clears the stored week so that the second language also starts without a wrap-up and its
    // save has to create the row itself.
    db.exec("DELETE FROM wrap_ups");
  }
}

TEST_F(WrapUpPage, CarryOverAcrossSeveralDays) {
  set_settings(true);
  // English with Persian digits separates the language from the digit setting, so the checks below
  // can tell which of the two each text follows.
  edit_settings([](models::UserSettings& s) { s.numeral_system = models::NumeralSystem::Persian; });
  const auto a = add_item("Mon task", "2026-05-11", PlannerItemStatus::Todo);
  const auto b = add_item("Wed task", "2026-05-13", PlannerItemStatus::InProgress, 540, 60);
  // The trip starts inside the week and ends after it; the start date alone decides that it
  // belongs here.
  models::PlannerItem trip;
  trip.title = "Trip";
  trip.scheduled_date = "2026-05-14";
  trip.end_date = "2026-05-17";
  const auto c = add_item(trip);
  const auto done = add_item("Done one", "2026-05-12", PlannerItemStatus::Done, std::nullopt, 45);
  // Left out of the rate: one done of the four remaining items gives 25 percent.
  add_item("Cancelled", "2026-05-12", PlannerItemStatus::Cancelled);
  open_wrap_up();
  // English keeps ASCII digits for the count while the percent follows the digit setting.
  EXPECT_EQ(h->text_of("wrapup-unfinished"), "3 unfinished tasks");
  EXPECT_EQ(h->text_of("wrapup-rate"), "۲۵%");
  ASSERT_TRUE(h->click("carry-over-unfinished-btn"));
  EXPECT_EQ(h->text_of("toast"), "Carried over 3 unfinished tasks to next week");
  // Read back from the database, to show that the move was stored and not only displayed.
  const auto stored = *store::list_planner_items(db.conn());
  for (const auto& item : stored) {
    if (item.id == a.id || item.id == b.id || item.id == c.id) {
      EXPECT_EQ(item.scheduled_date, "2026-05-16") << item.title;
    }
    if (item.id == c.id) {
      // The start moves two days, from the 14th to the 16th, so the end moves from the 17th to the
      // 19th.
      EXPECT_EQ(item.end_date, "2026-05-19");
    }
    if (item.id == b.id) {
      // Only the date changes; the time of day, 9:00 as minute 540, is kept.
      EXPECT_EQ(item.start_minute, 540);
    }
    if (item.id == done.id) {
      EXPECT_EQ(item.scheduled_date, "2026-05-12");
    }
  }
  // The moved items now belong to next week, so the count drops to zero at once and a second click
  // finds nothing to move.
  EXPECT_EQ(h->text_of("wrapup-unfinished"), "0 unfinished tasks");
  ASSERT_TRUE(h->click("carry-over-unfinished-btn"));
  EXPECT_EQ(h->text_of("toast"), "Carried over 0 unfinished tasks to next week");
}

// A week has one stored wrap-up: the second save replaces the first one's contents instead of
// adding a row.
TEST_F(WrapUpPage, SaveTwiceKeepsOneRowWithTrimmedNotesAndMood) {
  set_settings(true);
  add_item("A", "2026-05-11", PlannerItemStatus::Done, std::nullopt, 60);
  add_item("B", "2026-05-12", PlannerItemStatus::Todo, std::nullopt, 30);
  add_item("C", "2026-05-13", PlannerItemStatus::Done, std::nullopt, 30);
  open_wrap_up();
  EXPECT_EQ(h->text_of("wrapup-rate"), "67%");
  // Completed over planned: 60 + 30 = 90 minutes done, out of 60 + 30 + 30 = 120.
  EXPECT_EQ(h->text_of("wrapup-minutes-value"), "1h 30m / 2h");
  ASSERT_TRUE(h->click("mood-score-5"));
  EXPECT_EQ(state().wrapup_mood, 5);
  type_into("wrapup-wins-input", "  Shipped it  ");
  // Spaces only, which trimming reduces to nothing, so the note is stored as absent.
  type_into("wrapup-blockers-input", "   ");
  ASSERT_TRUE(h->click("save-wrapup-btn"));
  // Typed between the two saves, so finding it in the row proves that the second save wrote too.
  type_into("wrapup-next-input", "Rest");
  ASSERT_TRUE(h->click("save-wrapup-btn"));
  const auto saved = *store::list_wrap_ups(db.conn());
  ASSERT_EQ(saved.size(), 1U);
  EXPECT_EQ(saved[0].tasks_total, 3);
  EXPECT_EQ(saved[0].tasks_done, 2);
  EXPECT_EQ(saved[0].planned_minutes, 120);
  EXPECT_EQ(saved[0].completed_minutes, 90);
  // Trimming applies to the stored copy; the field itself keeps the spaces, as checked at the end.
  EXPECT_EQ(saved[0].wins_note, "Shipped it");
  EXPECT_FALSE(saved[0].blockers_note);
  EXPECT_EQ(saved[0].next_focus_note, "Rest");
  EXPECT_EQ(saved[0].mood_score, 5);
  // The fields keep their text after a save.
  EXPECT_EQ(state().wrapup_wins_input.read(h->app()).text(), "  Shipped it  ");
}

// A failed save or carry-over shows the error, never its success toast.
TEST_F(WrapUpPage, FailedWritesShowTheError) {
  set_settings(false);
  add_item("کار", "2026-05-11", PlannerItemStatus::Todo);
  open_wrap_up();
  // The triggers make SQLite refuse the writes while reads keep working. They are created after
  // add_item, whose own insert would otherwise fail.
  db.exec("CREATE TRIGGER no_wrap BEFORE INSERT ON wrap_ups BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  db.exec("CREATE TRIGGER no_items BEFORE INSERT ON planner_items BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  ASSERT_TRUE(h->click("save-wrapup-btn"));
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // rest of the database message open. U+2066 isolates the English message inside the Persian
  // sentence so that it keeps its left-to-right order.
  EXPECT_EQ(h->text_of("toast").rfind("ذخیره نشد: \u2066database error", 0), 0U) << h->text_of("toast");
  EXPECT_TRUE(store::list_wrap_ups(db.conn())->empty());
  ASSERT_TRUE(h->click("carry-over-unfinished-btn"));
  EXPECT_EQ(h->text_of("toast").rfind("ذخیره نشد: \u2066database error", 0), 0U) << h->text_of("toast");
  // The stored item must still have its old date after the failed carry-over.
  EXPECT_EQ((*store::list_planner_items(db.conn()))[0].scheduled_date, "2026-05-11");
}

// What was typed and picked stays while the week has no stored wrap-up; only
// another week empties the form.
TEST_F(WrapUpPage, TypedNotesSurviveLeavingThePageUntilTheWeekChanges) {
  set_settings(false);
  open();
  ASSERT_TRUE(h->click("nav-WrapUps"));
  ASSERT_TRUE(h->click("mood-score-2"));
  type_into("wrapup-wins-input", "ship it");
  type_into("wrapup-next-input", "rest");
  // The form is read from the view's state, so it can also be checked after navigation without
  // looking at drawn texts.
  auto expect_form = [&](const std::string& wins, const std::string& next, std::int32_t mood) {
    EXPECT_EQ(state().wrapup_wins_input.read(h->app()).text(), wins);
    EXPECT_EQ(state().wrapup_next_input.read(h->app()).text(), next);
    EXPECT_EQ(state().wrapup_mood, mood);
  };
  ASSERT_TRUE(h->click("nav-Week"));
  ASSERT_TRUE(h->click("nav-WrapUps"));
  expect_form("ship it", "rest", 2);
  ASSERT_TRUE(h->click("nav-WrapUps"));  // the entry again, on the page
  expect_form("ship it", "rest", 2);
  // The week moves under the open page (as the today button does after midnight);
  // notes typed then belong to the week shown.
  update([](TelvoAppView& v, TelvoAppView::Cx&) { v.anchor_date = "2026-05-20"; });
  // The shown week is now the 16th to the 22nd. Had the form stayed tied to the earlier week,
  // re-entering the page would empty it and lose this text.
  type_into("wrapup-blockers-input", "late");
  ASSERT_TRUE(h->click("nav-Month"));
  ASSERT_TRUE(h->click("nav-WrapUps"));
  EXPECT_EQ(state().wrapup_blockers_input.read(h->app()).text(), "late");
  // Another week, entered from elsewhere, starts from an empty form.
  ASSERT_TRUE(h->click("nav-Week"));
  update([](TelvoAppView& v, TelvoAppView::Cx&) { v.anchor_date = "2026-05-27"; });
  // The 27th lies in the week from the 23rd to the 29th, so entering now resets every note and
  // puts the mood back to 4.
  ASSERT_TRUE(h->click("nav-WrapUps"));
  expect_form("", "", 4);
  EXPECT_EQ(state().wrapup_blockers_input.read(h->app()).text(), "");
}

TEST_F(WrapUpPage, PersianLabelsAndMoodChips) {
  set_settings(false);
  open_wrap_up();
  EXPECT_EQ(h->text_of("mood-score-5"), "🚀 فوق\u200cالعاده");
  EXPECT_EQ(h->text_of("save-wrapup-btn"), "ذخیره جمع\u200cبندی هفته");
  EXPECT_EQ(h->text_of("carry-over-unfinished-btn"), "انتقال باقی\u200cمانده\u200cها به هفته بعد");
  // The expected label comes from the same calendar function, so this checks the dates and options
  // the page passes rather than the wording.
  EXPECT_EQ(h->text_of("wrapup-week-label"),
            calendar::week_range_label("2026-05-09", "2026-05-15", false, false, false));
}

}  // namespace
