/*
 * Keeps the queue of local changes that wait to be pushed, along with the single sync state row
 * and the saved position in the link queue. The store's writers add an op in the same savepoint as
 * the row change it describes; read_outbox_batch then hands ops out oldest first, and
 * delete_outbox_ops removes them by op id. outbox_mark and rebase_later_ops work as a pair: the
 * mark is taken first, and ops queued after it can later be renumbered on top of a new version. An
 * op's entity type is the name of the table that holds its row, which is how mark_synced,
 * awaits_push and rebase_later_ops find that row.
 */
#include <telvo/store/outbox.hpp>

#include <array>

#include <fmt/format.h>

#include <telvo/json/strict.hpp>
#include <telvo/json/write.hpp>
#include <telvo/util.hpp>

namespace telvo::store {

Result<void> enqueue_outbox_op(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                               std::string_view operation, const nlohmann::ordered_json& payload,
                               std::int64_t base_version) {
  // Reads the sync row on each call. A caller that already holds it, as write_upsert does, passes
  // it to the overload below and saves this query.
  auto meta = load_sync_meta(conn);
  if (!meta) return fail(meta.error());
  return enqueue_outbox_op(conn, *meta, entity_type, entity_id, operation, payload, base_version);
}

// Queues one op, or does nothing and succeeds while sync is off, so writers may call it without
// checking first. base_version is the version the row had before the change: an edit that takes a
// row from 4 to 5 is queued with 4.
Result<void> enqueue_outbox_op(Connection& conn, const models::SyncStateMeta& meta, std::string_view entity_type,
                               std::string_view entity_id, std::string_view operation,
                               const nlohmann::ordered_json& payload, std::int64_t base_version) {
  if (!meta.sync_enabled) return {};
  // Each op gets its own id, even when several touch the same entity, so that delete_outbox_ops
  // can remove one and leave the others queued.
  const std::string op_id = util::new_id();
  const std::string text = json::dump(payload);
  const std::int64_t now = util::now_ms();
  auto stmt = conn.prepare(
      "INSERT INTO sync_outbox (op_id, entity_type, entity_id, operation, base_version, payload_json, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_all(op_id, entity_type, entity_id, operation, base_version, text, now); !r) return r;
  return stmt->run();
}

// Returns up to `limit` ops, oldest first, and leaves them in the table; they go only when
// delete_outbox_ops is called with their ids. An empty queue gives an empty list, not an error.
Result<std::vector<models::OutboxOp>> read_outbox_batch(Connection& conn, std::int64_t limit) {
  // rowid breaks ties so that ops queued within one millisecond keep their order.
  auto stmt = conn.prepare(
      "SELECT op_id, entity_type, entity_id, operation, base_version, payload_json FROM sync_outbox "
      "ORDER BY created_at ASC, rowid ASC LIMIT ?1");
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind(1, limit); !r) return fail(r.error());
  std::vector<models::OutboxOp> ops;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    models::OutboxOp op;
    auto op_id = stmt->text(0);
    if (!op_id) return fail(op_id.error());
    auto entity_type = stmt->text(1);
    if (!entity_type) return fail(entity_type.error());
    auto entity_id = stmt->text(2);
    if (!entity_id) return fail(entity_id.error());
    auto operation = stmt->text(3);
    if (!operation) return fail(operation.error());
    auto base_version = stmt->i64(4);
    if (!base_version) return fail(base_version.error());
    auto payload_text = stmt->text(5);
    if (!payload_text) return fail(payload_text.error());
    op.op_id = std::move(*op_id);
    op.entity_type = std::move(*entity_type);
    op.entity_id = std::move(*entity_id);
    op.operation = std::move(*operation);
    op.base_version = *base_version;
    auto payload = json::parse_value(*payload_text);
    // A payload that does not parse becomes an empty object, so one bad text does not fail the
    // whole batch. A column that cannot be read does fail it.
    op.payload = payload ? std::move(*payload) : nlohmann::ordered_json::object();
    ops.push_back(std::move(op));
  }
  return ops;
}

// Removes the named ops one by one with a single prepared statement. An id that is no longer
// queued matches no row and is not an error, so repeating a delete is harmless.
Result<void> delete_outbox_ops(Connection& conn, const std::vector<std::string>& op_ids) {
  if (op_ids.empty()) return {};
  auto stmt = conn.prepare("DELETE FROM sync_outbox WHERE op_id = ?1");
  if (!stmt) return fail(stmt.error());
  for (const auto& id : op_ids) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so this is
    // needed from the second id on.
    stmt->reset();
    if (auto r = stmt->bind(1, id); !r) return r;
    if (auto r = stmt->run(); !r) return r;
  }
  return {};
}

