// The month page: its computations without a window, then the page driven by
// element id in both languages.

#include <gtest/gtest.h>

#include <string>

#include <telvo/calendar.hpp>
#include <telvo/calendar_labels.hpp>
#include <telvo/store/busy_days.hpp>
#include <telvo/util.hpp>

#include "ui/pages/month_model.hpp"
#include "ui/pages/task_modal.hpp"
#include "ui/widgets.hpp"
#include "view_fixture.hpp"

namespace {

using namespace telvo;
using models::BusyDayLevel;
using models::PlannerItemStatus;

// The colours the tests expect. The page tests compare drawn backgrounds with this palette, so the
// mode, style and accent here have to match what the fixture's settings produce.
theme::ThemePalette light_palette() {
  return theme::ThemePalette::build(models::ThemeMode::Light, models::ThemeStyle::Playful, models::AccentPreset::Coral,
                                    theme::WindowAppearance::Light);
}

// Every stored week start names the grid's own columns: column i of the header
// is the weekday of column i of the grid.
TEST(MonthModel, WeekdayHeaderMatchesGridColumnsForEveryStoredStart) {
  // The stored start is a byte, so values outside 1 to 7 can occur. The header and the grid must
  // bring 0, 8, 9, 200 and 255 to the same day, or the names would stand over the wrong columns.
  for (int start : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 200, 255}) {
    SCOPED_TRACE(start);
    const auto ws = static_cast<std::uint8_t>(start);
    const auto grid = calendar::month_grid("2026-05-13", true, ws, true, std::nullopt);
    for (bool english : {true, false}) {
      const auto names = month_page::weekday_header(ws, english);
      for (std::size_t i = 0; i < 7; ++i) {
        // The first row is enough, because a column keeps its weekday all the way down the grid.
        const std::uint8_t weekday = grid[0][i].weekday;
        EXPECT_EQ(names[i], english ? calendar::weekday_short_en(weekday) : calendar::weekday_head_fa(weekday));
        EXPECT_FALSE(names[i].empty());
      }
    }
  }
  // The loop above would still pass if header and grid were wrong in the same way, so these fixed
  // names tie the numbers to real days: 6 starts on Saturday, 0 becomes Monday and 9 becomes
  // Sunday.
  const auto saturday_first = month_page::weekday_header(6, true);
  EXPECT_EQ(saturday_first[0], "Sat");
  EXPECT_EQ(saturday_first[6], "Fri");
  EXPECT_EQ(month_page::weekday_header(0, true)[0], "Mon");
  EXPECT_EQ(month_page::weekday_header(9, true)[0], "Sun");
  EXPECT_EQ(month_page::weekday_header(6, false)[0], "ش");
}

// Done items count towards a day's total and cancelled ones do not. Items dated outside the grid,
// or with no date, are passed over without adding an entry.
TEST(MonthModel, TotalsSkipCancelledAndDaysOutsideTheGrid) {
  const auto grid = calendar::month_grid("2026-05-13", true, 6, true, std::nullopt);
  std::vector<models::PlannerItem> items(5);
  items[0].scheduled_date = "2026-05-14";
  items[0].duration_minutes = 30;
  items[1].scheduled_date = "2026-05-14";
  items[1].duration_minutes = 45;
  items[1].status = PlannerItemStatus::Done;
  items[2].scheduled_date = "2026-05-14";
  items[2].status = PlannerItemStatus::Cancelled;
  items[3].scheduled_date = "2027-01-01";
  items[4].scheduled_date = std::nullopt;
  const auto totals = month_page::grid_totals(grid, items);
  EXPECT_EQ(totals.at("2026-05-14").count, 2U);
  // The open item's 30 minutes and the done item's 45 make 75, which the text below shows as 1h
  // 15m.
  EXPECT_EQ(totals.at("2026-05-14").planned_minutes, 75);
  EXPECT_EQ(totals.count("2027-01-01"), 0U);
  EXPECT_EQ(month_page::totals_text(totals.at("2026-05-14"), true, true), "2 \u00b7 1h 15m");
  // The Persian form changes the digits, the unit letters and the separator, which is an Arabic
  // comma instead of the middle dot.
  EXPECT_EQ(month_page::totals_text(totals.at("2026-05-14"), false, false), "۲\u060c ۱س ۱۵د");
  // A grid day without items still has an entry, since at() would throw otherwise, and its zero
  // total gives an empty text.
  EXPECT_EQ(month_page::totals_text(totals.at("2026-05-15"), true, true), "");
  EXPECT_EQ(month_page::day_items(items, "2026-05-14").size(), 2U);
}

