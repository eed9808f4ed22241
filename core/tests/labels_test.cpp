/*
 * Checks the calendar label functions against literal expected text, in Gregorian and Jalali dates
 * and in English and Persian wording. Three booleans pick the calendar, the language and the
 * digits, and the constants below bundle them so that case tables can name a combination. Most
 * tests loop over such a table and compare each result with its row. The dates are fixed, chiefly
 * around Monday 2026-12-14, except in the last test, which reads the current day.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "telvo/calendar.hpp"
#include "telvo/calendar_labels.hpp"

namespace cal = telvo::calendar;

namespace {

// The fields stand in the order in which the label functions take them. All three are bool, so
// swapping two here or in a call still compiles and only shows up as wrong text.
struct Flags {
  bool gregorian;
  bool english;
  bool latin;
};

constexpr Flags kGregorianEnglish{true, true, true};
constexpr Flags kGregorianPersian{true, false, false};
constexpr Flags kJalaliEnglish{false, true, true};
constexpr Flags kJalaliPersian{false, false, false};

}  // namespace

TEST(Labels, NameTables) {
  // Weekday numbers run from 1 for Monday to 7 for Sunday, which makes 2 Tuesday.
  EXPECT_EQ(cal::weekday_long_fa(2), "سه\u200cشنبه");
  // Starts at Monday so that entry w - 1 belongs to weekday w.
  const std::vector<std::string> persian_long = {"دوشنبه", "سه\u200cشنبه", "چهارشنبه", "پنجشنبه",
                                                 "جمعه", "شنبه", "یکشنبه"};
  const std::vector<std::string> heads = {"د", "س", "چ", "پ", "ج", "ش", "ی"};
  for (std::uint8_t w = 1; w <= 7; ++w) {
    EXPECT_EQ(cal::weekday_long_fa(w), persian_long[w - 1]);
    EXPECT_EQ(cal::weekday_head_fa(w), heads[w - 1]);
  }
  EXPECT_EQ(cal::weekday_long_en(3), "Wednesday");
  EXPECT_EQ(cal::month_name_short_en(9), "Sep");
  EXPECT_EQ(cal::month_name_long_en(5), "May");
  EXPECT_EQ(cal::month_name_gregorian_fa(7), "ژوئیه");
  EXPECT_EQ(cal::month_name_jalali_en(2), "Ordibehesht");
  EXPECT_EQ(cal::month_name_jalali_fa(12), "اسفند");
  // A number outside the table gives an empty string: 13 lies past the last month, and 0 below
  // comes before the first weekday.
  EXPECT_EQ(cal::month_name_jalali_fa(13), "");
  EXPECT_EQ(cal::weekday_long_en(0), "");
}

TEST(Labels, DateLabelsAndMonthTitles) {
  struct Case {
    Flags flags;
    bool with_year;
    bool with_weekday;
    std::string expected;
  };
  const std::string date = "2026-12-14";  // Monday, Jalali 1405-09-23
  // The last row mixes English wording with Persian digits, so the digit flag has to act on its
  // own and not follow the language.
  const std::vector<Case> cases = {
      {kGregorianEnglish, true, true, "Mon, Dec 14, 2026"},
      {kGregorianEnglish, false, false, "Dec 14"},
      {kGregorianPersian, true, true, "دوشنبه، ۱۴ دسامبر ۲۰۲۶"},
      {kJalaliPersian, true, true, "دوشنبه، ۲۳ آذر ۱۴۰۵"},
      {kJalaliEnglish, true, true, "Mon, 23 Azar 1405"},
      {kJalaliEnglish, false, true, "Mon, 23 Azar"},
      {kJalaliPersian, true, false, "۲۳ آذر ۱۴۰۵"},
      {{true, true, false}, true, false, "Dec ۱۴, ۲۰۲۶"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cal::date_label(date, c.flags.gregorian, c.flags.english, c.flags.latin, c.with_year,
                              c.with_weekday),
              c.expected);
  }
  // Persian wording with Latin digits, the opposite mix. The day after 23 Azar is 24 Azar, and
  // with_year is false, so the label ends at the month.
  EXPECT_EQ(cal::date_label("2026-12-15", false, false, true, false, true),
            "سه\u200cشنبه، 24 آذر");

  // One date gives two different titles because the month is taken in the chosen calendar: 14
  // December 2026 lies in Azar 1405.
  const std::vector<std::pair<Flags, std::string>> titles = {
      {kGregorianEnglish, "December 2026"},
      {kJalaliPersian, "آذر ۱۴۰۵"},
      {kJalaliEnglish, "Azar 1405"},
      {kGregorianPersian, "دسامبر ۲۰۲۶"},
  };
  for (const auto& [f, expected] : titles) {
    EXPECT_EQ(cal::month_title(date, f.gregorian, f.english, f.latin), expected);
  }
}

TEST(Labels, RangeLabels) {
  struct Case {
    std::string start;
    std::string end;
    Flags flags;
    std::string expected;
  };
  // A month shared by both ends is named once, and the calendar decides whether it is shared:
  // 2026-12-29 to 2027-01-04 crosses from December to January but is 8 to 14 Dey in Jalali. The
  // year printed is the end's, so 25 Esfand, a day of 1403, appears with 1404 after 1 Farvardin.
  const std::vector<Case> cases = {
      {"2026-12-12", "2026-12-18", kGregorianEnglish, "Dec 12 \u2013 18, 2026"},
      {"2026-12-12", "2026-12-18", kJalaliEnglish, "21\u201327 Azar 1405"},
      {"2026-12-12", "2026-12-18", kJalaliPersian, "۲۱ تا ۲۷ آذر ۱۴۰۵"},
      {"2026-12-12", "2026-12-18", kGregorianPersian, "۱۲ تا ۱۸ دسامبر ۲۰۲۶"},
      {"2026-12-29", "2027-01-04", kGregorianEnglish, "Dec 29 \u2013 Jan 4, 2027"},
      {"2026-12-29", "2027-01-04", kGregorianPersian, "۲۹ دسامبر تا ۴ ژانویه ۲۰۲۷"},
      {"2026-12-29", "2027-01-04", kJalaliEnglish, "8\u201314 Dey 1405"},
      {"2025-03-15", "2025-03-21", kJalaliEnglish, "25 Esfand \u2013 1 Farvardin 1404"},
      {"2025-03-15", "2025-03-21", kJalaliPersian, "۲۵ اسفند تا ۱ فروردین ۱۴۰۴"},
      // Same month name in two different years: different months, only the end's year.
      {"2025-12-01", "2026-12-31", kGregorianEnglish, "Dec 1 \u2013 Dec 31, 2026"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cal::week_range_label(c.start, c.end, c.flags.gregorian, c.flags.english,
                                    c.flags.latin),
              c.expected)
        << c.start << " " << c.end;
  }
}

TEST(Labels, Durations) {
  struct Case {
    int minutes;
    std::string english;
    std::string persian_long;
    std::string persian_compact;
  };
  // A zero part is dropped, so 60 gives "1h" and 720 gives "12h", but a total of 0 still prints
  // "0m". Negative minutes read as 0.
  const std::vector<Case> cases = {
      {45, "45m", "۴۵ دقیقه", "۴۵د"},
      {60, "1h", "۱ ساعت", "۱س"},
      {90, "1h 30m", "۱ ساعت و ۳۰ دقیقه", "۱س ۳۰د"},
      {0, "0m", "۰ دقیقه", "۰د"},
      {-5, "0m", "۰ دقیقه", "۰د"},
      {720, "12h", "۱۲ ساعت", "۱۲س"},
  };
  for (const auto& c : cases) {
    // English has one form for both functions; long and compact differ only in Persian.
    EXPECT_EQ(cal::format_duration_long(c.minutes, true, true), c.english) << c.minutes;
    EXPECT_EQ(cal::format_duration_compact(c.minutes, true, true), c.english) << c.minutes;
    EXPECT_EQ(cal::format_duration_long(c.minutes, false, false), c.persian_long) << c.minutes;
    EXPECT_EQ(cal::format_duration_compact(c.minutes, false, false), c.persian_compact)
        << c.minutes;
  }
  // Crosses language and digits: the second argument picks the unit words, the third the digits.
  EXPECT_EQ(cal::format_duration_long(90, true, false), "۱h ۳۰m");
  EXPECT_EQ(cal::format_duration_compact(90, false, true), "1س 30د");
}

TEST(Labels, WeekStrip) {
  // Week start 6 is Saturday, so the week holding Monday the 14th begins on the 12th. The last
  // argument is the day to mark as current.
  const auto days = cal::week_days("2026-12-14", 6, false, false, false, "2026-12-14");
  ASSERT_EQ(days.size(), 7u);
  const std::vector<std::string> heads = {"ش", "ی", "د", "س", "چ", "پ", "ج"};
  for (int k = 0; k < 7; ++k) {
    const auto& d = days[static_cast<std::size_t>(k)];
    EXPECT_EQ(d.iso_date, cal::day_number_to_iso(cal::gregorian_to_day_number(2026, 12, 12) + k));
    EXPECT_EQ(d.weekday_short, heads[static_cast<std::size_t>(k)]);
    EXPECT_EQ(d.is_current, k == 2) << k;
    // 12 December is 21 Azar, so the strip runs from 21 to 27 without leaving the month, and one
    // month name and year fit all seven days.
    EXPECT_EQ(d.day, 21 + k);
    EXPECT_EQ(d.month_name, "آذر");
    EXPECT_EQ(d.year, 1405);
  }
  EXPECT_EQ(days[0].day_number_text, "۲۱");
  EXPECT_EQ(days[0].weekday_long, "شنبه");
  // The weekday field keeps the Monday-based number whatever day the week starts on: the first
  // cell here is 6, not 1.
  EXPECT_EQ(days[0].weekday, 6);
  EXPECT_EQ(days[3].weekday_long, "سه\u200cشنبه");

  // The date is itself a Monday, so a Monday-first week starts on it. Without a current day no
  // cell is marked.
  const auto monday_first = cal::week_days("2026-12-14", 1, true, true, true, std::nullopt);
  EXPECT_EQ(monday_first.front().iso_date, "2026-12-14");
  EXPECT_EQ(monday_first.back().iso_date, "2026-12-20");
  EXPECT_EQ(monday_first.front().weekday_short, "Mon");
  EXPECT_EQ(monday_first.front().weekday_long, "Monday");
  EXPECT_EQ(monday_first.front().month_name, "Dec");
  EXPECT_EQ(monday_first.front().day_number_text, "14");
  EXPECT_EQ(monday_first.front().year, 2026);
  for (const auto& d : monday_first) EXPECT_FALSE(d.is_current);
}

TEST(Labels, MonthGrids) {
  struct Case {
    std::string date;
    bool gregorian;
    int week_start;
    std::size_t rows;
    std::string first_cell;
    int first_day;
    int lead;
  };
  // lead counts the cells before day 1, and rows follows from it. February 2026 starts on a
  // Sunday: with Monday first that is 6 + 28 = 34 cells, or 5 rows; with Sunday first it is 0 +
  // 28, exactly 4 rows.
  const std::vector<Case> cases = {
      {"2026-02-10", true, 1, 5, "2026-01-26", 26, 6},
      {"2026-02-10", true, 7, 4, "2026-02-01", 1, 0},
      {"2026-12-14", false, 6, 5, "2026-11-21", 30, 1},  // Azar 1405
      {"2026-12-14", true, 0, 5, "2026-11-30", 30, 1},   // 0 reads as Monday
  };
  for (const auto& c : cases) {
    const auto grid = cal::month_grid(c.date, c.gregorian, static_cast<std::uint8_t>(c.week_start),
                                      true, "2026-12-14");
    // Stops here on a wrong row count, since front() on an empty grid would be undefined.
    ASSERT_EQ(grid.size(), c.rows) << c.date;
    const auto& first = grid.front().front();
    EXPECT_EQ(first.iso_date, c.first_cell);
    EXPECT_EQ(first.day, c.first_day);
    int in_month = 0;
    int current = 0;
    for (std::size_t r = 0; r < grid.size(); ++r) {
      ASSERT_EQ(grid[r].size(), 7u);
      for (std::size_t i = 0; i < 7; ++i) {
        const auto& cell = grid[r][i];
        // Flat position in the grid, so it can be compared with lead across rows.
        const int index = static_cast<int>(r * 7 + i);
        in_month += cell.in_month ? 1 : 0;
        current += cell.is_current ? 1 : 0;
        if (index == c.lead) {
          EXPECT_TRUE(cell.in_month);
          EXPECT_EQ(cell.day, 1);
        }
        if (index < c.lead) {
          EXPECT_FALSE(cell.in_month);
        }
      }
    }
    // Days in the month shown: 28 for February 2026, 31 for December and 30 for Azar. Counting
    // them also catches trailing cells wrongly marked as in the month.
    EXPECT_EQ(in_month, c.gregorian ? (c.date == "2026-02-10" ? 28 : 31) : 30);
    // The marked day is 2026-12-14 in each case, so the February grids must have no current cell.
    EXPECT_EQ(current, c.date == "2026-12-14" ? 1 : 0);
  }
  const auto persian = cal::month_grid("2026-12-14", false, 6, false, std::nullopt);
  // 1 Azar 1405 is Sunday 22 November, the second column when Saturday comes first.
  EXPECT_EQ(persian[0][1].day_number_text, "۱");
  EXPECT_EQ(persian[0][1].iso_date, "2026-11-22");
  EXPECT_EQ(persian[0][1].weekday, 7);
}

TEST(Labels, UnreadableDateMeansToday) {
  const std::string today = cal::today_iso();
  // The unreadable date falls back to today, and today is also the day to mark, so exactly one of
  // the seven cells must be current.
  const auto strip = cal::week_days("not a date", 1, true, true, true, today);
  int current = 0;
  for (const auto& d : strip) current += d.is_current ? 1 : 0;
  EXPECT_EQ(current, 1);
  EXPECT_EQ(cal::date_label("", true, true, true, true, true),
            cal::date_label(today, true, true, true, true, true));
  EXPECT_EQ(cal::month_title("x", false, true, true), cal::month_title(today, false, true, true));
}
