#pragma once

// What the goals page computes: which goals a filter shows, a goal's step
// progress, and the records its clicks write. Plain functions, tested
// without a window.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <telvo/models/records.hpp>

#include "ui/app_view.hpp"

namespace telvo::goals_page {

// The variant's name: "All", "Active", "Completed", "Archived".
std::string_view filter_name(GoalFilter filter);
// All: every goal; the others: the goals of that one status (a paused goal only under All).
bool passes(const models::Goal& goal, GoalFilter filter);

struct Progress {
  std::size_t done = 0;
  std::size_t total = 0;
  float fraction = 0.0F;
  std::int32_t percent = 0;  // rounded half away from zero
};
Progress goal_progress(std::span<const models::GoalStep> steps, std::string_view goal_id);
// The goal's steps, in list order.
std::vector<models::GoalStep> steps_of(std::span<const models::GoalStep> steps, std::string_view goal_id);

// The colour of the n-th goal: rose, mint, violet, sky, mango, sun, then again.
std::string_view rotation_color(std::size_t n);

// A new active goal, pinned to the week, the n-th of the list.
models::Goal new_goal(std::string title, std::size_t n, std::optional<std::string> owner_id);
// A new open step; `n` counts the steps of every goal.
models::GoalStep new_step(std::string goal_id, std::string title, std::size_t n);
// Today's task made from a step: priority 2, the default duration; `n` counts the items.
models::PlannerItem task_from_step(std::string title, std::string goal_id, std::string today,
                                   std::int32_t duration_minutes, std::size_t n, std::optional<std::string> owner_id,
                                   std::int64_t now_ms);

}  // namespace telvo::goals_page
