#pragma once

// Ready-to-show calendar values: week strips, month grids, month titles, date
// and range labels and duration texts, in Persian or English, Jalali or
// Gregorian, Persian or Latin digits. Pure apart from reading the local clock
// for an unreadable date text (which stands for today).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::calendar {

struct WeekDayInfo {
  std::string iso_date;
  std::string day_number_text;
  std::string_view weekday_short;  // refers into a constant name table
  std::string_view weekday_long;
  std::string_view month_name;
  std::int32_t year = 0;
  bool is_current = false;
  std::uint8_t weekday = 1;
  std::uint8_t day = 1;
};

struct MonthDayCell {
  std::string iso_date;
  std::string day_number_text;
  bool in_month = false;
  bool is_current = false;
  std::uint8_t day = 1;
  std::uint8_t weekday = 1;
};

// Name tables (month 1..12, ISO weekday 1..7); out-of-range numbers give "".
std::string_view month_name_short_en(std::uint8_t month);
std::string_view month_name_long_en(std::uint8_t month);
std::string_view month_name_gregorian_fa(std::uint8_t month);
std::string_view month_name_jalali_en(std::uint8_t month);
std::string_view month_name_jalali_fa(std::uint8_t month);
std::string_view weekday_short_en(std::uint8_t weekday);
std::string_view weekday_long_en(std::uint8_t weekday);
std::string_view weekday_head_fa(std::uint8_t weekday);
std::string_view weekday_long_fa(std::uint8_t weekday);

std::vector<WeekDayInfo> week_days(std::string_view anchor, std::uint8_t week_start_day,
                                   bool gregorian, bool english, bool latin,
                                   std::optional<std::string_view> reference);

std::vector<std::vector<MonthDayCell>> month_grid(std::string_view date, bool gregorian,
                                                  std::uint8_t week_start_day, bool latin,
                                                  std::optional<std::string_view> reference);

std::string month_title(std::string_view date, bool gregorian, bool english, bool latin);

std::string week_range_label(std::string_view start, std::string_view end, bool gregorian,
                             bool english, bool latin);

std::string date_label(std::string_view date, bool gregorian, bool english, bool latin,
                       bool with_year, bool with_weekday);

std::string format_duration_long(std::int32_t minutes, bool english, bool latin);
std::string format_duration_compact(std::int32_t minutes, bool english, bool latin);

}  // namespace telvo::calendar
