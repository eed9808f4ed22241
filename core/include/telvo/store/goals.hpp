#pragma once

// Goals and their steps: list, upsert and soft delete, through the shared
// write rule. A step's goal is set by its first write and never moved.

#include <cstdint>
#include <string_view>
#include <vector>

#include <telvo/api/error.hpp>
#include <telvo/models/records.hpp>
#include <telvo/store/db.hpp>

namespace telvo::store {

// Live goals: pinned to the week first, then by sort order, oldest first.
Result<std::vector<models::Goal>> list_goals(Connection& conn);
// A page of the live rows after a rowid (see RowPage).
Result<RowPage<models::Goal>> list_goals_after(Connection& conn, std::int64_t after_rowid, std::int64_t limit);

// Returns the goal as passed with `version` set to the new version; an absent
// owner stays absent although the row gets the sync row's account id.
Result<models::Goal> upsert_goal(Connection& conn, const models::Goal& goal, bool local);

Result<void> delete_goal(Connection& conn, std::string_view id, bool local);

// Live steps of every goal (deleted goals included), by sort order, oldest first.
Result<std::vector<models::GoalStep>> list_goal_steps(Connection& conn);
// A page of the live rows after a rowid (see RowPage).
Result<RowPage<models::GoalStep>> list_goal_steps_after(Connection& conn, std::int64_t after_rowid, std::int64_t limit);

// Returns the step as passed with `version` set to the new version. Fails with
// Db (foreign key) when its goal has no row; a soft-deleted goal accepts steps.
Result<models::GoalStep> upsert_goal_step(Connection& conn, const models::GoalStep& step, bool local);

Result<void> delete_goal_step(Connection& conn, std::string_view id, bool local);

}  // namespace telvo::store
