// Enabling sync for a signed-in account.
#include <telvo/sync.hpp>

#include <telvo/store/boards.hpp>
#include <telvo/store/busy_days.hpp>
#include <telvo/store/daily_blocks.hpp>
#include <telvo/store/goals.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/outbox.hpp>
#include <telvo/store/subtasks.hpp>

namespace telvo::sync {
namespace {

// Queues every listed record as an "UPSERT" with base version 0; rows untouched.
template <class T>
Result<void> queue_all(store::Connection& conn, const models::SyncStateMeta& meta, std::string_view entity_type,
                       const Result<std::vector<T>>& records, std::int64_t& count) {
  if (!records) return fail(records.error());
  for (const auto& r : *records) {
    if (auto q = store::enqueue_outbox_op(conn, meta, entity_type, r.id, "UPSERT", r.to_json(), 0); !q) {
      return fail(q.error());
    }
    ++count;
  }
  return {};
}

// Gives owner-less records the account and writes them as local edits, which
// queues them with their payload. The write rule keeps a stored row's owner,
// so the row's empty owner is filled in here as well: otherwise every later
// sign-in would find the records owner-less and queue them all again.
// `owner_sql` is fixed text of this file.
template <class T, class Upsert>
Result<void> adopt_all(store::Connection& conn, std::string_view account_id, const Result<std::vector<T>>& records,
                       Upsert upsert, std::string_view owner_sql, std::int64_t& count) {
  if (!records) return fail(records.error());
  for (auto record : *records) {
    if (record.owner_id) continue;
    record.owner_id = std::string(account_id);
    auto write = store::with_savepoint(conn, [&]() -> Result<void> {
      if (auto w = upsert(conn, record, true); !w) return fail(w.error());
      auto stmt = conn.prepare(owner_sql);
      if (!stmt) return fail(stmt.error());
      if (auto b = stmt->bind_all(record.id, account_id); !b) return b;
      return stmt->run();
    });
    if (!write) return write;
    ++count;
  }
  return {};
}

}  // namespace

Result<std::int64_t> enable_sync(store::Connection& conn, std::string_view account_id) {
  auto before = store::load_sync_meta(conn);
  if (!before) return fail(before.error());
  if (before->account_id && *before->account_id != account_id) {
    auto clear = conn.prepare("DELETE FROM sync_outbox");
    if (!clear) return fail(clear.error());
    if (auto r = clear->run(); !r) return fail(r.error());
  }
  if (auto r = store::update_sync_meta(conn, std::string(account_id), true, std::nullopt, std::nullopt, std::nullopt);
      !r) {
    return fail(r.error());
  }
  auto meta = store::load_sync_meta(conn);
  if (!meta) return fail(meta.error());

  std::int64_t count = 0;
  auto upsert_item = [](store::Connection& c, const models::PlannerItem& v, bool local) {
    return store::upsert_planner_item(c, v, local);
  };
  auto upsert_goal = [](store::Connection& c, const models::Goal& v, bool local) {
    return store::upsert_goal(c, v, local);
  };
  auto upsert_board = [](store::Connection& c, const models::Board& v, bool local) {
    return store::upsert_board(c, v, local);
  };
  if (auto r = adopt_all(conn, account_id, store::list_planner_items(conn), upsert_item,
                         "UPDATE planner_items SET owner_id = ?2 WHERE id = ?1 AND owner_id IS NULL", count); !r) return fail(r.error());
  if (auto r = queue_all(conn, *meta, "item_subtasks", store::list_item_subtasks(conn), count); !r) return fail(r.error());
  if (auto r = adopt_all(conn, account_id, store::list_goals(conn), upsert_goal,
                         "UPDATE goals SET owner_id = ?2 WHERE id = ?1 AND owner_id IS NULL", count); !r) return fail(r.error());
  if (auto r = queue_all(conn, *meta, "goal_steps", store::list_goal_steps(conn), count); !r) return fail(r.error());
  if (auto r = adopt_all(conn, account_id, store::list_boards(conn), upsert_board,
                         "UPDATE boards SET owner_id = ?2 WHERE id = ?1 AND owner_id IS NULL", count); !r) return fail(r.error());
  if (auto r = queue_all(conn, *meta, "board_columns", store::list_board_columns(conn), count); !r) return fail(r.error());
  if (auto r = queue_all(conn, *meta, "daily_blocks", store::list_daily_blocks(conn), count); !r) return fail(r.error());
  if (auto r = queue_all(conn, *meta, "busy_days", store::list_busy_days(conn), count); !r) return fail(r.error());
  return count;
}

Result<std::int64_t> disable_sync(store::Connection& conn) {
  auto waiting = store::count_outbox_ops(conn);
  if (!waiting) return fail(waiting.error());
  // The account stays beside changes that wait for it, and only then.
  auto stmt = conn.prepare(*waiting > 0
                               ? "UPDATE sync_state_meta SET sync_enabled = 0, pull_cursor = '0' WHERE id = 1"
                               : "UPDATE sync_state_meta SET account_id = NULL, sync_enabled = 0, pull_cursor = '0' "
                                 "WHERE id = 1");
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->run(); !r) return fail(r.error());
  return *waiting;
}

}  // namespace telvo::sync