Result<std::int64_t> count_outbox_ops(Connection& conn) {
  auto stmt = conn.prepare("SELECT COUNT(*) FROM sync_outbox");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(no_row_error());
  return stmt->i64(0);
}

// The query selects a constant and stops at the first match, so the answer is simply whether the
// step found a row.
Result<bool> has_outbox_op(Connection& conn, std::string_view entity_type, std::string_view entity_id) {
  auto stmt = conn.prepare("SELECT 1 FROM sync_outbox WHERE entity_type = ?1 AND entity_id = ?2 LIMIT 1");
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_all(entity_type, entity_id); !r) return fail(r.error());
  return stmt->step();
}

// An empty optional means that no position is saved, which is not the same as a saved position
// whose numbers are zero.
Result<std::optional<LinkQueuePosition>> load_link_queue(Connection& conn) {
  auto stmt = conn.prepare("SELECT stage, after_rowid FROM sync_link_queue WHERE id = 1");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<LinkQueuePosition>{};
  auto stage = stmt->i32(0);
  if (!stage) return fail(stage.error());
  auto after = stmt->i64(1);
  if (!after) return fail(after.error());
  return std::optional<LinkQueuePosition>(LinkQueuePosition{*stage, *after});
}

Result<void> save_link_queue(Connection& conn, const LinkQueuePosition& position) {
  // The id is fixed at 1, so a second save replaces the first and the table holds one position at
  // most. load_link_queue reads that same id.
  auto stmt = conn.prepare("INSERT OR REPLACE INTO sync_link_queue (id, stage, after_rowid) VALUES (1, ?1, ?2)");
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_all(position.stage, position.after_rowid); !r) return r;
  return stmt->run();
}

Result<void> clear_link_queue(Connection& conn) {
  auto stmt = conn.prepare("DELETE FROM sync_link_queue");
  if (!stmt) return fail(stmt.error());
  return stmt->run();
}

// The sync row must exist: its absence is an error here, not a default state. Account id and the
// two times may be null and stay empty optionals.
Result<models::SyncStateMeta> load_sync_meta(Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT device_id, account_id, sync_enabled, pull_cursor, last_pull_at, last_push_at FROM sync_state_meta "
      "WHERE id = 1");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(no_row_error());
  models::SyncStateMeta m;
  auto device_id = stmt->text(0);
  if (!device_id) return fail(device_id.error());
  auto account_id = stmt->optional_text(1);
  if (!account_id) return fail(account_id.error());
  auto enabled = stmt->flag(2);
  if (!enabled) return fail(enabled.error());
  auto cursor = stmt->text(3);
  if (!cursor) return fail(cursor.error());
  auto last_pull = stmt->optional_i64(4);
  if (!last_pull) return fail(last_pull.error());
  auto last_push = stmt->optional_i64(5);
  if (!last_push) return fail(last_push.error());
  m.device_id = std::move(*device_id);
  m.account_id = std::move(*account_id);
  m.sync_enabled = *enabled;
  m.pull_cursor = std::move(*cursor);
  m.last_pull_at = *last_pull;
  m.last_push_at = *last_push;
  return m;
}

// Changes the sync row, where an empty optional means "keep what is stored". Account and cursor
// are merged here from the loaded row, the two times by COALESCE in the statement. sync_enabled
// has no such form and is written on every call, so a caller that only moves the cursor must pass
// the current flag too.
Result<void> update_sync_meta(Connection& conn, const std::optional<std::string>& account_id, bool sync_enabled,
                              const std::optional<std::string>& pull_cursor, std::optional<std::int64_t> last_pull_at,
                              std::optional<std::int64_t> last_push_at) {
  auto meta = load_sync_meta(conn);
  if (!meta) return fail(meta.error());
  const std::optional<std::string> account = account_id ? account_id : meta->account_id;
  const std::string cursor = pull_cursor ? *pull_cursor : meta->pull_cursor;
  auto stmt = conn.prepare(
      "UPDATE sync_state_meta SET account_id = ?1, sync_enabled = ?2, pull_cursor = ?3, "
      "last_pull_at = COALESCE(?4, last_pull_at), last_push_at = COALESCE(?5, last_push_at) WHERE id = 1");
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_all(account, sync_enabled, cursor, last_pull_at, last_push_at); !r) return r;
  return stmt->run();
}

namespace {

// The tables whose rows carry a version and a sync state. The names are compared with an op's
// entity type and put into the SQL text, since a table name cannot be a bound parameter. A new
// synced table must be added here, or the functions below pass over its rows without an error.
constexpr std::array<std::string_view, 10> kSyncedTables = {
    "planner_items", "item_subtasks", "goals",    "goal_steps", "boards",
    "board_columns", "daily_blocks",  "busy_days", "wrap_ups",  "user_settings"};

}  // namespace

