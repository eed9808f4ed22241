/*
 * Tests the store's sync queue and its sync metadata against a temporary database that each test
 * creates for itself. Ops enter the queue directly or as a side effect of saving a planner item,
 * come back in batches, and are deleted by op id. The sync switch in the metadata row decides
 * whether an enqueue writes anything, so tests that expect queued ops turn it on first. Raw SQL
 * sets up or inspects states that the store functions would not produce or show.
 */
#include <gtest/gtest.h>

#include <telvo/json/write.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/outbox.hpp>
#include <telvo/util.hpp>

#include "temp_db.hpp"

using namespace telvo;
using telvo::testing::TempDb;

namespace {
nlohmann::ordered_json obj(std::int64_t n) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["n"] = n;
  return o;
}
// Reduces a batch to its entity ids, so that one comparison checks both the order and the number
// of ops.
std::vector<std::string> entity_ids(const std::vector<models::OutboxOp>& ops) {
  std::vector<std::string> out;
  for (const auto& op : ops) out.push_back(op.entity_id);
  return out;
}
}  // namespace

// With sync off, an enqueue succeeds but writes no row, so callers need not check the switch
// themselves. The item edit still leaves its row at PENDING_PUSH, which keeps the change marked as
// unsent although no op exists for it.
TEST(Outbox, NothingIsQueuedWhileSyncIsOff) {
  TempDb db;
  ASSERT_TRUE(store::enqueue_outbox_op(db.conn(), "goals", "g", "UPSERT", obj(1), 0));
  models::PlannerItem it;
  it.id = "i";
  it.title = "t";
  ASSERT_TRUE(store::upsert_planner_item(db.conn(), it, true));
  EXPECT_EQ(*store::count_outbox_ops(db.conn()), 0);
  EXPECT_EQ(db.query_text("SELECT sync_state FROM planner_items"), "PENDING_PUSH");
}

TEST(Outbox, RowContents) {
  TempDb db;
  db.set_sync(true);
  const auto before = util::now_ms();
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  // The key z comes before a, so a writer that sorts keys would fail the comparison below. The
  // zero-width non-joiner between the letters must reach the column as it is, neither dropped nor
  // escaped.
  payload["z"] = "ی\u200cک";
  payload["a"] = nlohmann::ordered_json::array({1, 2.5, nullptr});
  ASSERT_TRUE(store::enqueue_outbox_op(db.conn(), "goals", "g1", "UPSERT", payload, 3));
  // In SQL, joining with || gives NULL as soon as one operand is NULL, so last_error needs
  // COALESCE or the whole string would be lost.
  EXPECT_EQ(db.query_text("SELECT entity_type || '|' || entity_id || '|' || operation || '|' || base_version || '|' || "
                          "payload_json || '|' || retry_count || '|' || COALESCE(last_error, 'NULL') FROM sync_outbox"),
            "goals|g1|UPSERT|3|{\"z\":\"ی\u200cک\",\"a\":[1,2.5,null]}|0|NULL");
  EXPECT_GE(db.query_int("SELECT created_at FROM sync_outbox"), before);
  // 36 characters is the length of a UUID in its hyphenated text form.
  EXPECT_EQ(db.query_text("SELECT op_id FROM sync_outbox").size(), 36u);
  auto ops = store::read_outbox_batch(db.conn(), 10);
  ASSERT_EQ(ops->size(), 1u);
  EXPECT_EQ(json::dump(ops->front().payload), json::dump(payload));  // member order kept
}

// Edits are not merged: each op keeps the title as it was at that save. The bases are 0 and then 1
// although the test never sets a version on the item.
TEST(Outbox, TwoEditsOfOneItemQueueInOrder) {
  TempDb db;
  db.set_sync(true);
  models::PlannerItem it;
  it.id = "i";
  it.title = "first";
  ASSERT_TRUE(store::upsert_planner_item(db.conn(), it, true));
  it.title = "second";
  ASSERT_TRUE(store::upsert_planner_item(db.conn(), it, true));
  auto ops = store::read_outbox_batch(db.conn(), 100);
  ASSERT_EQ(ops->size(), 2u);
  EXPECT_EQ(ops->at(0).base_version, 0);
  EXPECT_EQ(ops->at(0).payload["title"], "first");
  EXPECT_EQ(ops->at(1).base_version, 1);
  EXPECT_EQ(ops->at(1).payload["title"], "second");
}

