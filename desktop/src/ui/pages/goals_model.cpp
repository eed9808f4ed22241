/*
 * Filters goals by status, counts a goal's finished steps, and fills in new goals, steps and tasks
 * as plain records. Nothing here keeps state or writes to a store: results are returned by value,
 * and the caller saves them. Steps are tied to their goal by goal_id alone, which both the
 * progress count and the step list match on. The caller's count n gives a new record its place.
 */
#include "ui/pages/goals_model.hpp"

#include <array>
#include <utility>

#include <telvo/util.hpp>

#include "ui/pages/page_support.hpp"
#include "ui/new_item.hpp"

namespace telvo::goals_page {

using models::GoalStatus;

std::string_view filter_name(GoalFilter filter) {
  switch (filter) {
    case GoalFilter::All: return "All";
    case GoalFilter::Active: return "Active";
    case GoalFilter::Completed: return "Completed";
    case GoalFilter::Archived: return "Archived";
  }
  // Reached just by a value outside the enumerators; passes() likewise falls back to All.
  return "All";
}

bool passes(const models::Goal& goal, GoalFilter filter) {
  switch (filter) {
    case GoalFilter::All: return true;
    case GoalFilter::Active: return goal.status == GoalStatus::Active;
    case GoalFilter::Completed: return goal.status == GoalStatus::Completed;
    case GoalFilter::Archived: return goal.status == GoalStatus::Archived;
  }
  return true;
}

Progress goal_progress(std::span<const models::GoalStep> steps, std::string_view goal_id) {
  Progress p;
  for (const auto& step : steps) {
    if (step.goal_id != goal_id) continue;
    ++p.total;
    if (step.is_done) ++p.done;
  }
  // Both come from the counts, so the percent does not inherit the fraction's float rounding. A
  // goal without steps passes 0 and 0.
  p.fraction = pages::fraction_of(p.done, p.total);
  p.percent = pages::rounded_percent(p.done, p.total);
  return p;
}

std::vector<models::GoalStep> steps_of(std::span<const models::GoalStep> steps, std::string_view goal_id) {
  std::vector<models::GoalStep> out;
  for (const auto& step : steps) {
    if (step.goal_id == goal_id) out.push_back(step);
  }
  return out;
}

std::string_view rotation_color(std::size_t n) {
  static constexpr std::array<std::string_view, 6> kColors{"rose", "mint", "violet", "sky", "mango", "sun"};
  // The remainder keeps the index in range for any n: 7 % 6 = 1 gives mint.
  return kColors[n % kColors.size()];
}

models::Goal new_goal(std::string title, std::size_t n, std::optional<std::string> owner_id) {
  models::Goal g;
  g.id = util::new_id();
  g.owner_id = std::move(owner_id);
  g.title = std::move(title);
  g.period_type = models::GoalPeriod::Month;
  g.status = GoalStatus::Active;
  g.is_pinned_to_week = true;
  // The same n picks the colour and the sort order.
  g.color_token = std::string(rotation_color(n));
  g.sort_order = static_cast<double>(n);
  g.version = 1;
  return g;
}

models::GoalStep new_step(std::string goal_id, std::string title, std::size_t n) {
  models::GoalStep s;
  s.id = util::new_id();
  s.goal_id = std::move(goal_id);
  s.title = std::move(title);
  s.is_done = false;
  s.sort_order = static_cast<double>(n);
  s.version = 1;
  return s;
}

models::PlannerItem task_from_step(std::string title, std::string goal_id, std::string today,
                                   std::int32_t duration_minutes, std::size_t n, std::optional<std::string> owner_id,
                                   std::int64_t now_ms) {
  // The fields set below replace whatever the shared constructor put there. The task carries the
  // goal's id but no step id, so it cannot be traced back to its step.
  models::PlannerItem item = new_local_item(util::new_id(), std::move(title), std::move(owner_id), n, now_ms);
  item.kind = models::PlannerItemKind::Task;
  item.scheduled_date = std::move(today);
  item.duration_minutes = duration_minutes;
  item.is_pinned = false;
  item.priority = 2;
  item.goal_id = std::move(goal_id);
  return item;
}

}  // namespace telvo::goals_page
