/*
 * Works out how much time a day or a week has left, from time blocks, planner items and busy days,
 * with times held as minutes since the start of the day. Blocks are reduced to merged intervals,
 * which plan_day turns into capacity, free minutes and gaps. For a week, items are first summed
 * into one DayTally per date, then plan_week_from_tallies joins those tallies with busy days and
 * plan_day results by date. Nothing is kept between calls. Sums run in 64 bits and are clamped to
 * 32 bits when stored.
 */
#include "telvo/schedule.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_map>

#include "utf8_text.hpp"
#include "telvo/calendar.hpp"

namespace telvo::schedule {
namespace {

using models::DailyTimeBlock;
using models::PlannerItemStatus;

// The weekday must use the numbering of calendar::iso_weekday, since that is what
// plan_week_from_tallies passes down.
bool holds_weekday(const DailyTimeBlock& block, std::uint8_t weekday) {
  return std::find(block.weekdays.begin(), block.weekdays.end(), weekday) != block.weekdays.end();
}

// A block whose end is not after its start adds nothing, because merge_intervals drops it.
std::vector<Interval> merged_of(const std::vector<DailyTimeBlock>& blocks) {
  std::vector<Interval> raw;
  raw.reserve(blocks.size());
  for (const auto& b : blocks) raw.emplace_back(b.start_minute, b.end_minute);
  return merge_intervals(raw);
}

// On false, out may still have been written: "12a" stores 12 before the leftover "a" fails the end
// check. Callers must not use out unless this returns true.
bool read_i32(std::string_view s, std::int32_t& out) {
  if (s.empty()) return false;
  // from_chars takes a leading "-" but not "+"; a lone sign is not a number.
  if (s.front() == '+') {
    s.remove_prefix(1);
    // Without this check "+-5" would pass, since from_chars accepts the "-5" that remains.
    if (s.empty() || s.front() == '-' || s.front() == '+') return false;
  }
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // Both tests are needed: ec catches a missing digit or a value too big for 32 bits, and ptr
  // catches trailing characters.
  return ec == std::errc{} && ptr == s.data() + s.size();
}

}  // namespace

// The clamp happens while the value is still 64 bits wide, so a huge sum becomes the 32-bit limit
// instead of wrapping.
std::int32_t saturate_minutes(std::int64_t minutes) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      minutes, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Returns sorted, disjoint intervals within 0 to kDayEnd; input may be unsorted and overlapping.
// For example (600, 660), (540, 600), (550, 560) gives the single interval (540, 660).
std::vector<Interval> merge_intervals(std::span<const Interval> intervals) {
  std::vector<Interval> kept;
  kept.reserve(intervals.size());
  for (const auto& [s, e] : intervals) {
    const std::int32_t start = std::max(s, 0);
    const std::int32_t end = std::min(std::max(e, 0), kDayEnd);
    // Also drops an interval starting at or past kDayEnd, as its end was cut to kDayEnd; start
    // therefore needs no upper clamp.
    if (start < end) kept.emplace_back(start, end);
  }
  if (kept.empty()) return kept;
  std::sort(kept.begin(), kept.end());
  std::vector<Interval> merged;
  merged.push_back(kept.front());
  for (std::size_t i = 1; i < kept.size(); ++i) {
    auto& last = merged.back();
    // Touching intervals join too. The max below matters when the next interval lies wholly inside
    // the last one, which must not shrink.
    if (kept[i].first <= last.second) {
      last.second = std::max(last.second, kept[i].second);
    } else {
      merged.push_back(kept[i]);
    }
  }
  return merged;
}

// Expects the output of merge_intervals; overlapping intervals would have their shared minutes
// counted twice.
std::int32_t total_length(std::span<const Interval> merged) {
  std::int64_t sum = 0;
  for (const auto& [s, e] : merged) sum += static_cast<std::int64_t>(e) - s;
  return saturate_minutes(sum);
}

DayPlan plan_day(std::span<const DailyTimeBlock> blocks, std::uint8_t weekday,
                 std::int32_t planned_minutes) {
  DayPlan plan;
  for (const auto& b : blocks) {
    if (b.is_enabled && holds_weekday(b, weekday)) plan.day_blocks.push_back(b);
  }
  // Blocks that tie on both start and sort_order keep their input order, so the plan is the same
  // on each run.
  std::stable_sort(plan.day_blocks.begin(), plan.day_blocks.end(),
                   [](const DailyTimeBlock& a, const DailyTimeBlock& b) {
                     if (a.start_minute != b.start_minute) return a.start_minute < b.start_minute;
                     return a.sort_order < b.sort_order;
                   });
  for (const auto& b : plan.day_blocks) {
    (b.is_fixed ? plan.fixed_blocks : plan.flexible_blocks).push_back(b);
  }
  // Merging first means two overlapping blocks of one kind count their shared minutes once.
  plan.fixed_minutes = total_length(merged_of(plan.fixed_blocks));
  plan.flexible_minutes = total_length(merged_of(plan.flexible_blocks));
  plan.capacity_minutes = std::max(0, kWindowLength - plan.fixed_minutes);

  // The cursor marks the end of the time covered so far and never moves back. If the window
  // started at 480, a block of 540 to 600 would give a gap of 480 to 540, provided 60 reaches
  // kShortestGap, and move the cursor to 600. Fixed and flexible blocks both close gaps.
  std::int32_t cursor = kWindowStart;
  for (const auto& [start, end] : merged_of(plan.day_blocks)) {
    const std::int32_t s = std::max(start, kWindowStart);
    if (s - cursor >= kShortestGap) plan.free_gaps.emplace_back(cursor, s);
    cursor = std::max(cursor, std::min(end, kWindowEnd));
  }
  if (cursor <= kLastGapStart) plan.free_gaps.emplace_back(cursor, kWindowEnd);

  // A negative planned amount counts as zero, so it cannot add free time. With capacity 600,
  // flexible 120 and planned 90, 390 minutes stay free.
  const std::int64_t planned = std::max(planned_minutes, 0);
  plan.free_minutes = saturate_minutes(
      std::max<std::int64_t>(0, std::int64_t{plan.capacity_minutes} - plan.flexible_minutes - planned));
  return plan;
}

void DayTally::add(const models::PlannerItem& item) {
  // Cancelled items leave the tally untouched, even the item count. An item with a duration below
  // 1 is counted but adds no minutes.
  if (item.status == PlannerItemStatus::Cancelled) return;
  const bool done = item.status == PlannerItemStatus::Done;
  ++item_count;
  if (done) ++done_count;
  if (item.duration_minutes >= 1) {
    planned_minutes += item.duration_minutes;
    if (done) completed_minutes += item.duration_minutes;
  }
}

bool is_open(PlannerItemStatus status) {
  return status == PlannerItemStatus::Todo || status == PlannerItemStatus::InProgress;
}

// A pinned open item counts whatever its date, even with none. Otherwise the date must be today or
// earlier, compared as text, which follows calendar order only for zero-padded year-month-day
// strings.
bool is_open_due(const models::PlannerItem& item, std::string_view today) {
  if (!is_open(item.status)) return false;
  const bool due = item.scheduled_date && std::string_view(*item.scheduled_date) <= today;
  return item.is_pinned || due;
}

std::vector<DayTally> tally_dates(std::span<const std::string> dates, std::span<const models::PlannerItem> items) {
  std::vector<DayTally> tallies(dates.size());
  if (dates.empty()) return tallies;
  // Each distinct date is tallied once, at its first place; an item equal to
  // one of the dates lies between the least and the greatest of them, which
  // keeps the other items to two comparisons.
  std::unordered_map<std::string_view, std::size_t> first_of;
  std::string_view least = dates.front();
  std::string_view greatest = dates.front();
  for (std::size_t i = 0; i < dates.size(); ++i) {
    // emplace ignores a key already present, so a repeated date keeps its first index.
    first_of.emplace(dates[i], i);
    least = std::min<std::string_view>(least, dates[i]);
    greatest = std::max<std::string_view>(greatest, dates[i]);
  }
  for (const auto& item : items) {
    if (!item.scheduled_date) continue;
    const std::string_view date = *item.scheduled_date;
    if (date < least || greatest < date) continue;
    if (const auto it = first_of.find(date); it != first_of.end()) tallies[it->second].add(item);
  }
  // Copies the tally to repeated dates. With dates A, B, A, index 2 takes the tally of index 0; a
  // first place just assigns to itself. at() cannot throw, as the loop above entered all dates.
  for (std::size_t i = 0; i < dates.size(); ++i) tallies[i] = tallies[first_of.at(dates[i])];
  return tallies;
}

// The open-due count covers all the items given, not just those dated within dates.
WeekPlan plan_week(std::span<const std::string> dates, std::span<const models::PlannerItem> items,
                   std::span<const models::BusyDay> busy_days,
                   std::span<const DailyTimeBlock> blocks, std::int32_t default_capacity,
                   std::string_view today) {
  const std::vector<DayTally> tallies = tally_dates(dates, items);
  const auto open_due = static_cast<std::size_t>(
      std::count_if(items.begin(), items.end(), [&](const models::PlannerItem& item) { return is_open_due(item, today); }));
  return plan_week_from_tallies(dates, tallies, open_due, busy_days, blocks, default_capacity);
}

// Tallies are matched to dates by position, and a date beyond the end of tallies gets an empty
// one. This lets a caller supply sums without the items.
WeekPlan plan_week_from_tallies(std::span<const std::string> dates, std::span<const DayTally> tallies,
                                std::size_t open_due_count, std::span<const models::BusyDay> busy_days,
                                std::span<const DailyTimeBlock> blocks, std::int32_t default_capacity) {
  // Holds pointers into busy_days rather than copies, so that span must stay alive during the
  // call.
  std::unordered_map<std::string_view, const models::BusyDay*> busy_by_date;
  for (const auto& busy : busy_days) busy_by_date[busy.date] = &busy;  // later ones win

  WeekPlan week;
  week.days.reserve(dates.size());
  std::int64_t total_capacity = 0;
  std::int64_t total_planned = 0;
  std::int64_t total_completed = 0;
  std::int64_t total_free = 0;
  for (std::size_t i = 0; i < dates.size(); ++i) {
    const std::string& date = dates[i];
    const DayTally tally = i < tallies.size() ? tallies[i] : DayTally{};
    const std::int32_t jdn =
        calendar::gregorian_to_day_number(calendar::parse_iso_date_or_today(date));
    const std::uint8_t weekday = calendar::iso_weekday(jdn);

    DayLoad day;
    day.date = date;
    day.item_count = tally.item_count;
    day.done_count = tally.done_count;
    day.planned_minutes = saturate_minutes(tally.planned_minutes);
    day.completed_minutes = saturate_minutes(tally.completed_minutes);

    // From this plan only fixed_minutes and capacity_minutes are read, so flexible blocks do not
    // lower the week's free minutes.
    const DayPlan plan = plan_day(blocks, weekday, day.planned_minutes);
    // A busy day's own figure wins over both the default and the blocks. Without one, fixed blocks
    // can lower the default but not raise it: a default of 480 with a plan capacity of 300 gives
    // 300.
    std::int32_t capacity_before_floor = default_capacity;
    if (const auto it = busy_by_date.find(date); it != busy_by_date.end()) {
      day.busy_day = *it->second;
      capacity_before_floor = it->second->available_minutes;
    } else if (!blocks.empty() && plan.fixed_minutes > 0) {
      capacity_before_floor = std::min(default_capacity, plan.capacity_minutes);
    }
    day.capacity_minutes = std::max(capacity_before_floor, 0);
    day.free_minutes = saturate_minutes(
        std::max<std::int64_t>(0, std::int64_t{day.capacity_minutes} - day.planned_minutes));
    day.overloaded = day.capacity_minutes < day.planned_minutes;
    // Testing for at least 1 keeps the divisor above zero. Capacity 400 with 300 planned gives a
    // load of 0.75; with no capacity, any planned time gives kOverloadLoad.
    if (capacity_before_floor >= 1) {
      day.load = static_cast<float>(day.planned_minutes) / static_cast<float>(day.capacity_minutes);
    } else {
      day.load = day.planned_minutes > 0 ? kOverloadLoad : 0.0F;
    }

    week.total_items += day.item_count;
    week.total_done += day.done_count;
    total_capacity += day.capacity_minutes;
    total_planned += day.planned_minutes;
    total_completed += day.completed_minutes;
    // Summed from the floored daily values, so one day's overload does not eat another's free
    // time: capacities 100 and 100 with 160 and 40 planned leave 60 free, not 0.
    total_free += day.free_minutes;
    week.days.push_back(std::move(day));
  }
  week.total_capacity_minutes = saturate_minutes(total_capacity);
  week.total_planned_minutes = saturate_minutes(total_planned);
  week.total_completed_minutes = saturate_minutes(total_completed);
  week.total_free_minutes = saturate_minutes(total_free);
  week.open_due_count = open_due_count;
  return week;
}

// Returns the first match in input order, not the earliest in the day, as a pointer into blocks
// that the caller must not outlive. No start, or a negative one, means no conflict.
const DailyTimeBlock* find_fixed_block_conflict(std::span<const DailyTimeBlock> blocks,
                                                std::uint8_t weekday,
                                                std::optional<std::int32_t> start_minute,
                                                std::int32_t duration) {
  if (!start_minute || *start_minute < 0) return nullptr;
  const std::int64_t start = *start_minute;
  // Short, zero or negative durations are raised to kShortestItemSpan, so such an item can still
  // collide.
  const std::int64_t end =
      std::min<std::int64_t>(start + std::max(duration, kShortestItemSpan), kDayEnd);
  for (const auto& b : blocks) {
    if (!b.is_enabled || !b.is_fixed || !holds_weekday(b, weekday)) continue;
    // Ends are exclusive: against a block of 540 to 600, an item at 600 is clear while one at 590
    // conflicts.
    if (start < b.end_minute && b.start_minute < end) return &b;
  }
  return nullptr;
}

// Turns "7:05" into 425. Spaces are trimmed only around the whole text, and "7:05:00" fails
// because the minute part "05:00" is not a plain number.
std::optional<std::int32_t> parse_clock_time(std::string_view text) {
  const std::string_view trimmed = utf8_text::trim(text);
  const auto colon = trimmed.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  if (!read_i32(trimmed.substr(0, colon), hour) || !read_i32(trimmed.substr(colon + 1), minute)) {
    return std::nullopt;
  }
  // Hour 24 passes here, so the total still has to be checked against kDayEnd below.
  if (minute < 0 || minute > 59 || hour < 0 || hour > 24) return std::nullopt;
  const std::int32_t total = hour * 60 + minute;
  if (total > kDayEnd) return std::nullopt;
  return total;
}

}  // namespace telvo::schedule
