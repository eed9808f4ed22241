/*
 * Tests the storage of goals and their steps, each test on its own temporary database. A step
 * refers to its goal through a foreign key, so a goal has to be written before its steps. Deleting
 * a goal hides it from the goal list but keeps its row, and its steps stay as they were. Several
 * tests edit columns with plain SQL or read row metadata and the outbox, to see what the list
 * functions do not show. Both tables also run through the shared write rule.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <telvo/store/goals.hpp>
#include <telvo/util.hpp>

#include "result_helpers.hpp"
#include "temp_db.hpp"
#include "write_rule_cases.hpp"

namespace telvo {
namespace {

using testing::ids_of;
using testing::must;

using testing::outbox;
using testing::row_meta;
using testing::TempDb;
using testing::WriteRuleCase;

models::Goal make_goal(std::string id, std::string title = "Learn Persian") {
  models::Goal g;
  g.id = std::move(id);
  g.title = std::move(title);
  return g;
}

// goal_id has to name a stored goal by the time the step is written, or the foreign key refuses
// it.
models::GoalStep make_step(std::string id, std::string goal_id, double sort_order = 0.0) {
  models::GoalStep s;
  s.id = std::move(id);
  s.goal_id = std::move(goal_id);
  s.title = "Step";
  s.sort_order = sort_order;
  return s;
}

class GoalsWriteRule : public ::testing::TestWithParam<WriteRuleCase> {};

TEST_P(GoalsWriteRule, FollowsTheSharedWriteRule) { testing::run_write_rule_case(GetParam()); }

// Two cases, one per table. The goals case needs no setup, while the steps case first stores a
// goal named parent, because its upsert callback writes s1 under that id.
INSTANTIATE_TEST_SUITE_P(
    Repositories, GoalsWriteRule,
    ::testing::Values(
        WriteRuleCase{
            "goals", "goals", nullptr,
            [](store::Connection& c, std::int64_t v, bool local) -> Result<void> {
              auto g = make_goal("g1");
              g.version = v;
              // The runner expects a result without a value, so the goal that upsert_goal returns
              // is dropped and only an error is passed on.
              auto r = store::upsert_goal(c, g, local);
              if (!r) return fail(r.error());
              return {};
            },
            [](store::Connection& c, bool local) { return store::delete_goal(c, "g1", local); },
            [](store::Connection& c) -> Result<std::vector<std::string>> {
              auto l = store::list_goals(c);
              if (!l) return fail(l.error());
              return ids_of(*l);
            },
            "g1", {}},
        WriteRuleCase{
            "goal_steps", "goal_steps",
            [](TempDb& db) { ASSERT_TRUE(store::upsert_goal(db.conn(), make_goal("parent"), true)); },
            [](store::Connection& c, std::int64_t v, bool local) -> Result<void> {
              // The goal id must match the one stored by the setup callback above.
              auto s = make_step("s1", "parent");
              s.version = v;
              auto r = store::upsert_goal_step(c, s, local);
              if (!r) return fail(r.error());
              return {};
            },
            [](store::Connection& c, bool local) { return store::delete_goal_step(c, "s1", local); },
            [](store::Connection& c) -> Result<std::vector<std::string>> {
              auto l = store::list_goal_steps(c);
              if (!l) return fail(l.error());
              return ids_of(*l);
            },
            "s1", {}}),
    testing::WriteRuleCaseName{});

TEST(Goals, ListPutsPinnedFirstThenSortOrderThenOldest) {
  TempDb db;
  struct Row {
    const char* id;
    bool pinned;
    double sort_order;
  };
  // The unpinned goal has the lowest sort order, 1.0, and is inserted first, yet must come last:
  // the pin outranks both. Among the pinned ones, a with 2.0 precedes the two with 5.0.
  const std::vector<Row> rows{{"unpinned-1", false, 1.0}, {"b", true, 5.0}, {"c", true, 5.0}, {"a", true, 2.0}};
  for (const auto& r : rows) {
    auto g = make_goal(r.id);
    g.is_pinned_to_week = r.pinned;
    g.sort_order = r.sort_order;
    must(store::upsert_goal(db.conn(), g, true));
  }
  // b and c tie on pin and sort order: the older one (c) comes first.
  db.exec("UPDATE goals SET created_at = 200 WHERE id = 'b'; UPDATE goals SET created_at = 100 WHERE id = 'c';");
  EXPECT_EQ(ids_of(must(store::list_goals(db.conn()))), (std::vector<std::string>{"a", "c", "b", "unpinned-1"}));
}

TEST(Goals, StoredNamesReadLeniently) {
  TempDb db;
  auto g = make_goal("g");
  g.period_type = models::GoalPeriod::Quarter;
  g.status = models::GoalStatus::Paused;
  // Target dates are not checked on writing; this text has to come back unchanged.
  g.target_date = "not a date";
  g.description = "why";
  g.sort_order = 3.0;
  auto returned = must(store::upsert_goal(db.conn(), g, true));
  auto listed = must(store::list_goals(db.conn()));
  ASSERT_EQ(listed.size(), 1u);
  // The returned goal must equal the stored row, including the values set during the write, so a
  // caller can use it without reading again.
  EXPECT_EQ(listed[0], returned);

  struct Case {
    const char* period;
    const char* status;
    models::GoalPeriod want_period;
    models::GoalStatus want_status;
  };
  // Letter case is ignored, but nothing is trimmed, so " paused" with its leading blank is
  // unknown. Unknown names fall back to Month and Active without an error, and each column falls
  // back independently.
  for (const Case& c : std::vector<Case>{{"YEAR", "Completed", models::GoalPeriod::Year, models::GoalStatus::Completed},
                                         {"week", "done", models::GoalPeriod::Month, models::GoalStatus::Active},
                                         {"", " paused", models::GoalPeriod::Month, models::GoalStatus::Active}}) {
    db.exec(std::string("UPDATE goals SET period_type = '") + c.period + "', status = '" + c.status + "'");
    auto read = must(store::list_goals(db.conn()));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].period_type, c.want_period) << c.period;
    EXPECT_EQ(read[0].status, c.want_status) << c.status;
  }
}

TEST(Goals, OwnerComesFromTheSyncRowButNotIntoThePayload) {
  TempDb db;
  db.set_sync(true, "acct-A");
  auto returned = must(store::upsert_goal(db.conn(), make_goal("g"), true));
  // The account is filled in on the row only. The returned goal and the queued payload still show
  // no owner, although the column already holds acct-A.
  EXPECT_FALSE(returned.owner_id);
  EXPECT_EQ(row_meta(db, "goals", "g").owner_id, std::optional<std::string>("acct-A"));
  auto ops = outbox(db);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_TRUE(ops[0].payload.at("ownerId").is_null());
  EXPECT_EQ(ops[0].payload, returned.to_json());

  // The first owner stays; a goal with its own owner keeps it.
  auto owned = make_goal("g");
  // An upsert never replaces an owner the row already has, so acct-B is ignored for g. Under the
  // new id h the same goal makes a new row, and there its own owner wins over the account of the
  // sync row.
  owned.owner_id = "acct-B";
  must(store::upsert_goal(db.conn(), owned, true));
  EXPECT_EQ(row_meta(db, "goals", "g").owner_id, std::optional<std::string>("acct-A"));
  owned.id = "h";
  must(store::upsert_goal(db.conn(), owned, true));
  EXPECT_EQ(row_meta(db, "goals", "h").owner_id, std::optional<std::string>("acct-B"));
}

TEST(GoalSteps, ParentMustExistButMayBeDeleted) {
  TempDb db;
  db.set_sync(true, "acct");
  // The step is refused by the database itself, and the failed write must leave nothing behind:
  // neither a row nor a queued operation for a step that was never stored.
  auto missing = store::upsert_goal_step(db.conn(), make_step("s", "no-such-goal"), true);
  ASSERT_FALSE(missing);
  // Checked before the message, so that the text searched below comes from a database error.
  ASSERT_TRUE(missing.error().is(ApiError::Kind::Db));
  EXPECT_NE(missing.error().to_string().find("FOREIGN KEY"), std::string::npos) << missing.error().to_string();
  EXPECT_FALSE(row_meta(db, "goal_steps", "s").exists);
  EXPECT_TRUE(outbox(db).empty());

  must(store::upsert_goal(db.conn(), make_goal("g"), true));
  // The deleted goal's row remains in the table, which is why the foreign key still accepts a new
  // step for it.
  must(store::delete_goal(db.conn(), "g", true));
  must(store::upsert_goal_step(db.conn(), make_step("s", "g"), true));
  // Steps of a deleted goal are still listed.
  EXPECT_EQ(ids_of(must(store::list_goal_steps(db.conn()))), std::vector<std::string>{"s"});
}

TEST(GoalSteps, KeepTheirGoalAndListAcrossGoalsBySortOrder) {
  TempDb db;
  must(store::upsert_goal(db.conn(), make_goal("g1"), true));
  must(store::upsert_goal(db.conn(), make_goal("g2"), true));
  // The fractional orders show that sorting runs across goals and is not rounded: b with 1.0 under
  // g2 precedes a with 1.5 under g1.
  must(store::upsert_goal_step(db.conn(), make_step("a", "g1", 1.5), true));
  must(store::upsert_goal_step(db.conn(), make_step("b", "g2", 1.0), true));

  // Same id with another goal. The update takes the new title, done flag and linked item but keeps
  // g1, so an upsert cannot move a step between goals.
  auto moved = make_step("a", "g2", 1.5);
  moved.title = "Renamed";
  moved.is_done = true;
  moved.linked_item_id = "item-1";
  must(store::upsert_goal_step(db.conn(), moved, true));

  auto steps = must(store::list_goal_steps(db.conn()));
  // The size and order have to be right before steps[1] is used below.
  ASSERT_EQ(ids_of(steps), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(steps[1].goal_id, "g1");
  EXPECT_EQ(steps[1].title, "Renamed");
  EXPECT_TRUE(steps[1].is_done);
  EXPECT_EQ(steps[1].linked_item_id, std::optional<std::string>("item-1"));
  EXPECT_EQ(steps[1].sort_order, 1.5);
}

TEST(Goals, DeletingAGoalLeavesItsStepsAlone) {
  TempDb db;
  must(store::upsert_goal(db.conn(), make_goal("g"), true));
  must(store::upsert_goal_step(db.conn(), make_step("s", "g"), true));
  must(store::delete_goal(db.conn(), "g", true));
  EXPECT_TRUE(must(store::list_goals(db.conn())).empty());
  // Deletion does not cascade: the step has no deletion time, and version 1 shows that it was not
  // rewritten either.
  EXPECT_FALSE(row_meta(db, "goal_steps", "s").deleted_at);
  EXPECT_EQ(row_meta(db, "goal_steps", "s").version, 1);
}

}  // namespace
}  // namespace telvo
