// The shared write helper on a table of its own shape (natural key, kept
// parent column, values computed from the write's clock reading).

#include <gtest/gtest.h>

#include <limits>

#include <telvo/json/write.hpp>
#include <telvo/models/json.hpp>
#include <telvo/store/outbox.hpp>
#include <telvo/store/write.hpp>

#include "temp_db.hpp"

using namespace telvo;
using telvo::testing::TempDb;

TEST(WriteHelper, BuildsTheUpsertStatement) {
  const auto t = store::make_upsert_table("wrap_ups", {"period_type", "period_start_date", "reviewed_at"},
                                          {"period_type", "period_start_date"}, "period_type, period_start_date");
  // The third argument lists kept columns and the fourth the conflict target. Both are the natural
  // key here, so of the caller's columns only reviewed_at is overwritten. The owner, creation time
  // and origin device are left out of the update list as well, so they stay as first inserted.
  EXPECT_EQ(t.insert_sql,
            "INSERT INTO wrap_ups (id, owner_id, period_type, period_start_date, reviewed_at, created_at, updated_at, "
            "deleted_at, version, sync_state, origin_device_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL, ?8, ?9, ?10) "
            "ON CONFLICT(period_type, period_start_date) DO UPDATE SET reviewed_at = excluded.reviewed_at, "
            "updated_at = excluded.updated_at, version = excluded.version, sync_state = excluded.sync_state, "
            "deleted_at = NULL");
  EXPECT_EQ(t.version_sql, "SELECT version FROM wrap_ups WHERE id = ?1");
  // Arguments are local, stored version, record version. A local write adds one to the stored
  // version (4 gives 5). Any other write takes the record's version, even below the stored one (7
  // over 9), but never less than 1.
  EXPECT_EQ(store::upsert_version(true, 4, 1), 5);
  EXPECT_EQ(store::upsert_version(false, 9, 7), 7);
  EXPECT_EQ(store::upsert_version(false, 9, 1), 1);
  EXPECT_EQ(store::upsert_version(false, 0, -3), 1);
  // A version already at the 64-bit limit stays there instead of overflowing.
  constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(store::upsert_version(true, kTop, 1), kTop);
  EXPECT_EQ(store::upsert_version(true, kTop - 1, 1), kTop);
}

TEST(WriteHelper, NaturalKeyKeptColumnsAndComputedValues) {
  TempDb db;
  db.set_sync(true, "acc");
  db.exec("INSERT INTO boards (id, title, created_at, updated_at, origin_device_id) VALUES ('b1', 'B', 1, 1, 'd'), "
          "('b2', 'B2', 1, 1, 'd')");
  // Only board_id is a kept column here, so the title, limit and sort order follow every later
  // write.
  static const auto table =
      store::make_upsert_table("board_columns", {"board_id", "title", "wip_limit", "sort_order"}, {"board_id"});
  auto write = [&](const std::string& id, const std::string& board, bool local) {
    store::UpsertRequest req(table, id, local);
    // Used only when the write is not local; local writes count up from the stored version.
    req.record_version = 4;
    // Values are listed in the order of the table's columns. The limit is derived from d.now to
    // prove that the callback sees the same clock reading that the write returns.
    req.values_for = [&](const store::WriteDecision& d) {
      return std::vector<store::SqlValue>{store::sql_text(board), store::sql_text("col"),
                                          store::sql_int(d.now % 1000), store::sql_real(1.5)};
    };
    req.payload = [&](const store::WriteDecision& d) -> Result<nlohmann::ordered_json> {
      return models::BoardColumn{d.id, board, "col", std::nullopt, 1.5, d.new_version}.to_json();
    };
    return store::write_upsert(db.conn(), req);
  };
  auto first = write("c1", "b1", true);
  ASSERT_TRUE(first) << first.error().to_string();
  // Version 0 stands for no stored row, so the first local write gets version 1.
  EXPECT_EQ(first->stored_version, 0);
  EXPECT_EQ(first->new_version, 1);
  EXPECT_EQ(first->created_at, first->now);
  auto second = write("c1", "b2", true);  // the parent is kept
  ASSERT_TRUE(second);
  EXPECT_EQ(second->new_version, 2);
  EXPECT_EQ(db.query_text("SELECT board_id || '|' || owner_id || '|' || version || '|' || sync_state FROM board_columns"),
            "b1|acc|2|PENDING_PUSH");
  // The limit is not a kept column, so it carries the second write's clock reading.
  EXPECT_EQ(db.query_int("SELECT wip_limit FROM board_columns"), second->now % 1000);
  // A write from the service takes record_version 4 over the stored 2, marks the row SYNCED and
  // queues nothing, which leaves the two ops of the local writes.
  auto remote = write("c1", "b1", false);
  ASSERT_TRUE(remote);
  EXPECT_EQ(db.query_text("SELECT version || sync_state FROM board_columns"), "4SYNCED");
  auto ops = store::read_outbox_batch(db.conn(), 10);
  ASSERT_EQ(ops->size(), 2u);
  // The base version is the one stored before the write: the second write went from 1 to 2.
  EXPECT_EQ(ops->at(1).base_version, 1);
  EXPECT_EQ(ops->at(1).entity_type, "board_columns");

  // A natural key: the write lands on the row the locator finds, keeping its id.
  store::UpsertRequest by_key(table, "c-new", true);
  by_key.values = {store::sql_text("b1"), store::sql_text("col"), store::sql_null(), store::sql_real(0)};
  by_key.locate = [](store::Connection&) -> Result<std::optional<store::LocatedRow>> {
    // Names the existing row and its version 4, so the write goes to c1 as version 5 and the
    // requested id c-new is not used.
    return std::optional<store::LocatedRow>(store::LocatedRow{"c1", 4});
  };
  auto located = store::write_upsert(db.conn(), by_key);
  ASSERT_TRUE(located);
  EXPECT_EQ(located->id, "c1");
  EXPECT_EQ(located->new_version, 5);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM board_columns"), 1);

  // A custom delete payload.
  store::SoftDeleteRequest del("board_columns", "c1", true);
  // Borrows the busy day's payload shape to show that the callback's result is queued as it is,
  // built from the decision's id and clock.
  del.payload = [](const store::WriteDecision& d) { return models::busy_day_delete_payload(d.id, "2024-01-01", d.now); };
  auto deleted = store::write_soft_delete(db.conn(), del);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->new_version, 6);
  EXPECT_EQ(json::dump(store::read_outbox_batch(db.conn(), 10)->back().payload),
            R"({"id":"c1","date":"2024-01-01","deletedAt":)" + std::to_string(deleted->now) + "}");
}

