/*
 * Reads and writes goals and their steps as rows of two SQLite tables. The list calls pair a
 * column list with a row reader that fetches by position, so the two must change together. An
 * upsert fills a request with values in the order of its table's column names, hands it to
 * write_upsert, and returns the caller's record with the version that write settled on. Deletes go
 * through write_soft_delete, and the full lists skip rows whose deleted_at is set.
 */
#include <telvo/store/goals.hpp>

#include <string>

#include <telvo/store/write.hpp>

#include "repo_rows.hpp"

namespace telvo::store {
namespace {

// These eight names pair by position with req.values in upsert_goal, so a column added here needs
// its value at the same place there. The owner is not among them: it travels in req.owner.
const UpsertTable& goals_table() {
  // A function-local static is built on the first call, even with several threads calling, and the
  // returned reference stays valid until the program exits.
  static const UpsertTable table = make_upsert_table(
      "goals", {"title", "description", "period_type", "target_date", "status", "is_pinned_to_week", "color_token",
                "sort_order"});
  return table;
}

// goal_id stands in both lists, so upsert_goal_step still has to supply it, as the first of its
// five values.
const UpsertTable& goal_steps_table() {
  // A step never moves to another goal.
  static const UpsertTable table = make_upsert_table(
      "goal_steps", {"goal_id", "title", "is_done", "linked_item_id", "sort_order"}, {"goal_id"});
  return table;
}

// What read_goal and read_goal_step read, in their order.
constexpr std::string_view kGoalColumns =
    "id, owner_id, title, description, period_type, target_date, status, is_pinned_to_week, color_token, "
    "sort_order, version";
constexpr std::string_view kGoalStepColumns = "id, goal_id, title, is_done, linked_item_id, sort_order, version";

// Index 0 is id and index 10 is version; a name inserted mid-list in kGoalColumns shifts the index
// of every later column.
Result<models::Goal> read_goal(const Statement& s) {
  models::Goal g;
  std::string period, status;
  TELVO_READ_COLUMN(g.id, s.text(0));
  TELVO_READ_COLUMN(g.owner_id, s.optional_text(1));
  TELVO_READ_COLUMN(g.title, s.text(2));
  TELVO_READ_COLUMN(g.description, s.optional_text(3));
  TELVO_READ_COLUMN(period, s.text(4));
  TELVO_READ_COLUMN(g.target_date, s.optional_text(5));
  TELVO_READ_COLUMN(status, s.text(6));
  TELVO_READ_COLUMN(g.is_pinned_to_week, s.flag(7));
  TELVO_READ_COLUMN(g.color_token, s.text(8));
  TELVO_READ_COLUMN(g.sort_order, s.f64(9));
  TELVO_READ_COLUMN(g.version, s.i64(10));
  g.period_type = models::parse<models::GoalPeriod>(period);
  g.status = models::parse<models::GoalStatus>(status);
  return g;
}

Result<models::GoalStep> read_goal_step(const Statement& s) {
  models::GoalStep st;
  TELVO_READ_COLUMN(st.id, s.text(0));
  TELVO_READ_COLUMN(st.goal_id, s.text(1));
  TELVO_READ_COLUMN(st.title, s.text(2));
  TELVO_READ_COLUMN(st.is_done, s.flag(3));
  TELVO_READ_COLUMN(st.linked_item_id, s.optional_text(4));
  TELVO_READ_COLUMN(st.sort_order, s.f64(5));
  TELVO_READ_COLUMN(st.version, s.i64(6));
  return st;
}

}  // namespace

Result<std::vector<models::Goal>> list_goals(Connection& conn) {
  // The pin outranks sort_order: a pinned goal with sort_order 5 comes before an unpinned one with
  // 1. created_at settles ties without being read into the model.
  return detail::list_rows<models::Goal>(
      conn,
      fmt::format("SELECT {} FROM goals WHERE deleted_at IS NULL "
                  "ORDER BY is_pinned_to_week DESC, sort_order ASC, created_at ASC",
                  kGoalColumns),
      read_goal);
}

Result<RowPage<models::Goal>> list_goals_after(Connection& conn, std::int64_t after_rowid, std::int64_t limit) {
  return detail::page_rows<models::Goal>(conn, kGoalColumns, "goals", after_rowid, limit, read_goal);
}

Result<models::Goal> upsert_goal(Connection& conn, const models::Goal& goal, bool local) {
  UpsertRequest req{goals_table(), goal.id, local};
  req.owner = goal.owner_id;
  req.record_version = goal.version;
  req.values = {sql_text(goal.title),          sql_opt_text(goal.description), sql_enum(goal.period_type),
                sql_opt_text(goal.target_date), sql_enum(goal.status),          sql_flag(goal.is_pinned_to_week),
                sql_text(goal.color_token),     sql_real(goal.sort_order)};
  // The new version is known only once the write is decided, so the JSON is built in a callback
  // from that decision rather than from goal.version.
  req.payload = [&](const WriteDecision& d) -> Result<nlohmann::ordered_json> {
    models::Goal out = goal;
    out.version = d.new_version;
    return out.to_json();
  };
  auto d = write_upsert(conn, req);
  if (!d) return fail(d.error());
  models::Goal out = goal;
  out.version = d->new_version;
  return out;
}

Result<void> delete_goal(Connection& conn, std::string_view id, bool local) {
  auto d = write_soft_delete(conn, SoftDeleteRequest{"goals", std::string(id), local});
  if (!d) return fail(d.error());
  return {};
}

Result<std::vector<models::GoalStep>> list_goal_steps(Connection& conn) {
  // Steps of all goals come back in one sequence ordered by sort_order, so those of different
  // goals can interleave and a caller must group them by goal_id.
  return detail::list_rows<models::GoalStep>(
      conn,
      fmt::format("SELECT {} FROM goal_steps WHERE deleted_at IS NULL ORDER BY sort_order ASC, created_at ASC",
                  kGoalStepColumns),
      read_goal_step);
}

Result<RowPage<models::GoalStep>> list_goal_steps_after(Connection& conn, std::int64_t after_rowid, std::int64_t limit) {
  return detail::page_rows<models::GoalStep>(conn, kGoalStepColumns, "goal_steps", after_rowid, limit,
                                             read_goal_step);
}

Result<models::GoalStep> upsert_goal_step(Connection& conn, const models::GoalStep& step, bool local) {
  UpsertRequest req{goal_steps_table(), step.id, local};
  req.record_version = step.version;
  req.values = {sql_text(step.goal_id), sql_text(step.title), sql_flag(step.is_done), sql_opt_text(step.linked_item_id),
                sql_real(step.sort_order)};
  req.payload = [&](const WriteDecision& d) -> Result<nlohmann::ordered_json> {
    models::GoalStep out = step;
    out.version = d.new_version;
    return out.to_json();
  };
  auto d = write_upsert(conn, req);
  if (!d) return fail(d.error());
  // The stored row is not read back: apart from the version, the result repeats what was passed
  // in.
  models::GoalStep out = step;
  out.version = d->new_version;
  return out;
}

Result<void> delete_goal_step(Connection& conn, std::string_view id, bool local) {
  auto d = write_soft_delete(conn, SoftDeleteRequest{"goal_steps", std::string(id), local});
  if (!d) return fail(d.error());
  return {};
}

}  // namespace telvo::store
