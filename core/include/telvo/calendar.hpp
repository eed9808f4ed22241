#pragma once

// Calendar arithmetic: ISO date texts, Julian day numbers linking the Gregorian
// and Jalali calendars, weekdays, week starts, month steps and digit mapping.
// Every function is pure apart from reading the local clock where noted, and
// may be called from any thread.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telvo::calendar {

struct GregorianDate {
  std::int32_t year = 1970;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  friend auto operator<=>(const GregorianDate&, const GregorianDate&) = default;
};

struct JalaliDate {
  std::int32_t year = 1348;
  std::uint8_t month = 10;
  std::uint8_t day = 11;
  friend auto operator<=>(const JalaliDate&, const JalaliDate&) = default;
};

// Local wall-clock date and time of day, read once.
struct LocalNow {
  GregorianDate date;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
};

// Reads the local clock (thread-safe; the system's time zone).
LocalNow local_now();
GregorianDate today();

// Strict "%Y-%m-%d" reading of an already trimmed text: 1 to 4 year digits,
// 1 or 2 month and day digits, a date that exists. No clock.
std::optional<GregorianDate> parse_iso_date(std::string_view text);
// White space trimmed, then parse_iso_date; anything unreadable is today.
GregorianDate parse_iso_date_or_today(std::string_view text);

std::string to_iso(const GregorianDate& date);
std::string day_number_to_iso(std::int32_t day_number);
std::string today_iso();
// Local time of day as "%H:%M".
std::string now_hhmm();

bool is_gregorian_leap_year(std::int32_t year);
bool is_jalali_leap_year(std::int32_t jalali_year);
std::uint8_t gregorian_month_length(std::int32_t year, std::uint8_t month);
std::uint8_t jalali_month_length(std::int32_t jalali_year, std::uint8_t jalali_month);

std::int32_t gregorian_to_day_number(std::int32_t year, std::uint8_t month, std::uint8_t day);
std::int32_t gregorian_to_day_number(const GregorianDate& date);
GregorianDate day_number_to_gregorian(std::int32_t day_number);
JalaliDate gregorian_to_jalali(std::int32_t day_number);
GregorianDate jalali_to_gregorian(std::int32_t jalali_year, std::uint8_t jalali_month,
                                  std::uint8_t jalali_day);

// ISO weekday, 1 Monday to 7 Sunday.
std::uint8_t iso_weekday(std::int32_t day_number);
// Week start day with 0 read as 1 and values above 7 as 7.
std::uint8_t clamp_week_start(std::uint8_t week_start_day);

std::string week_start_iso(std::string_view date, std::uint8_t week_start_day);
std::string add_months(std::string_view date, std::int32_t delta_months, bool gregorian);

std::string to_persian_digits(std::string_view text);
std::string digits_to_ascii(std::string_view text);
std::string localized_number_u8(std::uint8_t n, bool latin);
std::string localized_number_i32(std::int32_t n, bool latin);

}  // namespace telvo::calendar