TEST(MonthModel, BusyMarkersAndBadge) {
  EXPECT_EQ(month_page::busy_marker(BusyDayLevel::Normal), "");
  EXPECT_EQ(month_page::busy_marker(BusyDayLevel::Reduced), "◐");
  EXPECT_EQ(month_page::busy_marker(BusyDayLevel::Busy), "●");
  EXPECT_EQ(month_page::busy_marker(BusyDayLevel::Unavailable), "✕");
  models::BusyDay off;
  off.level = BusyDayLevel::Unavailable;
  off.available_minutes = 0;
  off.label = "Off / Unavailable";
  // A stored label is wrapped in the Unicode isolate marks U+2068 and U+2069, so that its own
  // writing direction cannot reorder the minutes after it. Zero minutes are still printed.
  EXPECT_EQ(month_page::busy_badge_text(off, "Busy", true, true), "\u2068Off / Unavailable\u2069 (0m)");
  // Without a stored label the badge uses the wording passed in, with no isolate marks around it.
  // 120 minutes become two hours.
  off.label.reset();
  off.available_minutes = 120;
  EXPECT_EQ(month_page::busy_badge_text(off, "شلوغ", false, false), "شلوغ (۲س)");
}

// The background is chosen in order: selected, then busy, then inside the month, then outside it.
// Being today does not change the background; it affects the border, the number's weight and,
// inside the month, the number's colour.
TEST(MonthModel, CellLookRules) {
  const auto p = light_palette();
  calendar::MonthDayCell cell;
  cell.in_month = true;
  struct Case {
    bool selected, busy, in_month, today;
    theme::Rgba bg, border, number;
    int weight;
  };
  // The first row is both selected and busy, to show that selection wins. The second drops only
  // the selection, which brings out the busy highlight.
  const Case cases[] = {
      {true, true, true, false, p.accent_tint, p.accent, p.accent, 700},
      {false, true, true, false, p.highlight_soft, p.border, p.text, 500},
      {false, false, true, true, p.surface_muted, p.chip_border, p.accent, 700},
      {false, false, false, false, p.window_background, p.border, p.text_faint, 500},
      // Today outside the month: bold but faint, with the chip border.
      {false, false, false, true, p.window_background, p.chip_border, p.text_faint, 700},
  };
  for (const Case& c : cases) {
    // The one cell is reused, so both flags have to be set on each pass or a row would inherit
    // them from the row before.
    cell.in_month = c.in_month;
    cell.is_current = c.today;
    const auto look = month_page::cell_look(cell, c.selected, c.busy, p);
    EXPECT_EQ(look.background, c.bg);
    EXPECT_EQ(look.border, c.border);
    EXPECT_EQ(look.number_color, c.number);
    EXPECT_EQ(look.number_weight, c.weight);
  }
}

// Tests write settings, items and busy days first, then call open_month and read the page by
// element id. Dates in element ids are ISO Gregorian even when the page shows the Jalali calendar.
class MonthPage : public telvo::testing::ViewFixture {
 protected:
  // Sets the page directly on the view, so these tests do not depend on the navigation controls.
  void open_month() {
    open();
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
      v.page = AppPage::Month;
      cx.notify();
    });
  }
  // Stores a busy day straight in the database. A failed assertion here returns from this helper
  // only, and the calling test carries on. Passing no label leaves the badge to its fallback
  // wording.
  void busy(const std::string& date, BusyDayLevel level, std::int32_t minutes, std::optional<std::string> label) {
    models::BusyDay d;
    d.id = util::new_id();
    d.date = date;
    d.level = level;
    d.available_minutes = minutes;
    d.label = std::move(label);
    ASSERT_TRUE(store::upsert_busy_day(db.conn(), d, true));
  }
  theme::ThemePalette palette() { return light_palette(); }
  // An element with no background gives a default colour, so a missing one shows up as a failed
  // comparison instead of reading an empty optional.
  engine::Rgba bg_of(const std::string& id) { return h->get(id).box.background.value_or(engine::Rgba{}); }
};

