/*
 * Checks the calendar code against figures it did not produce itself: fixed date pairs,
 * std::chrono's civil calendar and the C library clock. Gregorian dates are turned into Julian day
 * numbers, and gregorian_to_jalali reads those, while jalali_to_gregorian gives a Gregorian date
 * directly, so a full round trip crosses all three forms. Tests that read the clock allow for time
 * passing between two readings. The tests share no data, but the time zone test changes TZ for the
 * whole process and has to put it back before it ends.
 */
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "telvo/calendar.hpp"

namespace cal = telvo::calendar;
using cal::GregorianDate;
using cal::JalaliDate;

namespace {

// Today's local date computed here from the C library, independently of the calendar code.
std::string local_today_iso() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // A date with a four-digit year takes ten characters plus the terminator, so 16 bytes are
  // enough.
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Accepts either side of a midnight that passes while the call runs.
template <typename F>
void expect_today(F&& f) {
  // The two readings bracket the single call to f. On an ordinary run they are equal and the check
  // is exact; they differ only when the date turned in between.
  const std::string before = local_today_iso();
  const std::string got = f();
  const std::string after = local_today_iso();
  EXPECT_TRUE(got == before || got == after) << got;
}

}  // namespace

TEST(Calendar, KnownDatesConvertBothWays) {
  struct Case {
    GregorianDate g;
    JalaliDate j;
  };
  // The pairs sit around year and month ends. 1403 is a leap year, so 2025-03-20 is still
  // 1403-12-30 and the new year waits until 2025-03-21, while 1402 ends on day 29.
  const std::vector<Case> cases = {
      {{2024, 3, 20}, {1403, 1, 1}},  {{2025, 3, 20}, {1403, 12, 30}},
      {{2025, 3, 21}, {1404, 1, 1}},  {{2024, 3, 19}, {1402, 12, 29}},
      {{2000, 1, 1}, {1378, 10, 11}}, {{2026, 12, 14}, {1405, 9, 23}},
      {{2026, 3, 21}, {1405, 1, 1}},  {{2024, 9, 21}, {1403, 6, 31}},
      {{2024, 10, 21}, {1403, 7, 30}}, {{1979, 2, 11}, {1357, 11, 22}},
  };
  for (const auto& c : cases) {
    const auto jdn = cal::gregorian_to_day_number(c.g);
    EXPECT_EQ(cal::gregorian_to_jalali(jdn), c.j) << cal::to_iso(c.g);
    EXPECT_EQ(cal::jalali_to_gregorian(c.j.year, c.j.month, c.j.day), c.g) << cal::to_iso(c.g);
  }
  // Fixes the absolute numbering, which round trips alone would not catch if both directions were
  // shifted by the same amount. 2000-01-01 was a Saturday, 6 in ISO numbering.
  EXPECT_EQ(cal::gregorian_to_day_number(2000, 1, 1), 2451545);
  EXPECT_EQ(cal::iso_weekday(2451545), 6);
}

