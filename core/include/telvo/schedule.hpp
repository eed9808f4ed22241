#pragma once

// Capacity rules: the plan of one weekday from the daily time blocks, the load
// of a run of dates, interval merging, typed clock times and fixed-block
// conflicts. Pure functions of their arguments (an unreadable date text stands
// for today).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "telvo/models/records.hpp"

namespace telvo::schedule {

// Half-open interval of minutes of the day: (start, end).
using Interval = std::pair<std::int32_t, std::int32_t>;

inline constexpr std::int32_t kWindowStart = 480;      // 08:00
inline constexpr std::int32_t kWindowEnd = 1320;       // 22:00
inline constexpr std::int32_t kWindowLength = 840;
inline constexpr std::int32_t kShortestGap = 30;
inline constexpr std::int32_t kLastGapStart = 1290;    // 21:30
inline constexpr std::int32_t kShortestItemSpan = 15;
inline constexpr std::int32_t kDayEnd = 1440;
inline constexpr float kOverloadLoad = 1.5F;

struct DayPlan {
  std::vector<models::DailyTimeBlock> fixed_blocks;
  std::vector<models::DailyTimeBlock> flexible_blocks;
  std::vector<models::DailyTimeBlock> day_blocks;
  std::vector<Interval> free_gaps;
  std::int32_t fixed_minutes = 0;
  std::int32_t flexible_minutes = 0;
  std::int32_t capacity_minutes = 0;
  std::int32_t free_minutes = 0;
};

struct DayLoad {
  std::string date;
  std::optional<models::BusyDay> busy_day;
  std::int32_t capacity_minutes = 0;
  std::int32_t planned_minutes = 0;
  std::int32_t completed_minutes = 0;
  std::int32_t free_minutes = 0;
  std::size_t item_count = 0;
  std::size_t done_count = 0;
  float load = 0.0F;
  bool overloaded = false;
};

struct WeekPlan {
  std::vector<DayLoad> days;
  std::size_t total_items = 0;
  std::size_t total_done = 0;
  std::size_t open_due_count = 0;
  std::int32_t total_capacity_minutes = 0;
  std::int32_t total_planned_minutes = 0;
  std::int32_t total_completed_minutes = 0;
  std::int32_t total_free_minutes = 0;
};

// Clamps to 0..1440, drops empty intervals, sorts and merges overlapping or
// touching ones.
std::vector<Interval> merge_intervals(std::span<const Interval> intervals);
// A 64-bit sum of minutes as 32 bits, saturated: sums are kept in 64 bits so
// that no list of items can overflow them.
std::int32_t saturate_minutes(std::int64_t minutes);

// Sum of end - start.
std::int32_t total_length(std::span<const Interval> merged);

DayPlan plan_day(std::span<const models::DailyTimeBlock> blocks, std::uint8_t weekday,
                 std::int32_t planned_minutes);

// How every page, the tray and the overload warning count the items of one
// date (plan_week among them): those not cancelled, the done ones among them,
// and the durations of at least one minute of both.
struct DayTally {
  std::size_t item_count = 0;
  std::size_t done_count = 0;
  std::int64_t planned_minutes = 0;
  std::int64_t completed_minutes = 0;
  // Counts an item of the tallied date (a cancelled one counts nothing).
  void add(const models::PlannerItem& item);
};

// Todo or in progress: what the planner still has to do.
bool is_open(models::PlannerItemStatus status);

// Whether plan_week's open-due count counts the item: todo or in progress, and
// pinned or scheduled on or before `today` (ISO texts compared as text).
bool is_open_due(const models::PlannerItem& item, std::string_view today);

// One pass over the items: the tally of each of `dates` (an item counts on
// every date equal to its scheduled date, byte for byte).
std::vector<DayTally> tally_dates(std::span<const std::string> dates, std::span<const models::PlannerItem> items);

WeekPlan plan_week(std::span<const std::string> dates, std::span<const models::PlannerItem> items,
                   std::span<const models::BusyDay> busy_days,
                   std::span<const models::DailyTimeBlock> blocks, std::int32_t default_capacity,
                   std::string_view today);

// plan_week from what it counts of the items: `tallies[i]` of `dates[i]`, and
// the open-due count; for callers that keep the items grouped by date.
WeekPlan plan_week_from_tallies(std::span<const std::string> dates, std::span<const DayTally> tallies,
                                std::size_t open_due_count, std::span<const models::BusyDay> busy_days,
                                std::span<const models::DailyTimeBlock> blocks, std::int32_t default_capacity);

// The first enabled fixed block on the weekday that overlaps the item's span
// [start, start + max(duration, 15)) capped at 1440; a pointer into `blocks`.
const models::DailyTimeBlock* find_fixed_block_conflict(
    std::span<const models::DailyTimeBlock> blocks, std::uint8_t weekday,
    std::optional<std::int32_t> start_minute, std::int32_t duration);

// "H:MM" style text (ASCII digits, optional sign) to a minute of the day, 0..1440.
std::optional<std::int32_t> parse_clock_time(std::string_view text);

}  // namespace telvo::schedule