TEST_F(MonthPage, EnglishGregorianGridHeaderAndTotals) {
  set_settings(true);
  add_item("Design review", "2026-05-14", PlannerItemStatus::Todo, 600, 30);
  add_item("Gym", "2026-05-14", PlannerItemStatus::Done, std::nullopt, 45);
  // The 90 cancelled minutes must not reach the cell: 30 and 45 give two items and 1h 15m.
  add_item("Dropped", "2026-05-14", PlannerItemStatus::Cancelled, std::nullopt, 90);
  open_month();
  EXPECT_EQ(h->text_of("month-title"), "May 2026");
  EXPECT_EQ(h->text_of("month-weekday-0"), "Sat");
  EXPECT_EQ(h->text_of("month-weekday-6"), "Fri");
  // 1 May 2026 is a Friday: the grid starts on Saturday 25 April and ends on Friday 5 June.
  EXPECT_TRUE(h->exists("mcell-2026-04-25"));
  // Checking the day just beyond each end fixes the grid's exact extent, here 42 days or six full
  // weeks.
  EXPECT_FALSE(h->exists("mcell-2026-04-24"));
  EXPECT_TRUE(h->exists("mcell-2026-06-05"));
  EXPECT_FALSE(h->exists("mcell-2026-06-06"));
  EXPECT_EQ(h->text_of("mcell-total-2026-05-14"), "2 \u00b7 1h 15m");
  // A day without items has no total element at all, not an empty one.
  EXPECT_FALSE(h->exists("mcell-total-2026-05-15"));
  // Today (selected) gets the selected colours; a leading day of April the window background.
  EXPECT_EQ(bg_of("mcell-2026-05-13"), widgets::color(palette().accent_tint));
  EXPECT_EQ(bg_of("mcell-2026-04-25"), widgets::color(palette().window_background));
  EXPECT_EQ(bg_of("mcell-2026-05-20"), widgets::color(palette().surface_muted));
  // The selected day is 13 May and the items are on the 14th, so the list below the grid is empty.
  EXPECT_EQ(h->text_of("month-day-empty"), "No tasks scheduled on this day");
}

TEST_F(MonthPage, PersianJalaliGridAcrossTheMonthEnds) {
  set_settings(false);
  // The item is on the first day of the Jalali month, which falls in the middle of a Gregorian
  // one.
  add_item("جلسه", "2026-04-21", PlannerItemStatus::Todo, std::nullopt, 120);
  open_month();
  // 23 Ordibehesht 1405: the month runs from 21 April to 21 May 2026 (31 days).
  const auto first = calendar::jalali_to_gregorian(1405, 2, 1);
  const auto last = calendar::jalali_to_gregorian(1405, 2, 31);
  EXPECT_EQ(calendar::to_iso(first), "2026-04-21");
  EXPECT_EQ(calendar::to_iso(last), "2026-05-21");
  EXPECT_EQ(h->text_of("month-title"), "\u200fاردیبهشت ۱۴۰۵");
  EXPECT_EQ(h->text_of("month-weekday-0"), "ش");
  EXPECT_EQ(h->text_of("month-weekday-6"), "ج");
  // 1 Ordibehesht is a Tuesday: three leading days of Farvardin (Saturday to Monday).
  EXPECT_TRUE(h->exists("mcell-2026-04-18"));
  EXPECT_FALSE(h->exists("mcell-2026-04-17"));
  // The cell's text begins with its day number. The prefix is measured in bytes, because each
  // Persian digit takes two in UTF-8.
  EXPECT_EQ(h->text_of("mcell-2026-04-18").substr(0, std::string("۲۹").size()), "۲۹");
  EXPECT_EQ(h->text_of("mcell-total-2026-04-21"), "۱\u060c ۲س");
  // The trailing days end on a Friday.
  EXPECT_TRUE(h->exists("mcell-2026-05-22"));
  // Three leading days, 31 days of the month and one trailing day make 35, so this grid has five
  // weeks.
  EXPECT_FALSE(h->exists("mcell-2026-05-23"));
  EXPECT_EQ(h->text_of("month-day-empty"), "کاری برای این روز ثبت نشده است");
}

TEST_F(MonthPage, EveryWeekStartGivesHeaderMatchingTheGrid) {
  for (int start : {0, 1, 7, 9}) {
    SCOPED_TRACE(start);
    set_settings(true);
    // Written after set_settings, so the week start under test is the value in force when the page
    // opens.
    edit_settings([&](models::UserSettings& s) { s.week_start_day = static_cast<std::uint8_t>(start); });
    open_month();
    // Repeats the expected clamping: 0 becomes 1, 9 becomes 7, and 1 and 7 stay as they are.
    const int clamped = start == 0 ? 1 : (start > 7 ? 7 : start);
    const auto grid = calendar::month_grid("2026-05-13", true, static_cast<std::uint8_t>(clamped), true, std::nullopt);
    EXPECT_TRUE(h->exists("mcell-" + grid[0][0].iso_date));
    EXPECT_EQ(h->text_of("month-weekday-0"), calendar::weekday_short_en(grid[0][0].weekday));
    EXPECT_EQ(h->text_of("month-weekday-6"), calendar::weekday_short_en(grid[0][6].weekday));
    // Names the day outright, so the test does not rest only on the grid function that the page
    // may share.
    EXPECT_EQ(h->text_of("month-weekday-0"), clamped == 1 ? "Mon" : "Sun");
  }
}