TEST(Calendar, EveryDayFrom1800To2200RoundTrips) {
  using namespace std::chrono;
  const auto first = cal::gregorian_to_day_number(1800, 1, 1);
  const auto last = cal::gregorian_to_day_number(2200, 12, 31);
  // Julian day 2440588 is 1970-01-01; the standard library's civil calendar is the outside check.
  const sys_days epoch{};
  // Starts one day before the range so that the first pass already has a predecessor to compare
  // with.
  JalaliDate previous_jalali = cal::gregorian_to_jalali(first - 1);
  for (auto jdn = first; jdn <= last; ++jdn) {
    const year_month_day ymd{epoch + days{jdn - 2440588}};
    const GregorianDate expected{static_cast<int>(ymd.year()),
                                 static_cast<std::uint8_t>(static_cast<unsigned>(ymd.month())),
                                 static_cast<std::uint8_t>(static_cast<unsigned>(ymd.day()))};
    const GregorianDate g = cal::day_number_to_gregorian(jdn);
    // ASSERT ends the test at the first wrong day; with EXPECT one early error could be reported
    // again for each of the 146,462 days.
    ASSERT_EQ(g, expected) << jdn;
    ASSERT_EQ(cal::gregorian_to_day_number(g), jdn);
    ASSERT_EQ(cal::iso_weekday(jdn), weekday{epoch + days{jdn - 2440588}}.iso_encoding());

    const JalaliDate j = cal::gregorian_to_jalali(jdn);
    ASSERT_EQ(cal::jalali_to_gregorian(j.year, j.month, j.day), g) << cal::to_iso(g);
    // Jalali days are consecutive too: the next day of the month, or day 1 of the next month.
    if (j.day == 1) {
      // A month may only end on its full length. If the previous day was 1403-12-30, the length
      // must be 30 and the month has to wrap from 12 to 1.
      ASSERT_EQ(previous_jalali.day, cal::jalali_month_length(previous_jalali.year,
                                                              previous_jalali.month));
      ASSERT_EQ(j.month, previous_jalali.month == 12 ? 1 : previous_jalali.month + 1);
    } else {
      ASSERT_EQ(j.day, previous_jalali.day + 1);
      ASSERT_EQ(j.month, previous_jalali.month);
    }
    previous_jalali = j;
  }
}

TEST(Calendar, JalaliLeapYearsFollowTheOfficialCycle) {
  for (int jy = 1206; jy <= 1498; ++jy) {
    // Leap years are picked by the remainder in a 33-year cycle. 1403 = 42 * 33 + 17 is leap and
    // 1404, with remainder 18, is not. The next is 1408 with remainder 22, a gap of five years
    // instead of four.
    const int r = jy % 33;
    const bool official = r == 1 || r == 5 || r == 9 || r == 13 || r == 17 || r == 22 ||
                          r == 26 || r == 30;
    EXPECT_EQ(cal::is_jalali_leap_year(jy), official) << jy;
    EXPECT_EQ(cal::jalali_month_length(jy, 12), official ? 30 : 29) << jy;
    // The year's length agrees with the leap rule.
    const auto start = cal::gregorian_to_day_number(cal::jalali_to_gregorian(jy, 1, 1));
    // Measures the year from one first day to the next, which tests the conversion separately from
    // the leap and month length functions. The last pass therefore also converts the first day of
    // 1499.
    const auto next = cal::gregorian_to_day_number(cal::jalali_to_gregorian(jy + 1, 1, 1));
    EXPECT_EQ(next - start, official ? 366 : 365) << jy;
  }
  for (int jy : {1395, 1399, 1403, 1408}) EXPECT_TRUE(cal::is_jalali_leap_year(jy)) << jy;
  for (int jy : {1396, 1397, 1398, 1400, 1401, 1402, 1404, 1405, 1406, 1407, 1409, 1410, 1411}) {
    EXPECT_FALSE(cal::is_jalali_leap_year(jy)) << jy;
  }
}

TEST(Calendar, NowruzDates) {
  // The date moves from 20 to 21 March because 1403 has 366 days, while the span from March 2024
  // to March 2025 contains no 29 February.
  const std::vector<std::pair<int, GregorianDate>> cases = {
      {1403, {2024, 3, 20}}, {1404, {2025, 3, 21}}, {1405, {2026, 3, 21}}};
  for (const auto& [jy, g] : cases) EXPECT_EQ(cal::jalali_to_gregorian(jy, 1, 1), g) << jy;
}

TEST(Calendar, MonthLengths) {
  EXPECT_EQ(cal::gregorian_month_length(2024, 2), 29);
  // A century year is leap only when 400 divides it, so 1900 has 28 days in February and 2000 has
  // 29.
  EXPECT_EQ(cal::gregorian_month_length(1900, 2), 28);
  EXPECT_EQ(cal::gregorian_month_length(2000, 2), 29);
  const int expected[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(cal::gregorian_month_length(2025, static_cast<std::uint8_t>(m)), expected[m - 1]);
  }
  // Month 12 is left out because its length depends on the year; the leap year test covers it.
  for (int m = 1; m <= 11; ++m) {
    EXPECT_EQ(cal::jalali_month_length(1404, static_cast<std::uint8_t>(m)), m <= 6 ? 31 : 30);
  }
}