// Records that the row now stands at `version` and has nothing left to push. It overwrites the
// state whatever it was. An entity type outside the list changes nothing and still succeeds.
Result<void> mark_synced(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                         std::int64_t version) {
  const std::int64_t now = util::now_ms();
  for (std::string_view table : kSyncedTables) {
    if (table != entity_type) continue;
    // The table name comes from the fixed list above, never from the caller.
    auto stmt = conn.prepare(fmt::format(
        "UPDATE {} SET version = ?2, sync_state = 'SYNCED', last_synced_at = ?3 WHERE id = ?1", table));
    if (!stmt) return fail(stmt.error());
    if (auto r = stmt->bind_all(entity_id, version, now); !r) return r;
    return stmt->run();
  }
  return {};
}

Result<bool> awaits_push(Connection& conn, std::string_view entity_type, std::string_view entity_id) {
  for (std::string_view table : kSyncedTables) {
    if (table != entity_type) continue;
    // The table name comes from the fixed list, never from the caller.
    auto stmt = conn.prepare(fmt::format("SELECT 1 FROM {} WHERE id = ?1 AND sync_state = 'PENDING_PUSH'", table));
    if (!stmt) return fail(stmt.error());
    if (auto r = stmt->bind(1, entity_id); !r) return fail(r.error());
    return stmt->step();
  }
  return false;
}

// The highest rowid in the queue, or 0 when it is empty. Rowids that SQLite assigns start at 1, so
// with a mark of 0 rebase_later_ops takes in every queued op of the entity.
Result<std::int64_t> outbox_mark(Connection& conn) {
  auto stmt = conn.prepare("SELECT COALESCE(MAX(rowid), 0) FROM sync_outbox");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(no_row_error());
  return stmt->i64(0);
}

// Puts the ops of one entity that were queued after `mark` on top of `version`, as if each had
// been made from the one before it. Returns false, with nothing changed, when there are none.
// Otherwise the entity's row gets the last version of the chain, and its sync state is left alone,
// so a pending row stays pending.
Result<bool> rebase_later_ops(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                              std::int64_t version, std::int64_t mark) {
  struct Later {
    std::int64_t rowid;
    std::string payload;
  };
  // The ops are copied out first, and the block ends the SELECT before the loop below updates the
  // table it was reading.
  std::vector<Later> later;
  {
    auto stmt = conn.prepare(
        "SELECT rowid, payload_json FROM sync_outbox WHERE rowid > ?1 AND entity_type = ?2 AND entity_id = ?3 "
        "ORDER BY rowid ASC");
    if (!stmt) return fail(stmt.error());
    if (auto r = stmt->bind_all(mark, entity_type, entity_id); !r) return fail(r.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      auto rowid = stmt->i64(0);
      if (!rowid) return fail(rowid.error());
      auto payload = stmt->text(1);
      if (!payload) return fail(payload.error());
      later.push_back(Later{*rowid, std::move(*payload)});
    }
  }
  if (later.empty()) return false;

  auto update = conn.prepare("UPDATE sync_outbox SET base_version = ?2, payload_json = ?3 WHERE rowid = ?1");
  if (!update) return fail(update.error());
  for (std::size_t i = 0; i < later.size(); ++i) {
    // With version 5 and three later ops, the bases become 5, 6 and 7, the payload versions 6, 7
    // and 8, and the entity's row ends at 5 + 3 = 8.
    const std::int64_t base = version + static_cast<std::int64_t>(i);
    // Parses without exceptions: bad text gives a discarded value, which is not an object, so the
    // stored text is written back as it was. The same goes for a payload without an integer
    // version, such as that of the settings; only its base version moves.
    auto payload = nlohmann::ordered_json::parse(later[i].payload, nullptr, false);
    std::string text = std::move(later[i].payload);
    if (payload.is_object() && payload.contains("version") && payload["version"].is_number_integer()) {
      payload["version"] = base + 1;
      text = json::dump(payload);
    }
    if (auto r = update->bind_all(later[i].rowid, base, text); !r) return fail(r.error());
    if (auto r = update->run(); !r) return fail(r.error());
    update->reset();
  }
  for (std::string_view table : kSyncedTables) {
    if (table != entity_type) continue;
    // The table name comes from the fixed list, never from the caller.
    auto stmt = conn.prepare(fmt::format("UPDATE {} SET version = ?2 WHERE id = ?1", table));
    if (!stmt) return fail(stmt.error());
    if (auto r = stmt->bind_all(entity_id, version + static_cast<std::int64_t>(later.size())); !r) return fail(r.error());
    if (auto r = stmt->run(); !r) return fail(r.error());
    break;
  }
  return true;
}

}  // namespace telvo::store
