/*
 * Drives one record through a fixed sequence of local and remote writes and, after each step,
 * compares the stored row and the outbox with the expected result. The steps build on each other:
 * each expected version follows from the one before, so inserting or reordering a step changes the
 * numbers below it. Row and outbox are read afresh through row_meta and outbox, while the writes
 * go through the case's own callbacks.
 */
#include "write_rule_cases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include <telvo/store/outbox.hpp>

namespace telvo::testing {
namespace {

bool listed(const WriteRuleCase& c, store::Connection& conn) {
  auto ids = c.list_ids(conn);
  if (!ids) throw std::runtime_error("list failed: " + ids.error().to_string());
  return std::find(ids->begin(), ids->end(), c.id) != ids->end();
}

// A fatal assertion only returns from the function it stands in, so callers wrap this in
// ASSERT_NO_FATAL_FAILURE to stop the sequence as well.
void expect_ok(const Result<void>& r, const char* what) {
  ASSERT_TRUE(r.has_value()) << what << ": " << r.error().to_string();
}

}  // namespace

// The table name is concatenated because SQL cannot bind identifiers; only the id is a parameter.
// A missing row is no error and comes back with exists false.
RowMeta row_meta(TempDb& db, const std::string& table, const std::string& id) {
  RowMeta m;
  auto stmt = db.conn().prepare("SELECT owner_id, created_at, updated_at, deleted_at, version, sync_state, "
                                "last_synced_at, origin_device_id FROM " + table + " WHERE id = ?1");
  if (!stmt) throw std::runtime_error(stmt.error().to_string());
  if (!stmt->bind(1, id)) throw std::runtime_error("bind failed");
  auto row = stmt->step();
  if (!row) throw std::runtime_error(row.error().to_string());
  if (!*row) return m;
  m.exists = true;
  m.owner_id = stmt->optional_text(0).value();
  m.created_at = stmt->i64(1).value();
  m.updated_at = stmt->i64(2).value();
  m.deleted_at = stmt->optional_i64(3).value();
  m.version = stmt->i64(4).value();
  m.sync_state = stmt->text(5).value();
  m.last_synced_at = stmt->optional_i64(6).value();
  m.origin_device_id = stmt->text(7).value();
  return m;
}

std::vector<models::OutboxOp> outbox(TempDb& db) {
  // The batch is capped at 10000, so the size comparisons below hold only while fewer operations
  // are queued.
  auto ops = store::read_outbox_batch(db.conn(), 10000);
  if (!ops) throw std::runtime_error(ops.error().to_string());
  return *ops;
}

void run_write_rule_case(const WriteRuleCase& c) {
  TempDb db;
  db.set_sync(true, "acct-1");
  if (c.setup) c.setup(db);
  const std::string device = db.query_text("SELECT device_id FROM sync_state_meta WHERE id = 1");
  // Counted after setup, since writing parent rows may queue operations of its own.
  const std::size_t ops_before = outbox(db).size();
  auto& conn = db.conn();

  // A new row written locally.
  ASSERT_NO_FATAL_FAILURE(expect_ok(c.upsert(conn, 1, true), "first local upsert"));
  RowMeta m = row_meta(db, c.table, c.id);
  ASSERT_TRUE(m.exists);
  EXPECT_EQ(m.version, 1);
  EXPECT_EQ(m.sync_state, "PENDING_PUSH");
  EXPECT_FALSE(m.deleted_at);
  EXPECT_FALSE(m.last_synced_at);
  EXPECT_EQ(m.owner_id, std::optional<std::string>("acct-1"));
  EXPECT_EQ(m.origin_device_id, device);
  EXPECT_EQ(m.created_at, m.updated_at);
  EXPECT_TRUE(listed(c, conn));
  auto ops = outbox(db);
  ASSERT_EQ(ops.size(), ops_before + 1);
  EXPECT_EQ(ops.back().entity_type, c.table);
  EXPECT_EQ(ops.back().entity_id, c.id);
  EXPECT_EQ(ops.back().operation, "UPSERT");
  EXPECT_EQ(ops.back().base_version, 0);
  EXPECT_EQ(ops.back().payload.at("id"), c.id);
  EXPECT_EQ(ops.back().payload.at("version"), 1);
  const std::int64_t created = m.created_at;

  // A local write ignores the record's own version: stored + 1.
  ASSERT_NO_FATAL_FAILURE(expect_ok(c.upsert(conn, 9, true), "second local upsert"));
  m = row_meta(db, c.table, c.id);
  // The record claims version 9, but the stored 1 decides: 1 + 1 = 2.
  EXPECT_EQ(m.version, 2);
  EXPECT_EQ(m.created_at, created);
  ops = outbox(db);
  ASSERT_EQ(ops.size(), ops_before + 2);
  EXPECT_EQ(ops.back().base_version, 1);
  EXPECT_EQ(ops.back().payload.at("version"), 2);

  // Remote writes take the service's version (at least 1) and queue nothing.
  ASSERT_NO_FATAL_FAILURE(expect_ok(c.upsert(conn, 7, false), "remote upsert"));
  m = row_meta(db, c.table, c.id);
  EXPECT_EQ(m.version, 7);
  EXPECT_EQ(m.sync_state, "SYNCED");
  // Version 0 is raised to 1, and it replaces the stored 7: a remote write may lower the version.
  // The delete below therefore starts from 1.
  ASSERT_NO_FATAL_FAILURE(expect_ok(c.upsert(conn, 0, false), "remote upsert of version 0"));
  EXPECT_EQ(row_meta(db, c.table, c.id).version, 1);
  EXPECT_EQ(outbox(db).size(), ops_before + 2);

  if (c.remove) {
    // Local soft delete: hidden, version + 1, "DELETE" queued with the stored version.
    ASSERT_NO_FATAL_FAILURE(expect_ok(c.remove(conn, true), "local delete"));
    m = row_meta(db, c.table, c.id);
    ASSERT_TRUE(m.deleted_at);
    EXPECT_EQ(*m.deleted_at, m.updated_at);
    EXPECT_EQ(m.version, 2);
    EXPECT_EQ(m.sync_state, "PENDING_PUSH");
    EXPECT_EQ(m.owner_id, std::optional<std::string>("acct-1"));
    EXPECT_FALSE(listed(c, conn));
    ops = outbox(db);
    ASSERT_EQ(ops.size(), ops_before + 3);
    EXPECT_EQ(ops.back().operation, "DELETE");
    EXPECT_EQ(ops.back().entity_id, c.id);
    EXPECT_EQ(ops.back().base_version, 1);
    // Keys are compared as a sequence, so their order counts too: with delete_keys {"date"} the
    // payload must list id, date, deletedAt.
    std::vector<std::string> keys;
    for (const auto& [key, value] : ops.back().payload.items()) keys.push_back(key);
    std::vector<std::string> want{"id"};
    want.insert(want.end(), c.delete_keys.begin(), c.delete_keys.end());
    want.push_back("deletedAt");
    EXPECT_EQ(keys, want);
    EXPECT_EQ(ops.back().payload.at("id"), c.id);
    EXPECT_EQ(ops.back().payload.at("deletedAt"), *m.deleted_at);

    // An upsert revives the same row, the version counting on.
    ASSERT_NO_FATAL_FAILURE(expect_ok(c.upsert(conn, 1, true), "reviving upsert"));
    m = row_meta(db, c.table, c.id);
    EXPECT_FALSE(m.deleted_at);
    // The deleted row's version 2 is the base, giving 3; the record's own 1 is ignored again.
    EXPECT_EQ(m.version, 3);
    EXPECT_EQ(m.created_at, created);
    EXPECT_TRUE(listed(c, conn));
    EXPECT_EQ(outbox(db).back().base_version, 2);

    // A remote delete raises the version by one and queues nothing.
    const std::size_t queued = outbox(db).size();
    ASSERT_NO_FATAL_FAILURE(expect_ok(c.remove(conn, false), "remote delete"));
    m = row_meta(db, c.table, c.id);
    EXPECT_TRUE(m.deleted_at);
    EXPECT_EQ(m.version, 4);
    EXPECT_EQ(m.sync_state, "SYNCED");
    EXPECT_EQ(outbox(db).size(), queued);
    // Leaves a live row at version 5 for the sync-off part, and queues an operation, which is why
    // the queue is counted anew below.
    ASSERT_NO_FATAL_FAILURE(expect_ok(c.upsert(conn, 1, true), "revive again"));
  }

  // With sync off the row is written the same and nothing is queued.
  db.set_sync(false);
  const std::size_t queued = outbox(db).size();
  // Read from the row because it depends on the path taken: 5 when the case has a remove,
  // otherwise 1 from the last remote upsert.
  const std::int64_t before = row_meta(db, c.table, c.id).version;
  ASSERT_NO_FATAL_FAILURE(expect_ok(c.upsert(conn, 1, true), "local upsert, sync off"));
  m = row_meta(db, c.table, c.id);
  EXPECT_EQ(m.version, before + 1);
  EXPECT_EQ(m.sync_state, "PENDING_PUSH");
  if (c.remove) {
    ASSERT_NO_FATAL_FAILURE(expect_ok(c.remove(conn, true), "local delete, sync off"));
    EXPECT_EQ(row_meta(db, c.table, c.id).version, before + 2);
  }
  // One check covers both the upsert and, where present, the delete.
  EXPECT_EQ(outbox(db).size(), queued);
}

}  // namespace telvo::testing