TEST(Calendar, OutOfRangeJalaliDaysMoveTheDayNumber) {
  // The day is an offset from the start of the month: day 32 of a 31-day month lands on
  // 1403-02-01, and day 0 is the last day of 1402.
  EXPECT_EQ(cal::jalali_to_gregorian(1403, 1, 32), (GregorianDate{2024, 4, 20}));
  EXPECT_EQ(cal::jalali_to_gregorian(1403, 1, 0), (GregorianDate{2024, 3, 19}));
  // Years beyond the breaks table are extrapolated, not refused.
  const auto far = cal::jalali_to_gregorian(3500, 1, 1);
  EXPECT_EQ(cal::gregorian_to_jalali(cal::gregorian_to_day_number(far)), (JalaliDate{3500, 1, 1}));
}

TEST(Calendar, WeekStart) {
  // The number is the ISO weekday that opens the week. 2026-12-14 is a Monday, so start 6 goes
  // back two days to Saturday. Values outside 1 to 7 act as the nearest end: 0 gives Monday and 9
  // gives Sunday. A date already on the start day stays put.
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {"2026-12-14", 6, "2026-12-12"}, {"2026-12-14", 1, "2026-12-14"},
      {"2026-12-14", 0, "2026-12-14"}, {"2026-12-14", 9, "2026-12-13"},
      {"2026-12-12", 6, "2026-12-12"}, {"2026-01-01", 6, "2025-12-27"},
  };
  for (const auto& [date, start, expected] : cases) {
    EXPECT_EQ(cal::week_start_iso(date, static_cast<std::uint8_t>(start)), expected)
        << date << " " << start;
  }
}

TEST(Calendar, AddMonths) {
  // The flag picks the calendar in which months are counted, and a day too large for the target
  // month becomes its last day. In the Jalali rows 2024-09-21 is 1403-06-31, and month 7 has 30
  // days, so the result is 1403-07-30, or 2024-10-21.
  const std::vector<std::tuple<std::string, int, bool, std::string>> cases = {
      {"2025-01-31", 1, true, "2025-02-28"},  {"2024-01-31", 1, true, "2024-02-29"},
      {"2025-01-15", -1, true, "2024-12-15"}, {"2025-03-31", -13, true, "2024-02-29"},
      {"2025-12-10", 1, true, "2026-01-10"},  {"2025-06-10", -30, true, "2022-12-10"},
      {"2024-09-21", 1, false, "2024-10-21"}, {"2025-02-18", 1, false, "2025-03-20"},
      {"2024-02-19", 1, false, "2024-03-19"}, {"2025-03-21", -1, false, "2025-02-19"},
      {"2026-12-14", 12, false, "2027-12-14"},
  };
  for (const auto& [date, delta, gregorian, expected] : cases) {
    EXPECT_EQ(cal::add_months(date, delta, gregorian), expected)
        << date << " " << delta << " " << gregorian;
  }
}

TEST(Calendar, ParseIsoDate) {
  EXPECT_EQ(cal::parse_iso_date_or_today(" 2025-03-21 "), (GregorianDate{2025, 3, 21}));
  EXPECT_EQ(cal::parse_iso_date_or_today("\t2024-02-29\n"), (GregorianDate{2024, 2, 29}));
  // U+2003 EM SPACE is white space too.
  EXPECT_EQ(cal::parse_iso_date_or_today("\u20032025-03-21"), (GregorianDate{2025, 3, 21}));
  // White space is dropped only at the ends, so the blank inside "2025- 03-21" is refused. Days
  // are checked against the real month, which rules out 2023-02-29.
  for (const char* bad : {"", "tomorrow", "2025-02-30", "2025-13-01", "2025-03-21x", "2025/03/21",
                          "2025-03", "20250321", "2025- 03-21", "2023-02-29"}) {
    EXPECT_FALSE(cal::parse_iso_date(bad).has_value()) << bad;
    // The fallback is the current date, so it needs the midnight allowance.
    expect_today([&] { return cal::to_iso(cal::parse_iso_date_or_today(bad)); });
  }
}

