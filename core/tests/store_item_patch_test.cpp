// The item list kept up to date row by row: the connection's log of changed
// rowids, and the patch that reads only those rows again. Whatever was
// written, a patched list must equal a full read.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <telvo/store/goals.hpp>
#include <telvo/store/items.hpp>

#include "temp_db.hpp"

using namespace telvo;
using models::PlannerItem;
using telvo::testing::TempDb;

namespace {

// The creation time defaults to a fixed 1000, so items made with the same pin, start and sort tie
// in all four sort keys.
PlannerItem make_item(std::string id, bool pinned = false, std::optional<std::int32_t> start = std::nullopt,
                      double sort = 0, std::int64_t created = 1000) {
  PlannerItem it;
  it.id = std::move(id);
  it.title = "Item " + it.id;
  it.is_pinned = pinned;
  it.start_minute = start;
  it.sort_order = sort;
  it.created_at = created;
  return it;
}

// Writes as a remote change (`false`), so no outbox op is queued. A failed ASSERT leaves only this
// helper, so the caller carries on unless it checks for a fatal failure itself.
void put(store::Connection& conn, const PlannerItem& item) {
  auto r = store::upsert_planner_item(conn, item, false);
  ASSERT_TRUE(r) << r.error().to_string();
}

std::vector<std::string> ids(const std::vector<PlannerItem>& items) {
  std::vector<std::string> out;
  for (const auto& it : items) out.push_back(it.id);
  return out;
}

// Items with every kind of key, ties in all four keys included (those stay
// in rowid order).
void seed(store::Connection& conn) {
  // The loops give s0 to s23, three copies per key set: s0 to s2 are pinned with no start and sort
  // 0, s9 to s11 are pinned at 540 with sort 1.5, and s12 is the first unpinned one.
  int n = 0;
  for (const bool pinned : {true, false}) {
    for (const std::optional<std::int32_t> start : {std::optional<std::int32_t>{}, std::optional<std::int32_t>{540}}) {
      for (const double sort : {0.0, 1.5}) {
        for (int copy = 0; copy < 3; ++copy) put(conn, make_item("s" + std::to_string(n++), pinned, start, sort));
      }
    }
  }
  // The first and last minute of a day. "late" still lists before the unpinned items without a
  // start, because a missing start sorts as 9999.
  put(conn, make_item("early", false, 0, 0, 10));
  put(conn, make_item("late", false, 1439, 9, 99999));
}

// What reload does: the rows written since `seen` when the connection can
// tell them, patched in; else a full read. Gives whether it patched.
bool bring_up_to_date(store::Connection& conn, std::uint64_t seen, store::PlannerItemRows& list) {
  // No value means the connection cannot name the rows. That differs from naming none, which still
  // takes the patch path below.
  auto changed = conn.changed_rows("planner_items", seen);
  if (!changed) {
    auto full = store::list_planner_item_rows(conn);
    EXPECT_TRUE(full);
    // Items and rows are replaced together, since the next patch needs both to describe the same
    // list.
    if (full) list = std::move(*full);
    return false;
  }
  auto r = store::patch_planner_item_rows(conn, list.items, list.rows, *changed);
  // A failed patch is recorded here but still returns true: the result tells which path was taken,
  // not whether it worked.
  EXPECT_TRUE(r) << r.error().to_string();
  return true;
}

void expect_equals_full_read(store::Connection& conn, const store::PlannerItemRows& list) {
  auto plain = store::list_planner_items(conn);
  ASSERT_TRUE(plain);
  // Comparing ids first makes a wrong order show up as a short list of names; the next check
  // compares whole records.
  EXPECT_EQ(ids(list.items), ids(*plain));
  EXPECT_EQ(list.items, *plain);
  auto full = store::list_planner_item_rows(conn);
  ASSERT_TRUE(full);
  // A wrong row list would leave the items looking right now and only spoil a later patch, so it
  // is checked as well.
  EXPECT_EQ(list.rows, full->rows);
}

}  // namespace

