/*
 * Turns dates and minute counts into display text, for the Gregorian or the Jalali calendar, with
 * English or Persian words and a separate choice of digits. Date text is first read as a Gregorian
 * date and turned into a day number, which shown() converts to year, month and day in the chosen
 * calendar. Weekdays come from the same day number, so they do not depend on the calendar. Names
 * are then picked from fixed tables and joined in the word order of the language. Nothing is kept
 * between calls.
 */
#include "telvo/calendar_labels.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "telvo/calendar.hpp"

namespace telvo::calendar {
namespace {

constexpr std::array<std::string_view, 12> kMonthShortEn = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> kMonthLongEn = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 12> kMonthGregorianFa = {
    "ژانویه", "فوریه", "مارس", "آوریل", "مه", "ژوئن",
    "ژوئیه", "اوت", "سپتامبر", "اکتبر", "نوامبر", "دسامبر"};
constexpr std::array<std::string_view, 12> kMonthJalaliEn = {
    "Farvardin", "Ordibehesht", "Khordad", "Tir",  "Mordad", "Shahrivar",
    "Mehr",      "Aban",        "Azar",    "Dey",  "Bahman", "Esfand"};
constexpr std::array<std::string_view, 12> kMonthJalaliFa = {
    "فروردین", "اردیبهشت", "خرداد", "تیر", "مرداد", "شهریور",
    "مهر", "آبان", "آذر", "دی", "بهمن", "اسفند"};

// The weekday tables start at Monday, because index 0 answers weekday 1 and the numbers come from
// iso_weekday. Reordering one of them would shift its labels against the others.
constexpr std::array<std::string_view, 7> kWeekdayShortEn = {"Mon", "Tue", "Wed", "Thu",
                                                            "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kWeekdayLongEn = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 7> kWeekdayHeadFa = {"د", "س", "چ", "پ", "ج", "ش", "ی"};
// Only Tuesday carries a zero-width non-joiner between its two words.
constexpr std::array<std::string_view, 7> kWeekdayLongFa = {
    "دوشنبه", "سه\u200cشنبه", "چهارشنبه", "پنجشنبه", "جمعه", "شنبه", "یکشنبه"};

template <std::size_t N>
std::string_view pick(const std::array<std::string_view, N>& table, std::uint8_t number) {
  // Months and weekdays count from 1, so 0 and numbers past the table give an empty name instead
  // of a read out of bounds. Month 12 reads index 11; month 13 gives an empty view.
  if (number < 1 || number > N) return {};
  return table[number - 1];
}

// A date seen in the chosen calendar.
struct Shown {
  std::int32_t year;
  std::uint8_t month;
  std::uint8_t day;
};

// The month and day count from 1 in both calendars, so the result can go straight to the name
// tables.
Shown shown(std::int32_t day_number, bool gregorian) {
  if (gregorian) {
    const GregorianDate g = day_number_to_gregorian(day_number);
    return {g.year, g.month, g.day};
  }
  const JalaliDate j = gregorian_to_jalali(day_number);
  return {j.year, j.month, j.day};
}

// Month name for strips and labels (short English names for Gregorian English).
std::string_view label_month_name(std::uint8_t month, bool gregorian, bool english) {
  // Short and long forms differ only for Gregorian English. The other three combinations have one
  // name table each, which is why month_title replaces just that case.
  if (gregorian) return english ? month_name_short_en(month) : month_name_gregorian_fa(month);
  return english ? month_name_jalali_en(month) : month_name_jalali_fa(month);
}

// Compares text, not dates: the reference must be spelled exactly as day_number_to_iso writes it.
// Without a reference no day is marked current.
bool is_reference(const std::string& iso, const std::optional<std::string_view>& reference) {
  return reference.has_value() && iso == *reference;
}

}  // namespace

std::string_view month_name_short_en(std::uint8_t month) { return pick(kMonthShortEn, month); }
std::string_view month_name_long_en(std::uint8_t month) { return pick(kMonthLongEn, month); }
std::string_view month_name_gregorian_fa(std::uint8_t month) {
  return pick(kMonthGregorianFa, month);
}
std::string_view month_name_jalali_en(std::uint8_t month) { return pick(kMonthJalaliEn, month); }
std::string_view month_name_jalali_fa(std::uint8_t month) { return pick(kMonthJalaliFa, month); }
std::string_view weekday_short_en(std::uint8_t weekday) { return pick(kWeekdayShortEn, weekday); }
std::string_view weekday_long_en(std::uint8_t weekday) { return pick(kWeekdayLongEn, weekday); }
std::string_view weekday_head_fa(std::uint8_t weekday) { return pick(kWeekdayHeadFa, weekday); }
std::string_view weekday_long_fa(std::uint8_t weekday) { return pick(kWeekdayLongFa, weekday); }

// Finds the first day of the anchor's week, then describes seven days in a row from it. The result
// always holds seven entries, in display order.
std::vector<WeekDayInfo> week_days(std::string_view anchor, std::uint8_t week_start_day,
                                   bool gregorian, bool english, bool latin,
                                   std::optional<std::string_view> reference) {
  const std::string start_iso = week_start_iso(anchor, week_start_day);
  const std::int32_t start = gregorian_to_day_number(parse_iso_date_or_today(start_iso));
  std::vector<WeekDayInfo> days;
  days.reserve(7);
  for (std::int32_t k = 0; k < 7; ++k) {
    // Stepping the day number rather than the day of the month carries the week over month and
    // year ends in either calendar without a special case.
    const std::int32_t jdn = start + k;
    const Shown s = shown(jdn, gregorian);
    WeekDayInfo info;
    info.iso_date = day_number_to_iso(jdn);
    info.day_number_text = localized_number_u8(s.day, latin);
    info.weekday = iso_weekday(jdn);
    // The Persian short form is the one-letter column head, so anything that needs a readable
    // Persian weekday must take weekday_long.
    info.weekday_short = english ? weekday_short_en(info.weekday) : weekday_head_fa(info.weekday);
    info.weekday_long = english ? weekday_long_en(info.weekday) : weekday_long_fa(info.weekday);
    info.month_name = label_month_name(s.month, gregorian, english);
    info.year = s.year;
    info.is_current = is_reference(info.iso_date, reference);
    info.day = s.day;
    days.push_back(std::move(info));
  }
  return days;
}

// Builds whole weeks around the month that holds the date, so the first and last rows may show
// days of the neighbouring months. Each row has seven cells.
std::vector<std::vector<MonthDayCell>> month_grid(std::string_view date, bool gregorian,
                                                  std::uint8_t week_start_day, bool latin,
                                                  std::optional<std::string_view> reference) {
  const GregorianDate g = parse_iso_date_or_today(date);
  std::int32_t first = 0;
  int length = 0;
  if (gregorian) {
    first = gregorian_to_day_number(g.year, g.month, 1);
    length = gregorian_month_length(g.year, g.month);
  } else {
    // The date text is Gregorian even for a Jalali grid. It is converted to find the Jalali month,
    // and that month's first day is converted back to get its day number.
    const JalaliDate j = gregorian_to_jalali(gregorian_to_day_number(g));
    first = gregorian_to_day_number(jalali_to_gregorian(j.year, j.month, 1));
    length = jalali_month_length(j.year, j.month);
  }
  const int s = clamp_week_start(week_start_day);
  // Counts the cells before the 1st; adding 7 keeps the remainder from going negative. A month
  // starting on Monday (1) in a week starting on day 6 gives (1 - 6 + 7) % 7 = 2.
  const int lead = (iso_weekday(first) - s + 7) % 7;
  // Rounds up to full rows: 2 leading cells and 31 days give (2 + 31 + 6) / 7 = 5 rows, or 35
  // cells.
  const int rows = (lead + length + 6) / 7;
  const std::int32_t grid_start = first - lead;

  std::vector<std::vector<MonthDayCell>> grid(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows * 7; ++i) {
    const std::int32_t jdn = grid_start + i;
    const Shown shown_date = shown(jdn, gregorian);
    MonthDayCell cell;
    cell.iso_date = day_number_to_iso(jdn);
    cell.day_number_text = localized_number_u8(shown_date.day, latin);
    // Membership is decided by position in the grid, so it holds for both calendars without
    // comparing months.
    cell.in_month = i >= lead && i < lead + length;
    cell.is_current = is_reference(cell.iso_date, reference);
    cell.day = shown_date.day;
    cell.weekday = iso_weekday(jdn);
    grid[static_cast<std::size_t>(i / 7)].push_back(std::move(cell));
  }
  return grid;
}

std::string month_title(std::string_view date, bool gregorian, bool english, bool latin) {
  const Shown s = shown(gregorian_to_day_number(parse_iso_date_or_today(date)), gregorian);
  const std::string_view name = gregorian && english ? month_name_long_en(s.month)
                                                     : label_month_name(s.month, gregorian, english);
  return fmt::format("{} {}", name, localized_number_i32(s.year, latin));
}

std::string week_range_label(std::string_view start, std::string_view end, bool gregorian,
                             bool english, bool latin) {
  const Shown a = shown(gregorian_to_day_number(parse_iso_date_or_today(start)), gregorian);
  const Shown b = shown(gregorian_to_day_number(parse_iso_date_or_today(end)), gregorian);
  // The year is compared too, so a range between equal months of different years still names both
  // months.
  const bool same_month = a.month == b.month && a.year == b.year;
  const std::string d1 = localized_number_u8(a.day, latin);
  const std::string d2 = localized_number_u8(b.day, latin);
  const std::string_view m1 = label_month_name(a.month, gregorian, english);
  const std::string_view m2 = label_month_name(b.month, gregorian, english);
  // Only the year of the end date is printed. A range from 29 December 2025 to 4 January 2026
  // reads "Dec 29 – Jan 4, 2026" in Gregorian English.
  const std::string year = localized_number_i32(b.year, latin);
  if (english && gregorian) {
    if (same_month) return fmt::format("{} {} \u2013 {}, {}", m1, d1, d2, year);
    return fmt::format("{} {} \u2013 {} {}, {}", m1, d1, m2, d2, year);
  }
  if (english) {
    if (same_month) return fmt::format("{}\u2013{} {} {}", d1, d2, m2, year);
    return fmt::format("{} {} \u2013 {} {} {}", d1, m1, d2, m2, year);
  }
  if (same_month) return fmt::format("{} تا {} {} {}", d1, d2, m2, year);
  return fmt::format("{} {} تا {} {} {}", d1, m1, d2, m2, year);
}

std::string date_label(std::string_view date, bool gregorian, bool english, bool latin,
                       bool with_year, bool with_weekday) {
  const std::int32_t jdn = gregorian_to_day_number(parse_iso_date_or_today(date));
  const Shown s = shown(jdn, gregorian);
  const std::uint8_t weekday = iso_weekday(jdn);
  std::string prefix;
  if (with_weekday) {
    // Persian takes the long weekday name, since its short form is a single letter, and its own
    // comma sign.
    prefix = english ? fmt::format("{}, ", weekday_short_en(weekday))
                     : fmt::format("{}، ", weekday_long_fa(weekday));
  }
  std::string suffix;
  const bool gregorian_english = gregorian && english;
  if (with_year) {
    // The pattern is chosen while running, so it needs fmt::runtime to pass the compile-time
    // format check. Both patterns take exactly one argument, and a new one must do the same.
    suffix = fmt::format(fmt::runtime(gregorian_english ? ", {}" : " {}"), localized_number_i32(s.year, latin));
  }
  const std::string_view month = label_month_name(s.month, gregorian, english);
  const std::string day = localized_number_u8(s.day, latin);
  // Gregorian English puts the month first, as in "Mon, Mar 3, 2025". The other combinations put
  // the day first, so the same day reads "Mon, 13 Esfand 1403" in Jalali English.
  if (gregorian_english) return fmt::format("{}{} {}{}", prefix, month, day, suffix);
  return fmt::format("{}{} {}{}", prefix, day, month, suffix);
}

namespace {

std::string format_duration(std::int32_t minutes, bool english, bool latin, bool compact) {
  // Negative input is shown as 0 minutes. The test below uses the unclamped value, which is also
  // under 60, so it takes the minutes branch with m at 0.
  const std::int32_t m = std::max(minutes, 0);
  const std::int32_t hours = m / 60;
  const std::int32_t rest = m % 60;
  std::string text;
  if (minutes < 60) {
    text = english ? fmt::format("{}m", m)
                   : fmt::format(fmt::runtime(compact ? "{}د" : "{} دقیقه"), m);
  } else if (rest != 0) {
    // There is no unit above hours: 90 gives "1h 30m", 120 gives "2h" from the next branch, and
    // 1500 gives "25h".
    text = english ? fmt::format("{}h {}m", hours, rest)
                   : fmt::format(fmt::runtime(compact ? "{}س {}د" : "{} ساعت و {} دقیقه"), hours, rest);
  } else {
    text = english ? fmt::format("{}h", hours) : fmt::format(fmt::runtime(compact ? "{}س" : "{} ساعت"), hours);
  }
  // Digits are swapped in the finished text, so the digit choice stays independent of the
  // language.
  return latin ? text : to_persian_digits(text);
}

}  // namespace

std::string format_duration_long(std::int32_t minutes, bool english, bool latin) {
  return format_duration(minutes, english, latin, false);
}

// Compact changes only the Persian wording; English text is the same as from format_duration_long.
std::string format_duration_compact(std::int32_t minutes, bool english, bool latin) {
  return format_duration(minutes, english, latin, true);
}

}  // namespace telvo::calendar