TEST(Outbox, OrderIsTimeThenQueueOrder) {
  TempDb db;
  // Rows of one millisecond keep the order they were queued in, whatever their ids.
  db.exec(
      "INSERT INTO sync_outbox (op_id, entity_type, entity_id, operation, base_version, payload_json, created_at) VALUES "
      "('z', 'goals', 'third', 'UPSERT', 0, '{}', 200),"
      "('y', 'goals', 'first', 'UPSERT', 0, '{}', 100),"
      "('x', 'goals', 'second', 'UPSERT', 0, '{}', 100),"
      "('w', 'goals', 'fourth', 'UPSERT', 0, '{}', 300)");
  // At time 100, y was inserted before x, so breaking the tie by op_id would wrongly put second
  // ahead of first.
  EXPECT_EQ(entity_ids(*store::read_outbox_batch(db.conn(), 10)),
            (std::vector<std::string>{"first", "second", "third", "fourth"}));

  // Many ops queued in a tight loop (several per millisecond) come back as queued.
  db.exec("DELETE FROM sync_outbox");
  // The raw inserts above bypass the sync switch, but enqueue_outbox_op does not.
  db.set_sync(true);
  std::vector<std::string> queued;
  for (int i = 0; i < 300; ++i) {
    queued.push_back("e" + std::to_string(i));
    ASSERT_TRUE(store::enqueue_outbox_op(db.conn(), "goals", queued.back(), "UPSERT", obj(i), 0));
  }
  EXPECT_EQ(entity_ids(*store::read_outbox_batch(db.conn(), 1000)), queued);
  // The limit takes the oldest.
  auto first100 = store::read_outbox_batch(db.conn(), 100);
  ASSERT_EQ(first100->size(), 100u);
  EXPECT_EQ(first100->front().entity_id, "e0");
  EXPECT_EQ(first100->back().entity_id, "e99");
  // A limit of 0 means no rows, not no limit.
  EXPECT_EQ(store::read_outbox_batch(db.conn(), 0)->size(), 0u);
  EXPECT_EQ(*store::count_outbox_ops(db.conn()), 300);
}

// One bad payload must not fail the batch, or it would block the ops behind it. The other columns
// still come through, here base version 4 and DELETE. The second row starts with a valid object,
// but the trailing x makes the whole text invalid, so nothing of it is kept.
TEST(Outbox, UnparsablePayloadReadsAsEmptyObject) {
  TempDb db;
  db.exec(
      "INSERT INTO sync_outbox (op_id, entity_type, entity_id, operation, base_version, payload_json, created_at) VALUES "
      "('a', 'goals', 'g', 'DELETE', 4, 'not json', 1), ('b', 'goals', 'h', 'UPSERT', 0, '{\"a\":1} x', 2)");
  auto ops = store::read_outbox_batch(db.conn(), 10);
  ASSERT_TRUE(ops);
  ASSERT_EQ(ops->size(), 2u);
  EXPECT_EQ(json::dump(ops->at(0).payload), "{}");
  EXPECT_EQ(ops->at(0).base_version, 4);
  EXPECT_EQ(ops->at(0).operation, "DELETE");
  EXPECT_EQ(json::dump(ops->at(1).payload), "{}");
}

TEST(Outbox, DeleteOps) {
  TempDb db;
  db.set_sync(true);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(store::enqueue_outbox_op(db.conn(), "goals", "g" + std::to_string(i), "UPSERT", obj(i), 0));
  auto ops = *store::read_outbox_batch(db.conn(), 10);
  // An id that matches no row is skipped without an error, and the ids around it are still
  // deleted, leaving only g1.
  ASSERT_TRUE(store::delete_outbox_ops(db.conn(), {ops[0].op_id, "unknown", ops[2].op_id}));
  EXPECT_EQ(entity_ids(*store::read_outbox_batch(db.conn(), 10)), (std::vector<std::string>{"g1"}));
  // An empty list succeeds and deletes nothing.
  ASSERT_TRUE(store::delete_outbox_ops(db.conn(), {}));
  EXPECT_EQ(*store::count_outbox_ops(db.conn()), 1);
}

// A local edit awaits the push until the service's answer marks it synced; a
// remote write never does. Other entity types are never taken as table names.
TEST(Outbox, AwaitsPush) {
  TempDb db;
  // Sync stays off in this test, so no op is queued; the answer has to come from the item's own
  // row.
  models::PlannerItem local;
  local.id = "local";
  local.title = "t";
  ASSERT_TRUE(store::upsert_planner_item(db.conn(), local, true));
  models::PlannerItem remote = local;
  remote.id = "remote";
  ASSERT_TRUE(store::upsert_planner_item(db.conn(), remote, false));
  struct Case {
    const char* type;
    const char* id;
    bool awaits;
  };
  // The last type would match every row if it were pasted into the SQL, since its -- comments out
  // the rest of the statement.
  for (const Case c : {Case{"planner_items", "local", true}, Case{"planner_items", "remote", false},
                       Case{"planner_items", "none", false}, Case{"goals", "local", false},
                       Case{"planner_items WHERE 1 --", "local", false}}) {
    EXPECT_EQ(store::awaits_push(db.conn(), c.type, c.id), c.awaits) << c.type << " " << c.id;
  }
  ASSERT_TRUE(store::mark_synced(db.conn(), "planner_items", "local", 2));
  EXPECT_EQ(store::awaits_push(db.conn(), "planner_items", "local"), false);
}