TEST(ItemPatch, EqualsAFullReadAfterEachKindOfWrite) {
  struct Case {
    const char* name;
    std::function<void(TempDb&)> write;
    bool row_by_row;  // the connection can name the rows written
  };
  const Case cases[] = {
      {"insert", [](TempDb& db) { put(db.conn(), make_item("new", false, std::nullopt, 0, 5000)); }, true},
      {"insert tied with existing items",
       [](TempDb& db) { put(db.conn(), make_item("tie", true, 540, 1.5)); }, true},
      {"update that moves an item to the front",
       [](TempDb& db) { put(db.conn(), make_item("late", true, 0, -1, 1)); }, true},
      {"update that keeps the place", [](TempDb& db) {
         PlannerItem it = make_item("s4", true, 540);
         it.title = "Renamed";
         put(db.conn(), it);
       }, true},
      {"soft delete", [](TempDb& db) { ASSERT_TRUE(store::delete_planner_item(db.conn(), "s7", false)); }, true},
      {"soft delete, then revive with other keys", [](TempDb& db) {
         // One row is written twice between two reads, and the patch must show its final state: s1
         // was pinned without a start and ends unpinned at 1200.
         ASSERT_TRUE(store::delete_planner_item(db.conn(), "s1", false));
         put(db.conn(), make_item("s1", false, 1200));
       }, true},
      {"hard delete", [](TempDb& db) { db.exec("DELETE FROM planner_items WHERE id IN ('s0', 's15')"); }, true},
      {"hard delete of every item", [](TempDb& db) { db.exec("DELETE FROM planner_items"); }, true},
      {"hard delete of the newest row, then an insert", [](TempDb& db) {
         // "late" was stored last and holds the highest rowid. SQLite gives a new row the highest
         // rowid plus one, so "after" takes over the same rowid, which now stands for a different
         // item.
         db.exec("DELETE FROM planner_items WHERE id = 'late'");
         put(db.conn(), make_item("after", false, 5));
       }, true},
      {"pin", [](TempDb& db) { put(db.conn(), make_item("s20", true)); }, true},
      {"a stored pin value other than 1",
       [](TempDb& db) { db.exec("UPDATE planner_items SET is_pinned = 2 WHERE id = 's22'"); }, true},
      {"a goal removed under its items", [](TempDb& db) {
         models::Goal goal;
         goal.id = "g";
         goal.title = "Goal";
         // The goal has to exist before items point to it, or the foreign key refuses the update.
         ASSERT_TRUE(store::upsert_goal(db.conn(), goal, false));
         db.exec("UPDATE planner_items SET goal_id = 'g' WHERE id IN ('s2', 's9')");
         db.exec("DELETE FROM goals WHERE id = 'g'");  // sets the items' goal_id to NULL
       }, true},
      {"batch upsert", [](TempDb& db) {
         // Mixes two inserts with an update of an existing row (s3 moves from pinned to unpinned
         // at 60); all three count as stored.
         const std::vector<PlannerItem> batch = {make_item("b1", true), make_item("s3", false, 60),
                                                 make_item("b2", false, std::nullopt, 0.5)};
         auto r = store::upsert_planner_items_batch(db.conn(), batch, false);
         ASSERT_TRUE(r);
         ASSERT_EQ(r->stored, 3);
       }, true},
      {"a write to another table only", [](TempDb& db) {
         // The log is asked about planner_items alone, so a write elsewhere must not force a full
         // read.
         db.exec("UPDATE sync_state_meta SET pull_cursor = '9'");
       }, true},
      {"rolled-back transaction", [](TempDb& db) {
         // The rows end up as they were, yet a full read is expected: after a rollback the
         // connection no longer names rows.
         db.exec("BEGIN");
         put(db.conn(), make_item("gone", true));
         db.exec("DELETE FROM planner_items WHERE id = 's5'");
         db.exec("ROLLBACK");
       }, false},
      {"savepoint rolled back", [](TempDb& db) {
         // Written outside the savepoint, so it stays while "undone" goes. The full read must show
         // exactly that.
         put(db.conn(), make_item("kept", false, 30));
         auto r = store::with_savepoint(db.conn(), [&]() -> Result<void> {
           put(db.conn(), make_item("undone", true));
           // Returning an error is what makes with_savepoint roll back.
           return fail(ApiError::db(1, "refused"));
         });
         ASSERT_FALSE(r);
       }, false},
      {"batch upsert with one bad item", [](TempDb& db) {
         std::vector<PlannerItem> batch = {make_item("b1"), make_item("bad"), make_item("s6", false, 700)};
         // The unknown goal breaks a foreign key, so the batch is redone item by item and the
         // first pass is undone. The two good items are stored, but the rows can no longer be
         // named.
         batch[1].goal_id = "no-such-goal";
         auto r = store::upsert_planner_items_batch(db.conn(), batch, false);
         ASSERT_TRUE(r);
         ASSERT_EQ(r->stored, 2);
       }, false},
      {"write from a second connection", [](TempDb& db) {
         // The log belongs to one connection. A write made through another is not in it, so the
         // first connection has to notice the change and decline to name rows.
         auto other = store::open_database(db.db_path());
         ASSERT_TRUE(other);
         put(*other, make_item("elsewhere", true, 10));
       }, false},
      {"more changes than the log keeps", [](TempDb& db) {
         // Only s0 to s3 are written, 175 times each. Four distinct rows still overflow the log,
         // so repeated writes to a row use up its room.
         for (int i = 0; i < 700; ++i) put(db.conn(), make_item("s" + std::to_string(i % 4), false, i % 1440));
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own database, because some writes empty the table.
    TempDb db;
    store::Connection& conn = db.conn();
    seed(conn);
    auto list = store::list_planner_item_rows(conn);
    ASSERT_TRUE(list);
    expect_equals_full_read(conn, *list);  // ties are in the same order in both reads
    // Must be taken before the write: a version read after it would leave the written rows out of
    // the answer.
    const std::uint64_t seen = conn.table_version("planner_items");

    c.write(db);
    // An ASSERT inside a case's lambda only leaves the lambda, so the test has to stop here
    // itself.
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(bring_up_to_date(conn, seen, *list), c.row_by_row);
    expect_equals_full_read(conn, *list);
  }
}

// Many small random writes, each followed by a patch: keys from small ranges
// make many ties; the list must stay equal to a full read all along.
TEST(ItemPatch, StaysExactThroughManyRandomWrites) {
  TempDb db;
  store::Connection& conn = db.conn();
  // A fixed start value makes every run draw the same numbers, so a failing step can be repeated.
  // The unsigned arithmetic wraps, which is well defined.
  std::uint32_t seed_value = 777;
  auto next = [&](std::uint32_t mod) {
    seed_value = seed_value * 1664525u + 1013904223u;
    // The low 8 bits are dropped because they repeat after short cycles in this kind of generator.
    // The result lies in 0 to mod - 1.
    return static_cast<int>((seed_value >> 8) % mod);
  };
  for (int i = 0; i < 60; ++i) put(conn, make_item("i" + std::to_string(i), next(4) == 0));
  auto list = store::list_planner_item_rows(conn);
  ASSERT_TRUE(list);
  std::uint64_t seen = conn.table_version("planner_items");
  int patched = 0;
  for (int step = 0; step < 200; ++step) {
    // Only i0 to i59 exist at first, so ids up to i79 make some upserts insert new rows and some
    // deletes hit nothing.
    const std::string id = "i" + std::to_string(next(80));
    switch (next(4)) {
      case 0:
      case 1: {
        std::optional<std::int32_t> start;
        if (next(2) == 0) start = next(3) * 60;
        // With the start above (none, 0, 60 or 120) there are 2 x 4 x 3 x 3 = 72 possible key
        // sets, few enough for frequent ties.
        put(conn, make_item(id, next(3) == 0, start, next(3) * 0.5, 1000 + next(3)));
        break;
      }
      case 2: ASSERT_TRUE(store::delete_planner_item(conn, id, false)); break;
      default: db.exec("DELETE FROM planner_items WHERE id = '" + id + "'"); break;
    }
    patched += bring_up_to_date(conn, seen, *list) ? 1 : 0;
    // Moves on after every step, so each patch covers one write and builds on the list the
    // previous patch left.
    seen = conn.table_version("planner_items");
    SCOPED_TRACE(step);
    expect_equals_full_read(conn, *list);
    if (::testing::Test::HasFailure()) return;
  }
  // Without this, a connection that always fell back to a full read would pass every comparison
  // and never test the patch.
  EXPECT_EQ(patched, 200);
}

TEST(ItemPatch, AFailedPatchLeavesTheListAsItWas) {
  TempDb db;
  store::Connection& conn = db.conn();
  seed(conn);
  auto list = store::list_planner_item_rows(conn);
  ASSERT_TRUE(list);
  const store::PlannerItemRows before = *list;
  const std::uint64_t seen = conn.table_version("planner_items");

  // A readable change next to the unreadable one: if the patch applied rows as it read them, this
  // item could be left in the list after the failure.
  put(conn, make_item("fine"));
  // A blob stays a blob even in a text column, so reading the title as text fails.
  db.exec("UPDATE planner_items SET title = x'41' WHERE id = 's3'");  // a row that cannot be read
  auto changed = conn.changed_rows("planner_items", seen);
  ASSERT_TRUE(changed);
  EXPECT_FALSE(store::patch_planner_item_rows(conn, list->items, list->rows, *changed));
  EXPECT_EQ(list->items, before.items);
  EXPECT_EQ(list->rows, before.rows);

  // Rows that do not belong to the items are refused, not trusted.
  list->rows.pop_back();
  EXPECT_FALSE(store::patch_planner_item_rows(conn, list->items, list->rows, *changed));
  EXPECT_EQ(list->items, before.items);
}
