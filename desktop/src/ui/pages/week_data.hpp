#pragma once

// What the week page shows, computed from the view's lists at the start of
// every render: plain functions, tested without a window.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <telvo/calendar_labels.hpp>
#include <telvo/models/records.hpp>
#include <telvo/quick_capture.hpp>
#include <telvo/schedule.hpp>

#include "ui/item_index.hpp"

namespace telvo::week_page {

// What the page reads of the view.
struct WeekSources {
  const models::UserSettings& settings;
  std::string_view today;
  std::string_view anchor_date;
  std::string_view selected_date;
  std::span<const models::PlannerItem> items;
  std::span<const models::BusyDay> busy_days;
  std::span<const models::DailyTimeBlock> daily_blocks;
  std::span<const models::Goal> goals;
  std::string_view quick_capture_text;
  std::pair<bool, std::uint64_t> today_progress;  // (all done, done count)
  // `items` grouped by date (the view's); none: grouped here.
  const item_index::ItemIndex* index = nullptr;
};

struct WeekPageData {
  bool english = false;
  bool rtl = true;
  bool latin = false;
  bool gregorian = false;
  std::uint8_t week_start_day = 6;
  std::vector<calendar::WeekDayInfo> week_days;
  schedule::WeekPlan week_plan;
  bool all_done_today = false;
  std::uint64_t done_today = 0;
  std::vector<models::PlannerItem> selected_items;
  std::int32_t selected_planned_minutes = 0;
  schedule::DayPlan day_plan;
  std::optional<quick_capture::QuickCaptureDraft> draft;
  float week_load = 0;
  float week_completion = 0;
  std::vector<models::Goal> pinned_goals;
};

WeekPageData compute_week_page(const WeekSources& sources);

// The item kind's name: Task, Trip, Event, Routine.
std::string_view item_kind_label(models::PlannerItemKind kind, bool english);

// A start minute as the badges write it: "HH:MM" (24:00 at or past midnight),
// Persian digits unless `latin`.
std::string start_time_text(std::int32_t minute, bool latin);

// (done steps, steps) of a goal.
std::pair<std::size_t, std::size_t> goal_step_counts(std::span<const models::GoalStep> steps, std::string_view goal_id);

// The day number of an ISO date; a text that does not parse counts as `today`
// (the view's own today, never the real clock).
std::int32_t day_number_or_today(std::string_view date, std::string_view today);
// The ISO date `days` after `date`, read as day_number_or_today does.
std::string shift_date_or_today(std::string_view date, std::int32_t days, std::string_view today);

}  // namespace telvo::week_page