TEST_F(MonthPage, PagingClampsTheDayAndKeepsTheSelection) {
  set_settings(true);
  // Today is moved before the page opens, because the opening anchor and selection are taken from
  // it.
  now.today = "2026-01-31";
  open_month();
  ASSERT_TRUE(h->click("month-next-btn"));
  // Paging moves the anchor, which decides the month shown, and leaves the selected day alone. 31
  // January has no match in February, so the anchor becomes the 28th.
  EXPECT_EQ(state().anchor_date, "2026-02-28");
  EXPECT_EQ(state().selected_date, "2026-01-31");
  EXPECT_EQ(h->text_of("month-title"), "February 2026");
  // 1 February 2026 is a Sunday: the selected 31 January is the grid's leading Saturday.
  EXPECT_TRUE(h->exists("mcell-2026-01-31"));
  EXPECT_FALSE(h->exists("mcell-2026-01-30"));
  // The day panel follows the selection, so it still describes 31 January while the title says
  // February.
  EXPECT_EQ(h->text_of("month-day-label"), calendar::date_label("2026-01-31", true, true, true, true, true));
  EXPECT_EQ(bg_of("mcell-2026-01-31"), widgets::color(palette().accent_tint));
  ASSERT_TRUE(h->click("month-prev-btn"));
  // Paging back starts from the clamped anchor: 28 February gives 28 January, and the original
  // 31st is not restored.
  EXPECT_EQ(state().anchor_date, "2026-01-28");
}

// Shahrivar has 31 days and Mehr has 30, so the day must be clamped by Jalali month lengths
// although the anchor is stored as a Gregorian date. Paging back gives 30 Shahrivar, not 31.
TEST_F(MonthPage, JalaliPagingFromTheThirtyFirstOfShahrivar) {
  set_settings(false);
  const std::string shahrivar_31 = calendar::to_iso(calendar::jalali_to_gregorian(1405, 6, 31));
  const std::string mehr_30 = calendar::to_iso(calendar::jalali_to_gregorian(1405, 7, 30));
  now.today = shahrivar_31;
  open_month();
  ASSERT_TRUE(h->click("month-next-btn"));
  EXPECT_EQ(state().anchor_date, mehr_30);
  EXPECT_EQ(h->text_of("month-title"), "\u200fمهر ۱۴۰۵");
  ASSERT_TRUE(h->click("month-prev-btn"));
  EXPECT_EQ(state().anchor_date, calendar::to_iso(calendar::jalali_to_gregorian(1405, 6, 30)));
}

