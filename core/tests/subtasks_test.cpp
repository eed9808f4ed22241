/*
 * Checks the store's subtask functions: the shared write rule through a parameterised case, then
 * list order, timestamps, versions, queued ops, the link to the parent item and deletes of unknown
 * ids. Each test writes its parent item first, because a subtask pointing at no item is refused.
 * With sync on that parent write queues an op too, so the tests look at the end of the outbox or
 * count from its size before the step under test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <telvo/store/items.hpp>
#include <telvo/store/subtasks.hpp>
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

models::PlannerItem make_item(std::string id) {
  models::PlannerItem it;
  it.id = std::move(id);
  it.title = "Groceries";
  return it;
}

models::ItemSubtask make_subtask(std::string id, std::string item_id, double sort_order = 0.0) {
  models::ItemSubtask s;
  s.id = std::move(id);
  s.item_id = std::move(item_id);
  s.title = "Milk";
  s.sort_order = sort_order;
  return s;
}

// Overloads the shared template of the same name; for a vector of subtasks the compiler prefers
// this plain function.
std::vector<std::string> ids_of(const std::vector<models::ItemSubtask>& rows) {
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  return ids;
}

class SubtasksWriteRule : public ::testing::TestWithParam<WriteRuleCase> {};

TEST_P(SubtasksWriteRule, FollowsTheSharedWriteRule) { testing::run_write_rule_case(GetParam()); }

// The case supplies a setup step, an upsert, a delete and a list function, which the shared runner
// drives. The setup writes the item "parent" that every subtask made here refers to.
INSTANTIATE_TEST_SUITE_P(
    Repositories, SubtasksWriteRule,
    ::testing::Values(WriteRuleCase{
        "item_subtasks", "item_subtasks",
        [](TempDb& db) { ASSERT_TRUE(store::upsert_planner_item(db.conn(), make_item("parent"), true)); },
        [](store::Connection& c, std::int64_t v, bool local) -> Result<void> {
          // The id must match the one in the delete function and the "t1" passed at the end of the
          // case.
          auto s = make_subtask("t1", "parent");
          s.version = v;
          auto r = store::upsert_item_subtask(c, s, local);
          // The upsert returns the stored subtask; the case's signature has no place for it, so
          // only an error is passed on.
          if (!r) return fail(r.error());
          return {};
        },
        [](store::Connection& c, bool local) { return store::delete_item_subtask(c, "t1", local); },
        [](store::Connection& c) -> Result<std::vector<std::string>> {
          auto l = store::list_item_subtasks(c);
          if (!l) return fail(l.error());
          return ids_of(*l);
        },
        "t1", {}}),
    testing::WriteRuleCaseName{});

TEST(Subtasks, ListBySortOrderThenOldestAcrossItems) {
  TempDb db;
  must(store::upsert_planner_item(db.conn(), make_item("i1"), true));
  must(store::upsert_planner_item(db.conn(), make_item("i2"), true));
  must(store::upsert_item_subtask(db.conn(), make_subtask("two", "i1", 2.0), true));
  must(store::upsert_item_subtask(db.conn(), make_subtask("one-late", "i2", 1.0), true));
  must(store::upsert_item_subtask(db.conn(), make_subtask("one-early", "i1", 1.0), true));
  must(store::upsert_item_subtask(db.conn(), make_subtask("half", "i2", 1.5), true));
  // Writes made so close together may share a millisecond, so fixed creation times settle the tie
  // at sort order 1.0. Here "one-early" (100) must precede "one-late" (200) although it was
  // written after it.
  db.exec("UPDATE item_subtasks SET created_at = 200 WHERE id = 'one-late';"
          "UPDATE item_subtasks SET created_at = 100 WHERE id = 'one-early';");
  EXPECT_EQ(ids_of(must(store::list_item_subtasks(db.conn()))),
            (std::vector<std::string>{"one-early", "one-late", "half", "two"}));
}

TEST(Subtasks, UpdateTimeIsTheTimeOfTheWrite) {
  TempDb db;
  db.set_sync(true, "acct");
  must(store::upsert_planner_item(db.conn(), make_item("i"), true));
  auto s = make_subtask("t", "i");
  // A stale time that the write has to replace with its own clock reading.
  s.updated_at = 5;
  const std::int64_t before = util::now_ms();
  auto returned = must(store::upsert_item_subtask(db.conn(), s, true));
  EXPECT_GE(returned.updated_at, before);
  // The returned subtask, the row, the queued payload and the listed subtask must all agree, so a
  // caller can use the return value without reading again.
  EXPECT_EQ(returned.updated_at, row_meta(db, "item_subtasks", "t").updated_at);
  EXPECT_EQ(returned.version, 1);
  auto ops = outbox(db);
  ASSERT_EQ(ops.back().entity_type, "item_subtasks");
  EXPECT_EQ(ops.back().payload, returned.to_json());
  auto listed = must(store::list_item_subtasks(db.conn()));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], returned);
}

TEST(Subtasks, TickingTwiceQueuesTwoUpsertsOneVersionApart) {
  TempDb db;
  db.set_sync(true, "acct");
  must(store::upsert_planner_item(db.conn(), make_item("i"), true));
  auto s = make_subtask("t", "i");
  must(store::upsert_item_subtask(db.conn(), s, true));
  // Already counts the ops of the parent and of the first subtask write.
  const std::size_t before = outbox(db).size();
  s.is_done = true;
  // The version in s is not updated between the calls; 2 and then 3 come from the stored row.
  EXPECT_EQ(must(store::upsert_item_subtask(db.conn(), s, true)).version, 2);
  s.is_done = false;
  EXPECT_EQ(must(store::upsert_item_subtask(db.conn(), s, true)).version, 3);
  auto ops = outbox(db);
  ASSERT_EQ(ops.size(), before + 2);
  // Each op carries the version it was made on, 1 and then 2, and its own state of the tick.
  EXPECT_EQ(ops[before].base_version, 1);
  EXPECT_EQ(ops[before].payload.at("isDone"), true);
  EXPECT_EQ(ops[before + 1].base_version, 2);
  EXPECT_EQ(ops[before + 1].payload.at("isDone"), false);
}

TEST(Subtasks, ParentMustExistButMayBeDeletedAndIsNeverChanged) {
  TempDb db;
  db.set_sync(true, "acct");
  auto missing = store::upsert_item_subtask(db.conn(), make_subtask("t", "no-such-item"), true);
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is(ApiError::Kind::Db));
  EXPECT_NE(missing.error().to_string().find("FOREIGN KEY"), std::string::npos) << missing.error().to_string();
  EXPECT_FALSE(row_meta(db, "item_subtasks", "t").exists);
  // The refused write must leave neither a row nor a queued op behind.
  EXPECT_TRUE(outbox(db).empty());

  must(store::upsert_planner_item(db.conn(), make_item("i1"), true));
  must(store::upsert_planner_item(db.conn(), make_item("i2"), true));
  must(store::delete_planner_item(db.conn(), "i1", true));
  // The foreign key is still satisfied after the item's delete, so the write goes through.
  must(store::upsert_item_subtask(db.conn(), make_subtask("t", "i1"), true));

  // Asks for a move to i2 along with other edits. The edits are stored but the parent stays i1,
  // and no error is reported.
  auto moved = make_subtask("t", "i2", 3.0);
  moved.title = "Eggs";
  moved.is_done = true;
  must(store::upsert_item_subtask(db.conn(), moved, true));
  auto listed = must(store::list_item_subtasks(db.conn()));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].item_id, "i1");
  EXPECT_EQ(listed[0].title, "Eggs");
  EXPECT_TRUE(listed[0].is_done);
  EXPECT_EQ(listed[0].sort_order, 3.0);
}

TEST(Subtasks, DeletesOfUnknownIdsWriteNothing) {
  TempDb db;
  db.set_sync(true, "acct");
  // A delete that is not local succeeds for an unknown id, without a row or an op.
  must(store::delete_item_subtask(db.conn(), "ghost", false));
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM item_subtasks"), 0);
  EXPECT_TRUE(outbox(db).empty());

  // A local one still tells the service, with base version 0.
  must(store::delete_item_subtask(db.conn(), "ghost", true));
  auto ops = outbox(db);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].operation, "DELETE");
  EXPECT_EQ(ops[0].base_version, 0);
}

}  // namespace
}  // namespace telvo