// The payload is built only when an op is queued (a local write with sync on).
TEST(WriteHelper, PayloadOnlyWhenQueued) {
  static const auto table = store::make_upsert_table("goals", {"title"});
  // Expected number of payloads built for each mix of sync and local; only sync on with a local
  // write gives one.
  const struct {
    bool sync;
    bool local;
    int built;
  } cases[] = {{false, true, 0}, {true, true, 1}, {true, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "sync " << c.sync << " local " << c.local);
    TempDb db;
    db.set_sync(c.sync, "acc");
    int built = 0;
    store::UpsertRequest req(table, "g1", c.local);
    req.values = {store::sql_text("G")};
    req.payload = [&](const store::WriteDecision& d) -> Result<nlohmann::ordered_json> {
      ++built;
      return nlohmann::ordered_json{{"id", d.id}};
    };
    auto d = store::write_upsert(db.conn(), req);
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(built, c.built);
    // The queue must grow exactly as often as the payload was built.
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox"), c.built);
    EXPECT_TRUE(d->new_row);
    // Comes after the count checks because, with sync on and a local write, it queues a second op.
    auto again = store::write_upsert(db.conn(), req);  // an update: no new row
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->new_row);
  }
}

// A sync row handed in by the caller stands in for reading it.
TEST(WriteHelper, UsesTheCallersSyncRow) {
  static const auto table = store::make_upsert_table("goals", {"title"});
  TempDb db;
  db.exec("DELETE FROM sync_state_meta");  // a write that read it would fail
  models::SyncStateMeta meta;
  meta.device_id = "given-device";
  meta.account_id = "acc";
  meta.sync_enabled = true;
  store::UpsertRequest req(table, "g1", true);
  req.values = {store::sql_text("G")};
  // The request holds a pointer, so meta has to outlive the write.
  req.meta = &meta;
  req.payload = [](const store::WriteDecision& d) -> Result<nlohmann::ordered_json> {
    return nlohmann::ordered_json{{"id", d.id}};
  };
  auto d = store::write_upsert(db.conn(), req);
  ASSERT_TRUE(d) << d.error().to_string();
  // The owner and device come from the given row, and the op below is queued because that row has
  // sync enabled; set_sync is not called in this test.
  EXPECT_EQ(db.query_text("SELECT owner_id || '|' || origin_device_id FROM goals"), "acc|given-device");
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox"), 1);
}
