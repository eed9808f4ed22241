/*
 * Turns the view's lists, dates and settings into the values the week page draws, without changing
 * any of them. compute_week_page first settles language, digits and calendar, since the day labels
 * depend on them, then plans the week, filters the selected day's items and feeds their minutes
 * into that day's plan. The smaller functions format times, count goal steps and do date
 * arithmetic through day numbers, with today standing in for a date that does not parse.
 */
#include "ui/pages/week_data.hpp"

#include <algorithm>
#include <array>

#include <telvo/calendar.hpp>

#include "ui/pages/daily_blocks.hpp"

namespace telvo::week_page {

WeekPageData compute_week_page(const WeekSources& src) {
  const models::UserSettings& s = src.settings;
  WeekPageData d;
  d.english = s.language_code == models::Language::En;
  d.rtl = !d.english;
  d.latin = s.numeral_system == models::NumeralSystem::Latin;
  d.gregorian = s.calendar_system == models::CalendarSystem::Gregorian;
  d.week_start_day = s.week_start_day;

  d.week_days = calendar::week_days(src.anchor_date, d.week_start_day, d.gregorian, d.english, d.latin, src.today);
  std::optional<item_index::ItemIndex> own_index;
  // Uses the caller's index when there is one. Otherwise it builds one inside own_index, which is
  // declared outside this expression so that the reference stays valid to the end of the function.
  const item_index::ItemIndex& index = src.index ? *src.index : own_index.emplace(src.items, std::span<const models::ItemSubtask>{});
  // The dates array has exactly seven slots, so the count is capped at that, and the span passed
  // on covers just the filled ones.
  const std::size_t shown = std::min<std::size_t>(d.week_days.size(), 7);
  std::array<std::string, 7> dates;
  for (std::size_t i = 0; i < shown; ++i) dates[i] = d.week_days[i].iso_date;
  d.week_plan = item_index::plan_week(index, std::span<const std::string>(dates.data(), shown), src.busy_days,
                                      src.daily_blocks, s.default_daily_capacity_m, src.today);

  d.all_done_today = src.today_progress.first;
  d.done_today = src.today_progress.second;

  // The shown items counted as every other count of a day counts them.
  schedule::DayTally listed;
  // The index yields positions in src.items, and one past the end is skipped. Cancelled items are
  // always left out, finished ones when the settings hide them. Both skips come before the tally,
  // so the planned minutes cover exactly the items listed.
  for (const std::uint32_t position : index.on_date(src.selected_date)) {
    if (position >= src.items.size()) continue;
    const models::PlannerItem& item = src.items[position];
    if (item.status == models::PlannerItemStatus::Cancelled) continue;
    if (item.status == models::PlannerItemStatus::Done && !s.show_completed_tasks) continue;
    listed.add(item);
    d.selected_items.push_back(item);
  }
  d.selected_planned_minutes = schedule::saturate_minutes(listed.planned_minutes);

  const std::int32_t day = day_number_or_today(src.selected_date, src.today);
  d.day_plan = schedule::plan_day(src.daily_blocks, calendar::iso_weekday(day), d.selected_planned_minutes);

  if (!src.quick_capture_text.empty()) {
    d.draft = quick_capture::parse_quick_capture(src.quick_capture_text, src.selected_date,
                                                 s.default_task_duration_m, src.today);
  }

  const schedule::WeekPlan& plan = d.week_plan;
  // Zero capacity gives a load of 0 and not a division by zero. The ratio is not capped: 720
  // planned minutes against 600 gives 1.2.
  d.week_load = plan.total_capacity_minutes < 1 ? 0.0F
                                                : static_cast<float>(plan.total_planned_minutes) /
                                                      static_cast<float>(plan.total_capacity_minutes);
  d.week_completion = plan.total_items == 0 ? 0.0F
                                            : static_cast<float>(plan.total_done) /
                                                  static_cast<float>(plan.total_items);

  for (const models::Goal& goal : src.goals) {
    if (goal.is_pinned_to_week && goal.status == models::GoalStatus::Active) d.pinned_goals.push_back(goal);
  }
  return d;
}

std::string_view item_kind_label(models::PlannerItemKind kind, bool english) {
  switch (kind) {
    case models::PlannerItemKind::Task: return english ? "Task" : "کار";
    case models::PlannerItemKind::Trip: return english ? "Trip" : "سفر";
    case models::PlannerItemKind::Event: return english ? "Event" : "رویداد";
    case models::PlannerItemKind::Routine: return english ? "Routine" : "روتین";
  }
  // Reached just when kind holds a value outside the enum. Having no default label lets the
  // compiler warn when a new kind is not handled above.
  return english ? "Task" : "کار";
}

std::string start_time_text(std::int32_t minute, bool latin) {
  std::string text = daily_blocks::clock_text(minute);
  return latin ? text : calendar::to_persian_digits(text);
}

std::pair<std::size_t, std::size_t> goal_step_counts(std::span<const models::GoalStep> steps,
                                                     std::string_view goal_id) {
  std::size_t done = 0;
  std::size_t total = 0;
  for (const models::GoalStep& step : steps) {
    if (step.goal_id != goal_id) continue;
    ++total;
    if (step.is_done) ++done;
  }
  return {done, total};
}

// Tries the date with surrounding whitespace removed, then today, and leaves the last resort to
// parse_iso_date_or_today, so the caller always gets a day number and needs no error path.
std::int32_t day_number_or_today(std::string_view date, std::string_view today) {
  const auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    return s;
  };
  if (auto d = calendar::parse_iso_date(trim(date))) return calendar::gregorian_to_day_number(*d);
  if (auto t = calendar::parse_iso_date(today)) return calendar::gregorian_to_day_number(*t);
  return calendar::gregorian_to_day_number(calendar::parse_iso_date_or_today(today));
}

// Adding to a day number carries over month and year ends by itself: 2024-02-26 plus 7 gives
// 2024-03-04. A negative count goes back.
std::string shift_date_or_today(std::string_view date, std::int32_t days, std::string_view today) {
  return calendar::day_number_to_iso(day_number_or_today(date, today) + days);
}

}  // namespace telvo::week_page