TEST_F(MonthPage, BusyMarkersCellsAndSelectedDayBadge) {
  set_settings(true);
  // A stored day at the Normal level has an empty marker but is still highlighted and still gets a
  // badge. With no label, its badge is the plain fallback word, followed by 240 minutes as 4h.
  busy("2026-05-04", BusyDayLevel::Normal, 240, std::nullopt);
  busy("2026-05-05", BusyDayLevel::Reduced, 120, "Reduced");
  busy("2026-05-06", BusyDayLevel::Busy, 60, "Busy day");
  busy("2026-05-07", BusyDayLevel::Unavailable, 0, "Off / Unavailable");
  open_month();
  const struct {
    const char* date;
    const char* marker;
    const char* badge;
  } cases[] = {
      {"2026-05-04", "", "Busy (4h)"},
      {"2026-05-05", "◐", "\u2068Reduced\u2069 (2h)"},
      {"2026-05-06", "●", "\u2068Busy day\u2069 (1h)"},
      {"2026-05-07", "✕", "\u2068Off / Unavailable\u2069 (0m)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(h->text_of(std::string("mcell-busy-") + c.date), c.marker);
    // Read before the click, since selecting the cell replaces the busy highlight.
    EXPECT_EQ(bg_of(std::string("mcell-") + c.date), widgets::color(palette().highlight_soft));
    ASSERT_TRUE(h->click(std::string("mcell-") + c.date));
    EXPECT_EQ(state().selected_date, c.date);
    EXPECT_EQ(h->text_of("month-day-busy"), c.badge);
    // Selected wins over busy.
    EXPECT_EQ(bg_of(std::string("mcell-") + c.date), widgets::color(palette().accent_tint));
  }
  // A date with no stored busy day has no marker element.
  EXPECT_FALSE(h->exists("mcell-busy-2026-05-08"));
}

TEST_F(MonthPage, SelectedDayListsItsItemsOnly) {
  set_settings(true);
  const auto open_item = add_item("Write report", "2026-05-14", PlannerItemStatus::Todo, 540, 90);
  const auto done = add_item("Call mom", "2026-05-14", PlannerItemStatus::Done, std::nullopt, 15);
  const auto cancelled = add_item("Skipped", "2026-05-14", PlannerItemStatus::Cancelled);
  // The trip covers 13 to 15 May and the test selects the 14th, so an overlap rule would list it.
  // The page lists an item only on its scheduled date.
  models::PlannerItem trip;
  trip.title = "Trip";
  trip.scheduled_date = "2026-05-13";
  trip.end_date = "2026-05-15";
  const auto trip_item = add_item(trip);
  const auto inbox = add_item("Someday", std::nullopt);
  open_month();
  ASSERT_TRUE(h->click("mcell-2026-05-14"));
  EXPECT_TRUE(h->exists("month-item-" + open_item.id));
  EXPECT_TRUE(h->exists("month-item-" + done.id));
  EXPECT_FALSE(h->exists("month-item-" + cancelled.id));
  EXPECT_FALSE(h->exists("month-item-" + trip_item.id));  // its first day only
  EXPECT_FALSE(h->exists("month-item-" + inbox.id));
  // The title and the duration are separate texts that text_of joins without a space. The 540
  // start time does not appear in the row.
  EXPECT_EQ(h->text_of("month-item-" + open_item.id), "Write report1h 30m");
  EXPECT_EQ(h->text_of("month-day-label"), "Thu, May 14, 2026");
  // A neighbouring month's day can be selected; the grid stays on May.
  ASSERT_TRUE(h->click("mcell-2026-06-02"));
  EXPECT_EQ(state().selected_date, "2026-06-02");
  EXPECT_EQ(h->text_of("month-title"), "May 2026");
  EXPECT_EQ(bg_of("mcell-2026-06-02"), widgets::color(palette().accent_tint));
}

TEST_F(MonthPage, DoneItemIsStruckThrough) {
  set_settings(false);
  const auto done = add_item("تمرین", "2026-05-13", PlannerItemStatus::Done, std::nullopt, 45);
  open_month();
  EXPECT_EQ(h->text_of("month-item-" + done.id), "تمرین۴۵د");
  // The style is read from the title element, not from the whole row, whose text also includes the
  // duration.
  const auto title = h->get("month-item-title-" + done.id).text_style;
  EXPECT_TRUE(title.strikethrough);
  EXPECT_EQ(title.color, widgets::color(palette().text_faint));
}

// The busy cycle, add-task and item rows act on the day or item captured when the page was drawn.
TEST_F(MonthPage, CycleBusyAddTaskAndOpenItem) {
  set_settings(true);
  const auto item = add_item("Dentist", "2026-05-14", PlannerItemStatus::Todo, 600, 45);
  open_month();
  ASSERT_TRUE(h->click("mcell-2026-05-14"));
  const struct {
    const char* marker;
    const char* badge;
  } steps[] = {{"◐", "\u2068Reduced\u2069 (2h)"},
               {"●", "\u2068Busy day\u2069 (1h)"},
               {"✕", "\u2068Off / Unavailable\u2069 (0m)"}};
  for (const auto& step : steps) {
    ASSERT_TRUE(h->click("month-cycle-busy"));
    EXPECT_EQ(h->text_of("mcell-busy-2026-05-14"), step.marker);
    EXPECT_EQ(h->text_of("month-day-busy"), step.badge);
  }
  // The fourth click closes the cycle: marker and badge both go, as for a day that was never
  // marked.
  ASSERT_TRUE(h->click("month-cycle-busy"));
  EXPECT_FALSE(h->exists("mcell-busy-2026-05-14"));
  EXPECT_FALSE(h->exists("month-day-busy"));

  ASSERT_TRUE(h->click("month-add-task"));
  ASSERT_TRUE(state().task_modal);
  // The new task takes the selected 14 May, not today's 13 May, and an empty editing id marks it
  // as new.
  EXPECT_EQ(state().task_modal->date, "2026-05-14");
  EXPECT_FALSE(state().task_modal->editing_item_id);
  // Clears the modal through the state, so the check after the next click can only be met by a
  // modal that the item row opened.
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.task_modal.reset();
    cx.notify();
  });
  ASSERT_TRUE(h->click("month-item-" + item.id));
  ASSERT_TRUE(state().task_modal);
  // The editing id is optional, and an empty one compares unequal to the item's id, so this also
  // fails if the row opens a blank modal.
  EXPECT_EQ(state().task_modal->editing_item_id, item.id);
}

}  // namespace
