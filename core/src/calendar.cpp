/*
 * Converts dates between the Gregorian calendar, the Jalali calendar and a running day number, and
 * handles their text forms. The day number is the hub: g2d and d2g link it to Gregorian dates, and
 * the Jalali conversions count days from 1 Farvardin, which jalali_year_info places in March. Week
 * and month steps parse ISO text, calculate on day numbers or month counts, and write ISO text
 * again. Text that does not parse is replaced by the local date in those steps, so their result
 * can then depend on the clock.
 */
#include "telvo/calendar.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "utf8_text.hpp"

namespace telvo::calendar {
namespace {

// Breaks of the Jalali leap cycle (Borkowski).
constexpr std::array<std::int64_t, 20> kBreaks = {-61,  9,    38,   199,  426,  686,  756,
                                                  818,  1111, 1181, 1210, 1635, 2060, 2097,
                                                  2192, 2262, 2324, 2394, 2456, 3178};

struct JalaliYearInfo {
  std::int64_t gregorian_year;
  std::int64_t march;  // day of March of 1 Farvardin
  // Other values count the years since the last leap year, so 1 means that the year before was
  // leap. gregorian_to_jalali relies on that.
  std::int64_t leap;   // 0 for a leap year
};

// Integer arithmetic is done in 64 bits so that no input can overflow; results
// for dates of any realistic range fit 32 bits.
JalaliYearInfo jalali_year_info(std::int64_t jy) {
  // A Jalali year begins in the Gregorian year 621 later: 1403 starts in 2024.
  const std::int64_t gy = jy + 621;
  std::int64_t leap_j = -14;
  std::int64_t jp = kBreaks[0];
  std::int64_t jump = 0;
  // Adds up the leap years of each full period before jy and stops in the period that holds it,
  // leaving jp at its start and jump at its length. For 1403 that is the period from 1210 with a
  // length of 425.
  for (std::size_t i = 1; i < kBreaks.size(); ++i) {
    const std::int64_t jm = kBreaks[i];
    jump = jm - jp;
    if (jy < jm) break;
    leap_j += jump / 33 * 8 + jump % 33 / 4;
    jp = jm;
  }
  std::int64_t n = jy - jp;
  leap_j += n / 33 * 8 + (n % 33 + 3) / 4;
  if (jump % 33 == 4 && jump - n == 4) leap_j += 1;
  // Leap days on the Gregorian side; the difference between the two counts shifts the new year
  // around 20 March. For 1403 both are 341, which gives 20 March 2024.
  const std::int64_t leap_g = gy / 4 - (gy / 100 + 1) * 3 / 4 - 150;
  const std::int64_t march = 20 + leap_j - leap_g;
  if (jump - n < 6) n = n - jump + (jump + 4) / 33 * 33;
  std::int64_t leap = ((n + 1) % 33 - 1) % 4;
  // The remainder is -1 when n + 1 is a multiple of 33, as for n = 32. That is a fifth year after
  // a leap year, so it becomes 4 and is not taken for a leap year.
  if (leap == -1) leap = 4;
  return {gy, march, leap};
}

// Yields the Julian Day Number, for example 2451545 for 1 January 2000. January and February are
// counted with the year before (a is -1), which puts the leap day at the end of the counted year.
// The months then run from March as 0, and (153 * k + 2) / 5 gives the days before month k: 31 for
// April, 61 for May.
std::int64_t g2d(std::int64_t y, std::int64_t m, std::int64_t d) {
  const std::int64_t a = (m - 8) / 6;
  return (y + a + 100100) * 1461 / 4 + (153 * ((m + 9) % 12) + 2) / 5 + d -
         (y + a + 100100) / 100 * 3 / 4 - 34839656;
}

struct G64 {
  std::int64_t y, m, d;
};

G64 d2g(std::int64_t jdn) {
  const std::int64_t j = 4 * jdn + 139357723 + 4 * ((4 * jdn + 183187720) / 146097 * 3 / 4);
  const std::int64_t i = j % 1461 / 4 * 5 + 308;
  const std::int64_t day = i % 153 / 5 + 1;
  const std::int64_t month = i / 153 % 12 + 1;
  // Reverses the shift in g2d: (8 - month) / 6 is 1 for January and February and 0 for the other
  // months.
  const std::int64_t year = j / 1461 - 100100 + (8 - month) / 6;
  return {year, month, day};
}

// C++ division truncates towards zero, which would put month counts below zero in the wrong year:
// -1 / 12 is 0, but -1 is needed.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Accepts ASCII digits only and writes out only on success. There is no overflow check, so max_len
// must stay small enough for an int; the callers here pass 4 at most.
bool parse_digits(std::string_view s, std::size_t min_len, std::size_t max_len, int& out) {
  if (s.size() < min_len || s.size() > max_len) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

std::string render_number(std::int64_t n, bool latin) {
  std::string text = fmt::format("{}", n);
  return latin ? text : to_persian_digits(text);
}

}  // namespace

LocalNow local_now() {
  // Date and time come from a single reading, so they cannot fall on different sides of midnight.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  // localtime_r keeps the zone it first read; a zone changed while the
  // program runs (TZ, /etc/localtime) counts from the next reading.
  tzset();
  localtime_r(&now, &tm);
  LocalNow result;
  result.date = GregorianDate{tm.tm_year + 1900, static_cast<std::uint8_t>(tm.tm_mon + 1),
                              static_cast<std::uint8_t>(tm.tm_mday)};
  result.hour = static_cast<std::uint8_t>(tm.tm_hour);
  result.minute = static_cast<std::uint8_t>(tm.tm_min);
  return result;
}

GregorianDate today() { return local_now().date; }

// Fields may lack leading zeros, so "2024-3-5" is accepted. Anything after the day, such as a
// time, fails the digit check, and so does a leading minus, which leaves the year empty.
std::optional<GregorianDate> parse_iso_date(std::string_view text) {
  const auto first = text.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  int y = 0;
  int m = 0;
  int d = 0;
  if (!parse_digits(text.substr(0, first), 1, 4, y) ||
      !parse_digits(text.substr(first + 1, second - first - 1), 1, 2, m) ||
      !parse_digits(text.substr(second + 1), 1, 2, d)) {
    return std::nullopt;
  }
  // The month must be checked before its length is looked up, because gregorian_month_length
  // answers 30 for a month out of range.
  if (m < 1 || m > 12 || d < 1) return std::nullopt;
  if (d > gregorian_month_length(y, static_cast<std::uint8_t>(m))) return std::nullopt;
  return GregorianDate{y, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d)};
}

// Never fails: "2024-02-30" silently gives the current date. Callers that must detect bad input
// need parse_iso_date.
GregorianDate parse_iso_date_or_today(std::string_view text) {
  if (auto date = parse_iso_date(utf8_text::trim(text))) return *date;
  return today();
}

std::string to_iso(const GregorianDate& date) {
  // The usual four-digit year without the formatter: an import writes two per event.
  if (date.year >= 0 && date.year <= 9999 && date.month <= 99 && date.day <= 99) {
    const auto y = static_cast<unsigned>(date.year);
    const char text[10] = {static_cast<char>('0' + y / 1000),       static_cast<char>('0' + y / 100 % 10),
                           static_cast<char>('0' + y / 10 % 10),    static_cast<char>('0' + y % 10),
                           '-',
                           static_cast<char>('0' + date.month / 10), static_cast<char>('0' + date.month % 10),
                           '-',
                           static_cast<char>('0' + date.day / 10),   static_cast<char>('0' + date.day % 10)};
    // The array has no terminating zero, so its length is passed explicitly.
    return std::string(text, sizeof text);
  }
  // The sign is written apart so that the year keeps four digits: -5 becomes "-0005". Widening
  // first lets even the smallest 32-bit year be negated without overflow.
  if (date.year < 0) return fmt::format("-{:04}-{:02}-{:02}", -static_cast<std::int64_t>(date.year),
                                        date.month, date.day);
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::string day_number_to_iso(std::int32_t day_number) {
  return to_iso(day_number_to_gregorian(day_number));
}

std::string today_iso() { return to_iso(today()); }

std::string now_hhmm() {
  const LocalNow now = local_now();
  return fmt::format("{:02}:{:02}", now.hour, now.minute);
}

bool is_gregorian_leap_year(std::int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool is_jalali_leap_year(std::int32_t jalali_year) {
  return jalali_year_info(jalali_year).leap == 0;
}

std::uint8_t gregorian_month_length(std::int32_t year, std::uint8_t month) {
  if (month == 2) return is_gregorian_leap_year(year) ? 29 : 28;
  // The constant is a bit mask indexed by month, with bits 1, 3, 5, 7, 8, 10 and 12 set for the
  // months of 31 days.
  if (month >= 1 && month <= 12 && ((5546u >> month) & 1u)) return 31;
  return 30;
}

std::uint8_t jalali_month_length(std::int32_t jalali_year, std::uint8_t jalali_month) {
  if (jalali_month <= 6) return 31;
  if (jalali_month <= 11) return 30;
  return is_jalali_leap_year(jalali_year) ? 30 : 29;
}

std::int32_t gregorian_to_day_number(std::int32_t year, std::uint8_t month, std::uint8_t day) {
  return static_cast<std::int32_t>(g2d(year, month, day));
}

std::int32_t gregorian_to_day_number(const GregorianDate& date) {
  return gregorian_to_day_number(date.year, date.month, date.day);
}

GregorianDate day_number_to_gregorian(std::int32_t day_number) {
  const G64 g = d2g(day_number);
  return GregorianDate{static_cast<std::int32_t>(g.y), static_cast<std::uint8_t>(g.m),
                       static_cast<std::uint8_t>(g.d)};
}

JalaliDate gregorian_to_jalali(std::int32_t day_number) {
  const std::int64_t gy = d2g(day_number).y;
  std::int64_t jy = gy - 621;
  const JalaliYearInfo info = jalali_year_info(jy);
  // Days since 1 Farvardin of jy, negative for dates before the new year. The first six months
  // have 31 days each and so cover 0 to 185.
  std::int64_t k = day_number - g2d(gy, 3, info.march);
  if (k >= 0 && k <= 185) {
    return JalaliDate{static_cast<std::int32_t>(jy), static_cast<std::uint8_t>(1 + k / 31),
                      static_cast<std::uint8_t>(k % 31 + 1)};
  }
  if (k > 185) {
    k -= 186;
  } else {
    // The date belongs to the previous Jalali year, and k becomes the offset into its second half.
    // 1 January 2024 has k = -79, which becomes 100, hence month 10, day 11 of 1402. A leap
    // previous year is a day longer, so the offset grows by one.
    jy -= 1;
    k += 179;
    if (info.leap == 1) k += 1;
  }
  return JalaliDate{static_cast<std::int32_t>(jy), static_cast<std::uint8_t>(7 + k / 30),
                    static_cast<std::uint8_t>(k % 30 + 1)};
}

GregorianDate jalali_to_gregorian(std::int32_t jalali_year, std::uint8_t jalali_month,
                                  std::uint8_t jalali_day) {
  const JalaliYearInfo info = jalali_year_info(jalali_year);
  const std::int64_t jm = jalali_month;
  // Counts 31 days for each earlier month, then takes one back for each 30-day month passed. jm /
  // 7 is 0 up to month 6 and 1 from month 7 on: month 10 gives 279 - 3 = 276 days.
  const std::int64_t jdn = g2d(info.gregorian_year, 3, info.march) + (jm - 1) * 31 -
                           jm / 7 * (jm - 7) + jalali_day - 1;
  const G64 g = d2g(jdn);
  return GregorianDate{static_cast<std::int32_t>(g.y), static_cast<std::uint8_t>(g.m),
                       static_cast<std::uint8_t>(g.d)};
}

std::uint8_t iso_weekday(std::int32_t day_number) {
  std::int32_t r = day_number % 7;
  // The remainder takes the sign of the day number, so negative ones are lifted into 0 to 6.
  // Remainder 0 is a Monday, returned as 1.
  if (r < 0) r += 7;
  return static_cast<std::uint8_t>(r + 1);
}

std::uint8_t clamp_week_start(std::uint8_t week_start_day) {
  if (week_start_day == 0) return 1;
  if (week_start_day > 7) return 7;
  return week_start_day;
}

std::string week_start_iso(std::string_view date, std::uint8_t week_start_day) {
  const std::int32_t j = gregorian_to_day_number(parse_iso_date_or_today(date));
  const int w = iso_weekday(j);
  const int s = clamp_week_start(week_start_day);
  // Adding 7 keeps the difference from going negative. For a Wednesday (3) and weeks that start on
  // Saturday (6) it is (3 - 6 + 7) % 7 = 4 days back.
  return day_number_to_iso(j - (w - s + 7) % 7);
}

std::string add_months(std::string_view date, std::int32_t delta_months, bool gregorian) {
  const GregorianDate g = parse_iso_date_or_today(date);
  if (gregorian) {
    // Year and month become one running count of months, so a step across a year's end needs no
    // special case. 31 January 2024 plus one month gives 24289, which is year 2024, month 2.
    const std::int64_t t = static_cast<std::int64_t>(g.year) * 12 + (g.month - 1) + delta_months;
    const std::int64_t year = floor_div(t, 12);
    const auto month = static_cast<std::uint8_t>(t - 12 * year + 1);
    const auto y32 = static_cast<std::int32_t>(year);
    // The day is cut to the length of the new month, here 31 to 29. The original day is not kept,
    // so stepping back gives 29 January.
    const std::uint8_t day = std::min(g.day, gregorian_month_length(y32, month));
    return to_iso(GregorianDate{y32, month, day});
  }
  const JalaliDate j = gregorian_to_jalali(gregorian_to_day_number(g));
  const std::int64_t t = static_cast<std::int64_t>(j.year) * 12 + (j.month - 1) + delta_months;
  const std::int64_t year = floor_div(t, 12);
  const auto month = static_cast<std::uint8_t>(t - 12 * year + 1);
  const auto y32 = static_cast<std::int32_t>(year);
  // Same clamp by Jalali lengths: day 31 becomes 30 in months 7 to 11, and 29 or 30 in month 12.
  const std::uint8_t day = std::min(j.day, jalali_month_length(y32, month));
  return to_iso(jalali_to_gregorian(y32, month, day));
}

std::string to_persian_digits(std::string_view text) {
  std::string out;
  // Each ASCII digit grows to two bytes, so twice the input length is enough for any text.
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // U+06F0 + digit: 0xDB 0xB0..0xB9
      out.push_back(static_cast<char>(0xDB));
      out.push_back(static_cast<char>(0xB0 + (c - '0')));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string digits_to_ascii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // A digit needs two bytes, so the last byte of the text is only ever copied. Incomplete or
    // other sequences pass through unchanged.
    if (i + 1 < text.size()) {
      const auto n = static_cast<unsigned char>(text[i + 1]);
      // U+06F0..U+06F9 (DB B0..B9) and U+0660..U+0669 (D9 A0..A9).
      if (b == 0xDB && n >= 0xB0 && n <= 0xB9) {
        out.push_back(static_cast<char>('0' + (n - 0xB0)));
        ++i;
        continue;
      }
      if (b == 0xD9 && n >= 0xA0 && n <= 0xA9) {
        out.push_back(static_cast<char>('0' + (n - 0xA0)));
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<char>(b));
  }
  return out;
}

std::string localized_number_u8(std::uint8_t n, bool latin) { return render_number(n, latin); }

std::string localized_number_i32(std::int32_t n, bool latin) { return render_number(n, latin); }

}  // namespace telvo::calendar