// A nullopt argument leaves the stored value alone. The second call passes only the switch and 30,
// so acc, c5 and 10 survive from the first.
TEST(SyncMeta, UpdateKeepsWhatIsNotGiven) {
  TempDb db;
  const auto device = store::load_sync_meta(db.conn())->device_id;
  ASSERT_TRUE(store::update_sync_meta(db.conn(), std::string("acc"), true, std::string("c5"), 10, 20));
  ASSERT_TRUE(store::update_sync_meta(db.conn(), std::nullopt, true, std::nullopt, std::nullopt, 30));
  auto m = store::load_sync_meta(db.conn());
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (models::SyncStateMeta{device, "acc", true, "c5", 10, 30}));
  ASSERT_TRUE(store::update_sync_meta(db.conn(), std::nullopt, false, std::string("c6"), 40, std::nullopt));
  EXPECT_EQ(*store::load_sync_meta(db.conn()), (models::SyncStateMeta{device, "acc", false, "c6", 40, 30}));

  // The sign-out reset the program runs.
  db.set_sync(true);
  // Sync was switched off above; without turning it on again nothing would be queued, and the
  // count of 0 below would prove nothing.
  ASSERT_TRUE(store::enqueue_outbox_op(db.conn(), "goals", "g", "UPSERT", obj(1), 0));
  // The account is cleared by direct SQL because a nullopt passed to update_sync_meta means keep,
  // not clear. The device id and both times outlive the reset.
  db.exec("UPDATE sync_state_meta SET account_id = NULL, sync_enabled = 0, pull_cursor = '0' WHERE id = 1; "
          "DELETE FROM sync_outbox");
  EXPECT_EQ(*store::count_outbox_ops(db.conn()), 0);
  EXPECT_EQ(*store::load_sync_meta(db.conn()), (models::SyncStateMeta{device, std::nullopt, false, "0", 40, 30}));
}

// The update does not recreate a missing row. The enqueue fails too instead of treating the
// missing row as sync off, where it would report success and the op would be lost unnoticed.
TEST(SyncMeta, MissingRowIsADbError) {
  TempDb db;
  db.exec("DELETE FROM sync_state_meta");
  auto m = store::load_sync_meta(db.conn());
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().is(ApiError::Kind::Db));
  EXPECT_FALSE(store::update_sync_meta(db.conn(), std::nullopt, true, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_FALSE(store::enqueue_outbox_op(db.conn(), "goals", "g", "UPSERT", obj(1), 0));
}

TEST(SyncMeta, MarkSynced) {
  TempDb db;
  models::PlannerItem it;
  it.id = "x";
  it.title = "t";
  ASSERT_TRUE(store::upsert_planner_item(db.conn(), it, true));
  // Starting above the 12 given below shows that mark_synced stores the version it is handed, even
  // when that lowers it from 20 or more.
  db.exec("UPDATE planner_items SET version = 20");
  // The delete keeps the row and sets deleted_at, and marking it synced must not bring the item
  // back.
  ASSERT_TRUE(store::delete_planner_item(db.conn(), "x", true));
  const auto before = util::now_ms();
  ASSERT_TRUE(store::mark_synced(db.conn(), "planner_items", "x", 12));
  EXPECT_EQ(db.query_text("SELECT version || '|' || sync_state || '|' || (deleted_at IS NOT NULL) FROM planner_items"),
            "12|SYNCED|1");
  EXPECT_GE(db.query_int("SELECT last_synced_at FROM planner_items"), before);

  ASSERT_TRUE(store::mark_synced(db.conn(), "user_settings", "singleton", 9));
  EXPECT_EQ(db.query_text("SELECT version || '|' || sync_state FROM user_settings"), "9|SYNCED");

  const std::string snapshot = db.query_text("SELECT group_concat(version || sync_state) FROM planner_items");
  // Unknown types succeed without touching a row. SQLite ignores case in table names, so
  // PLANNER_ITEMS would reach the real table if it got into the SQL, and the snapshot would change
  // from version 12 to 1.
  ASSERT_TRUE(store::mark_synced(db.conn(), "notes", "x", 1));
  ASSERT_TRUE(store::mark_synced(db.conn(), "planner_items; DROP TABLE goals", "x", 1));
  ASSERT_TRUE(store::mark_synced(db.conn(), "PLANNER_ITEMS", "x", 1));
  EXPECT_EQ(db.query_text("SELECT group_concat(version || sync_state) FROM planner_items"), snapshot);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'goals'"), 1);
}