TEST(Calendar, ClockReadsLocalTime) {
  expect_today([] { return cal::today_iso(); });
  const std::string hhmm = cal::now_hhmm();
  // Must hold before the indexing and substr calls below.
  ASSERT_EQ(hhmm.size(), 5u);
  EXPECT_EQ(hhmm[2], ':');
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const int minute_of_day = tm.tm_hour * 60 + tm.tm_min;
  const int got = std::stoi(hhmm.substr(0, 2)) * 60 + std::stoi(hhmm.substr(3, 2));
  // Adding 1440 before the remainder handles midnight: a reading of 23:59 followed by 00:00 gives
  // (0 - 1439 + 1440) % 1440 = 1.
  EXPECT_LE((minute_of_day - got + 1440) % 1440, 1);
}

// A time zone changed while the program runs moves the local date at the
// next reading: 26 hours apart, the two zones never share a date.
TEST(Calendar, ClockFollowsAChangedTimeZone) {
  const char* was = std::getenv("TZ");
  // Copied at once, because setenv may invalidate the pointer from getenv. Afterwards was is only
  // compared with null, which tells an unset TZ from an empty one.
  const std::string saved = was != nullptr ? was : "";
  const auto read_in = [](const char* zone) {
    // No tzset here: the calendar code has to notice the new zone by itself.
    setenv("TZ", zone, 1);
    return cal::to_iso(cal::local_now().date);
  };
  const std::string west = read_in("<-12>12");   // UTC-12
  const std::string east = read_in("<+14>-14");  // UTC+14
  if (was != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // Brings the C library back to the restored zone for whatever runs next in this process.
  tzset();
  EXPECT_LT(west, east);
}

TEST(Calendar, IsoText) {
  // Years at and past the four-digit edges.
  const struct {
    // The year is padded to four digits without counting the sign, so -1 becomes -0001, and longer
    // years are not cut.
    cal::GregorianDate date;
    const char* iso;
  } cases[] = {
      {{987, 7, 4}, "0987-07-04"},   {{0, 1, 1}, "0000-01-01"},     {{9999, 12, 31}, "9999-12-31"},
      {{10000, 1, 9}, "10000-01-09"}, {{-1, 10, 20}, "-0001-10-20"}, {{-12345, 2, 3}, "-12345-02-03"},
  };
  for (const auto& c : cases) EXPECT_EQ(cal::to_iso(c.date), c.iso) << c.iso;
  EXPECT_EQ(cal::day_number_to_iso(2451545), "2000-01-01");
}

TEST(Calendar, Digits) {
  // Persian and Arabic-Indic digits have separate code points, and both must become ASCII. The
  // opposite direction converts ASCII digits only, so an Arabic-Indic 4 passes through unchanged.
  EXPECT_EQ(cal::digits_to_ascii("۱۲:۳۰٤"), "12:304");
  EXPECT_EQ(cal::digits_to_ascii("a٠١۹b"), "a019b");
  EXPECT_EQ(cal::to_persian_digits("10:05 AM"), "۱۰:۰۵ AM");
  EXPECT_EQ(cal::to_persian_digits("٤"), "٤");
  EXPECT_EQ(cal::to_persian_digits(cal::digits_to_ascii("۰۱۲۳۴۵۶۷۸۹")), "۰۱۲۳۴۵۶۷۸۹");
  // False asks for Persian digits and true for ASCII; the minus sign stays ASCII in either case.
  EXPECT_EQ(cal::localized_number_i32(-5, false), "-۵");
  EXPECT_EQ(cal::localized_number_i32(1405, true), "1405");
  EXPECT_EQ(cal::localized_number_u8(7, true), "7");
  EXPECT_EQ(cal::localized_number_u8(23, false), "۲۳");
}
