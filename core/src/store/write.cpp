/*
 * Carries out the row writes that the store's repositories share: insert or update, soft delete,
 * and giving an unowned row its owner. An upsert or soft delete settles id, time and versions in a
 * WriteDecision, writes the row from it, and for a local change queues an outbox op based on the
 * version before the write. These steps share one savepoint, so that a row and its op are stored
 * together or not at all. The SQL texts of an upsert are built beforehand by make_upsert_table,
 * and its placeholder order is the order in which write_upsert binds.
 */
#include <telvo/store/write.hpp>

#include <algorithm>

#include <fmt/format.h>
#include <sqlite3.h>

#include <telvo/models/json.hpp>
#include <telvo/store/outbox.hpp>
#include <telvo/util.hpp>

namespace telvo::store {

// Builds the SQL of one table. For the subtasks' four columns the placeholders are ?1 id, ?2
// owner, ?3 to ?6 the columns, ?7 created_at, ?8 updated_at, ?9 version, ?10 sync state and ?11
// origin device; deleted_at is a literal NULL and takes no number. The table and column names go
// into the text as they are, so they must be fixed names from the code.
UpsertTable make_upsert_table(std::string table, std::vector<std::string> columns,
                              std::vector<std::string> kept_on_conflict, std::string conflict_target) {
  UpsertTable t;
  t.table = std::move(table);
  t.columns = std::move(columns);
  t.kept = std::move(kept_on_conflict);
  t.conflict_target = std::move(conflict_target);

  std::string names = "id, owner_id";
  std::string params = "?1, ?2";
  int index = 2;
  for (const auto& c : t.columns) {
    names += ", " + c;
    params += fmt::format(", ?{}", ++index);
  }
  names += ", created_at, updated_at, deleted_at, version, sync_state, origin_device_id";
  params += fmt::format(", ?{}, ?{}, NULL, ?{}, ?{}, ?{}", index + 1, index + 2, index + 3, index + 4, index + 5);
  // What an existing row takes from the new values. Columns in `kept` are passed over, and owner,
  // creation time and origin device are not listed, so an update leaves them as first stored.
  // Clearing deleted_at means that writing a deleted row revives it.
  std::string updates;
  for (const auto& c : t.columns) {
    if (std::find(t.kept.begin(), t.kept.end(), c) != t.kept.end()) continue;
    updates += c + " = excluded." + c + ", ";
  }
  updates +=
      "updated_at = excluded.updated_at, version = excluded.version, sync_state = excluded.sync_state, "
      "deleted_at = NULL";
  t.plain_insert_sql = fmt::format("INSERT INTO {} ({}) VALUES ({})", t.table, names, params);
  t.insert_sql = fmt::format("{} ON CONFLICT({}) DO UPDATE SET {}", t.plain_insert_sql, t.conflict_target, updates);
  t.version_sql = fmt::format("SELECT version FROM {} WHERE id = ?1", t.table);
  return t;
}

namespace {

// The stored version of a row by id, or none when there is no row.
Result<std::optional<std::int64_t>> find_version(Connection& conn, const std::string& version_sql, std::string_view id) {
  auto stmt = conn.prepare(version_sql);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind(1, id); !r) return fail(r.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::int64_t>{};
  auto v = stmt->i64(0);
  if (!v) return fail(v.error());
  return std::optional<std::int64_t>(*v);
}

}  // namespace

// Gives 0 for a missing row, so a caller that must tell a missing row from one stored at version 0
// needs find_version.
Result<std::int64_t> stored_version(Connection& conn, const std::string& version_sql, std::string_view id) {
  auto v = find_version(conn, version_sql, id);
  if (!v) return fail(v.error());
  return v->value_or(0);
}

// Writes one row and returns what was decided about it. The callbacks run in a fixed order:
// locate, values_for, after_row, payload. The last three are given the decision, so they can use
// its id, time and versions.
Result<WriteDecision> write_upsert(Connection& conn, const UpsertRequest& req) {
  // 1. The sync row: owner, origin device, whether to queue.
  Result<models::SyncStateMeta> meta = req.meta ? Result<models::SyncStateMeta>(*req.meta) : load_sync_meta(conn);
  if (!meta) return fail(meta.error());

  return with_savepoint(conn, [&]() -> Result<WriteDecision> {
    WriteDecision d;
    d.local = req.local;
    d.meta = std::move(*meta);
    // 2. The row the write lands on and its stored version.
    bool known_new = false;
    if (req.locate) {
      auto found = req.locate(conn);
      if (!found) return fail(found.error());
      if (*found) {
        d.id = (*found)->id;
        d.stored_version = (*found)->version;
      } else {
        d.id = req.id;
      }
    } else {
      d.id = req.id;
      auto v = find_version(conn, req.table.version_sql, req.id);
      if (!v) return fail(v.error());
      d.stored_version = v->value_or(0);
      // Only a lookup by id that found nothing, on a table whose conflicts are on id, proves that
      // no conflict can arise. With any other target a row with a different id could still clash,
      // so the upsert form is used.
      known_new = !v->has_value() && req.table.conflict_target == "id";
    }
    d.new_row = known_new;
    // 3. Now, version and state.
    d.now = util::now_ms();
    d.new_version = upsert_version(req.local, d.stored_version, req.record_version);
    // Takes effect only for a new row, because the update part of the upsert does not touch
    // created_at.
    d.created_at = req.record_created_at > 0 ? req.record_created_at : d.now;

    // 4-5. The row.
    auto stmt = conn.prepare(known_new ? req.table.plain_insert_sql : req.table.insert_sql);
    if (!stmt) return fail(stmt.error());
    int index = 0;
    // From here on `r` holds the first failure: later bindings and the run are skipped, and the
    // one check after them reports it.
    Result<void> r = stmt->bind(++index, d.id);
    if (r) {
      // An owner given in the request wins. Without one, the row belongs to the account while sync
      // is on, and to nobody while it is off.
      if (req.owner) {
        r = stmt->bind(++index, *req.owner);
      } else if (d.meta.sync_enabled) {
        r = stmt->bind(++index, d.meta.account_id);
      } else {
        // Signed out: an account kept only beside changes that wait for it owns nothing new.
        r = stmt->bind(++index, nullptr);
      }
    }
    std::vector<SqlValue> computed;
    if (req.values_for) computed = req.values_for(d);
    for (const auto& v : req.values_for ? computed : req.values) {
      if (!r) break;
      r = stmt->bind(++index, v);
    }
    if (r) r = stmt->bind(++index, d.created_at);
    if (r) r = stmt->bind(++index, d.now);
    if (r) r = stmt->bind(++index, d.new_version);
    if (r) r = stmt->bind(++index, sync_state_for(req.local));
    if (r) r = stmt->bind(++index, d.meta.device_id);
    if (r) r = stmt->run();
    if (!r) return fail(r.error());

    // 6. The table's own extra writes.
    if (req.after_row) {
      if (auto extra = req.after_row(conn, d); !extra) return fail(extra.error());
    }
    // 7-9. The outbox operation of a local write; with sync off nothing is
    // queued, so the payload is not built.
    if (req.local && req.payload && d.meta.sync_enabled) {
      // The payload is built only now, after the row and its extra writes, and the op takes the
      // stored version as its base. For a row going from 3 to 4 the op says 3.
      auto payload = req.payload(d);
      if (!payload) return fail(payload.error());
      if (auto q = enqueue_outbox_op(conn, d.meta, req.table.table, d.id, models::as_str(models::OutboxOperation::Upsert),
                                     *payload, d.stored_version);
          !q) {
        return fail(q.error());
      }
    }
    return d;
  });
}

// Marks the row as deleted but keeps it, with its version raised like that of any other change.
// Both deleted_at and updated_at get the same time through ?2. The sync row is read only for a
// local delete, so otherwise the meta of the returned decision is not filled in.
Result<WriteDecision> write_soft_delete(Connection& conn, const SoftDeleteRequest& req) {
  return with_savepoint(conn, [&]() -> Result<WriteDecision> {
    WriteDecision d;
    d.id = req.id;
    d.local = req.local;
    d.now = util::now_ms();
    auto v = stored_version(conn, fmt::format("SELECT version FROM {} WHERE id = ?1", req.table), req.id);
    if (!v) return fail(v.error());
    d.stored_version = *v;
    d.new_version = next_version(*v);

    auto stmt = conn.prepare(fmt::format(
        "UPDATE {} SET deleted_at = ?2, updated_at = ?2, version = ?3, sync_state = ?4 WHERE id = ?1", req.table));
    if (!stmt) return fail(stmt.error());
    if (auto r = stmt->bind_all(req.id, d.now, d.new_version, sync_state_for(req.local)); !r) return fail(r.error());
    if (auto r = stmt->run(); !r) return fail(r.error());

    if (req.local) {
      auto meta = load_sync_meta(conn);
      if (!meta) return fail(meta.error());
      d.meta = std::move(*meta);
      // A table without a payload of its own gets the common one, made from the id and the
      // deletion time.
      const auto payload = req.payload ? req.payload(d) : models::delete_payload(d.id, d.now);
      if (auto q = enqueue_outbox_op(conn, d.meta, req.table, d.id, models::as_str(models::OutboxOperation::Delete),
                                     payload, d.stored_version);
          !q) {
        return fail(q.error());
      }
    }
    return d;
  });
}

// Gives an owner to a live row that has none. A row that is missing, deleted or already owned
// gives an empty optional and stays unchanged, so a second call for the same row does nothing. The
// row is marked as pending, but no op is queued here; the returned decision has the id, time and
// versions a caller needs for one.
Result<std::optional<WriteDecision>> write_owner(Connection& conn, std::string_view table, std::string_view id,
                                                 std::string_view owner) {
  auto found = conn.prepare(fmt::format("SELECT version FROM {} WHERE id = ?1 AND owner_id IS NULL AND deleted_at IS NULL",
                                        table));
  if (!found) return fail(found.error());
  if (auto r = found->bind(1, id); !r) return fail(r.error());
  auto row = found->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<WriteDecision>{};
  auto stored = found->i64(0);
  if (!stored) return fail(stored.error());
  WriteDecision d;
  d.id = std::string(id);
  d.now = util::now_ms();
  d.stored_version = *stored;
  d.new_version = next_version(*stored);
  // Ends the read before the same row is updated; `stored` already holds the value.
  found->reset();
  auto stmt = conn.prepare(
      fmt::format("UPDATE {} SET owner_id = ?2, updated_at = ?3, version = ?4, sync_state = ?5 WHERE id = ?1", table));
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind_all(id, owner, d.now, d.new_version, kPendingPush); !r) return fail(r.error());
  if (auto r = stmt->run(); !r) return fail(r.error());
  return std::optional<WriteDecision>(std::move(d));
}

}  // namespace telvo::store
